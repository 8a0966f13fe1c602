// The event log's view: its rows (GET /api/log, newest first, a page at a
// time), filtered by rack and kind, with the stream's new rows put in place.
import {api} from './api.js';
import {$, el, showNotice} from './dom.js';
import {dayAndTime} from './format.js';
import {outletName} from './names.js';
import {refreshSchedule} from './schedule.js';
import {page, rackName} from './state.js';
import {codeText, t, words} from './words.js';

// Rows asked for at a time.
const LOG_PAGE = 50;

function logQuery() {
  const q = new URLSearchParams();
  if ($('logRack').value) q.set('rack', $('logRack').value);
  if ($('logKind').value) q.set('kind', $('logKind').value);
  return q;
}

// The racks and kinds to filter by, in the page's language; the choice kept.
export function updateLogFilters() {
  const fill = (select, options) => {
    const value = select.value;
    select.replaceChildren(...[['', t('logAll')], ...options].map(([v, text]) => {
      const o = el('option', null, text);
      o.value = v;
      return o;
    }));
    select.value = value;
  };
  fill($('logRack'), [...page.racks.values()].map((r) => [r.id, r.info.name]));
  fill($('logKind'), words() ? Object.entries(words().log_kinds) : []);
  const q = logQuery().toString();
  $('logCsv').href = '/api/log.csv' + (q ? '?' + q : '');
}

export async function loadLog(more) {
  const q = logQuery();
  q.set('limit', LOG_PAGE);
  if (more) q.set('before', page.log.next);
  // Only the answer to the latest question is shown: a filter changed meanwhile asks again.
  const asked = ++page.log.asked;
  let r;
  try {
    r = await api('GET', '/api/log?' + q);
  } catch (e) {
    if (e.status !== 401) showNotice(t('failed', e.message), 'bad');
    return;
  }
  if (asked !== page.log.asked) return;
  // Rows the stream brought while the answer was on its way are not shown twice.
  const kept = more ? page.log.entries : [];
  const have = new Set(kept.map((e) => e.id));
  page.log.entries = kept.concat(r.entries.filter((e) => !have.has(e.id)));
  page.log.next = r.next_before;
  page.log.loaded = true;
  renderLog();
}

function logMatches(entry) {
  const q = logQuery();
  return (!q.get('rack') || q.get('rack') === entry.rack) && (!q.get('kind') || q.get('kind') === entry.kind);
}

// A row of the log from the stream; a schedule's row also changes the schedule's line.
export function takeLogEntry(entry) {
  if (entry.kind === 'schedule') refreshSchedule();
  if (!page.log.loaded || !logMatches(entry) || page.log.entries.some((e) => e.id === entry.id)) return;
  page.log.entries.unshift(entry);
  page.log.entries.sort((a, b) => b.id - a.id);
  renderLog();
}

function logRow(e) {
  const li = el('li', 'log-row');
  li.dataset.id = e.id;
  li.dataset.kind = e.kind;
  li.dataset.rack = e.rack;
  li.dataset.outcome = e.outcome;
  const head = el('div', 'log-head');
  const time = el('time', 'log-time', dayAndTime(Date.parse(e.at), true));
  time.dateTime = e.at;
  head.append(time, el('span', 'log-kind', codeText('log_kinds', e.kind)));
  if (e.outcome) head.append(el('span', 'log-outcome', codeText('log_outcomes', e.outcome)));
  const rack = page.racks.get(e.rack);
  const what = [];
  if (e.rack) what.push(rackName(e.rack));
  if (e.unit) what.push(t('unit', e.unit));
  if (e.outlet) what.push(rack ? outletName(rack, e.unit, e.outlet) : String(e.outlet));
  if (e.action) what.push(codeText('log_actions', e.action));
  const who = !e.who ? t('whoServer') : e.origin && e.origin !== e.who ? t('withNote', e.who, e.origin) : e.who;
  li.append(head, el('div', 'log-what', what.join(' · ')), el('div', 'log-who', who));
  if (e.detail) li.append(el('div', 'log-detail', e.detail));
  return li;
}

export function renderLog() {
  if ($('logView').hidden) return;
  $('logList').replaceChildren(...page.log.entries.map(logRow));
  $('logEmpty').hidden = !page.log.loaded || page.log.entries.length > 0;
  $('logMore').hidden = page.log.next === null || !page.log.loaded;
}

// The filters and "more" wired once the page starts.
export function wireLog() {
  for (const id of ['logRack', 'logKind']) {
    $(id).addEventListener('change', () => {
      page.log.next = null;
      updateLogFilters();
      loadLog(false);
    });
  }
  $('logMore').addEventListener('click', () => loadLog(true));
}
