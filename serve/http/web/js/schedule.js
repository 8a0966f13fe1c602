// The schedule's line under the header (held, by whom, what runs next), its
// hold and release for who may write, and the event log's health.
import {api} from './api.js';
import {$, busy, showNotice} from './dom.js';
import {may, page, rackName} from './state.js';
import {codeText, t} from './words.js';

// The next scheduled action as the venue's clock has it ("2026-12-18T08:00:00+08:00").
function nextText(next) {
  const when = next.at.slice(5, 10) + ' ' + next.at.slice(11, 16);
  return t('scheduleNext', when, codeText('log_actions', next.action), next.racks.map(rackName).join(t('listJoin')));
}

export function updateSchedule() {
  const s = page.schedule;
  const box = $('schedule');
  box.hidden = !s || (!s.held && !s.next);
  if (box.hidden) return;
  const parts = [];
  if (s.held) parts.push(s.held_by ? t('scheduleHeldBy', s.held_by) : t('scheduleHeld'));
  if (s.next) parts.push(nextText(s.next));
  $('scheduleText').textContent = parts.join(' · ');
  box.dataset.held = s.held ? 'yes' : 'no';
  $('scheduleHold').hidden = !may('write') || s.held;
  $('scheduleRelease').hidden = !may('write') || !s.held;
}

function takeSchedule(r) {
  page.schedule = {held: r.held, held_by: r.held_by, next: r.next};
  updateSchedule();
}

export async function refreshSchedule() {
  try {
    takeSchedule(await api('GET', '/api/schedule'));
  } catch (e) {
    if (e.status !== 401) showNotice(t('failed', e.message), 'bad');
  }
}

export async function holdSchedule(hold) {
  const button = hold ? $('scheduleHold') : $('scheduleRelease');
  await busy(button, async () => {
    try {
      takeSchedule(await api('POST', '/api/schedule/' + (hold ? 'hold' : 'release')));
    } catch (e) {
      showNotice(t('failed', e.message), 'bad');
    }
  });
  $(hold ? 'scheduleRelease' : 'scheduleHold').focus();
}

export function updateLogHealth() {
  const h = page.logHealth;
  const p = $('logHealth');
  p.hidden = !h || h.healthy;
  p.textContent = p.hidden ? '' : t('logUnhealthy', h.problem);
}
