// The venue panel: every rack of the venue, kept current by the server's
// event stream. This module wires the others together: the words first,
// then the venue (GET /api/venue), the racks, the stream and the views.
import {api, signIn, signOut} from './api.js';
import {closeConfirm, isAsking, wordConfirm} from './confirm.js';
import {$, showNotice} from './dom.js';
import {askVenue, takeJobEvent, updateJob} from './job.js';
import {loadLog, renderLog, takeLogEntry, updateLogFilters, wireLog} from './log.js';
import {keepChartCurrent} from './chart.js';
import {makeRack, refreshAll, takeRackEvent, updateRack} from './racks.js';
import {holdSchedule, refreshSchedule, updateLogHealth, updateSchedule} from './schedule.js';
import {may, onRedraw, page, takeVenueState} from './state.js';
import {openStream, reopenStream, updateStream} from './stream.js';
import {chooseLanguage, LANGUAGES, language, roleWord, setLanguage, t, takeWords} from './words.js';

// Both languages at once: a switch shows the other at once.
async function loadWords() {
  const lists = await Promise.all(LANGUAGES.map((lang) => api('GET', '/api/words?lang=' + lang)));
  LANGUAGES.forEach((lang, i) => takeWords(lang, lists[i]));
}

function takeVenue(venue) {
  if (takeVenueState(venue)) refreshSchedule();
}

// ---- the views --------------------------------------------------------------

function setView(view) {
  page.view = view;
  history.replaceState(null, '', view === 'log' ? '#log' : '/');
  updateViews();
  if (view === 'log' && !page.log.loaded) loadLog(false);
}

function updateViews() {
  $('views').hidden = !page.venue;
  $('views').setAttribute('aria-label', t('views'));
  for (const b of $('views').querySelectorAll('button')) b.setAttribute('aria-pressed', String(b.dataset.view === page.view));
  $('racks').hidden = page.view !== 'racks';
  $('logView').hidden = page.view !== 'log' || !page.venue;
  updateLogFilters();
  renderLog();
}

function updateAll() {
  const lang = language();
  document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
  document.title = (page.venue && page.venue.name ? page.venue.name + ' · ' : '') + t('title');
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  $('langSwitch').textContent = t('langSwitch');
  $('langSwitch').lang = lang === 'zh' ? 'en' : 'zh-CN';
  $('venueName').textContent = page.venue ? page.venue.name : '';
  const ready = !!page.venue && page.racks.size > 0;
  const jobRunning = page.job && !page.job.finished;
  $('allOn').disabled = !ready || !!jobRunning;
  $('allOff').disabled = !ready || !!jobRunning;
  $('allOn').hidden = $('allOff').hidden = !may('switch');
  $('me').hidden = !page.me;
  if (page.me) $('me').textContent = t('withNote', page.me.name, roleWord(page.me.role));
  wordConfirm();
  updateStream();
  updateSchedule();
  updateLogHealth();
  updateViews();
  for (const rack of page.racks.values()) updateRack(rack);
  updateJob();
}

// ---- the stream's events -----------------------------------------------------

function takeEvent(e) {
  if (e.kind === 'job') takeJobEvent(e);
  else if (e.kind === 'log') takeLogEntry(e.entry);
  // A cycle or a group's job has no view of its own yet: what it switched
  // is read again once it has ended.
  else if (e.kind === 'cycle') { if (e.cycle.phase === 'ended') refreshAll(); }
  else if (e.kind === 'group_job') { if (e.finished) refreshAll(); }
  else takeRackEvent(e);
}

// Who may do what, the log's health and the next scheduled action change
// without an event of their own: read again now and then.
async function refreshVenueState() {
  try {
    takeVenue(await api('GET', '/api/venue'));
    updateAll();
  } catch (e) { /* the stream's state and the next read tell */ }
}

// Back after a gap: what was missed, read again.
function streamBack() {
  refreshAll();
  refreshVenueState();
  if (page.log.loaded) loadLog(false);
}

// ---- start -----------------------------------------------------------------

// The words at once; the frames' meanings and the stream in the new language as they come.
async function switchLanguage(lang) {
  setLanguage(lang);
  reopenStream();
  updateAll();
  await refreshAll();
}

async function start() {
  // A login code is good once; keep even a used one out of the address bar.
  if (location.search) history.replaceState(null, '', location.hash ? '/' + location.hash : '/');
  page.view = location.hash === '#log' ? 'log' : 'racks';
  onRedraw(updateAll);
  $('signIn').addEventListener('submit', signIn);
  $('signOut').addEventListener('click', signOut);

  chooseLanguage(null);
  try {
    await loadWords();
  } catch (e) {
    if (e.status !== 401) showNotice(e.message, 'bad');
    return;
  }
  updateAll();
  $('langSwitch').addEventListener('click', () => {
    const lang = language() === 'zh' ? 'en' : 'zh';
    try {
      localStorage.setItem('seq-panel-lang', lang);
    } catch (e) { /* private windows keep no storage */ }
    switchLanguage(lang);
  });
  $('allOn').addEventListener('click', () => askVenue(true));
  $('allOff').addEventListener('click', () => askVenue(false));
  $('confirmOk').addEventListener('click', () => closeConfirm(true));
  $('confirmCancel').addEventListener('click', () => closeConfirm(false));
  // A click beside the question, or Escape, is a no.
  $('confirm').addEventListener('click', (e) => { if (e.target === $('confirm')) closeConfirm(false); });
  $('confirm').addEventListener('close', () => { if (isAsking()) closeConfirm(false); });
  $('jobClose').addEventListener('click', () => { page.job = null; updateAll(); });
  for (const b of $('views').querySelectorAll('button')) b.addEventListener('click', () => setView(b.dataset.view));
  $('scheduleHold').addEventListener('click', () => holdSchedule(true));
  $('scheduleRelease').addEventListener('click', () => holdSchedule(false));
  wireLog();

  let venue;
  try {
    venue = await api('GET', '/api/venue');
  } catch (e) {
    if (e.status !== 401) showNotice(t('failed', e.message), 'bad');
    return;
  }
  page.venue = venue;
  takeVenue(venue);
  $('signOut').hidden = false;
  chooseLanguage(venue.lang);
  const main = $('racks');
  for (const info of venue.racks) {
    const rack = makeRack(info);
    page.racks.set(info.id, rack);
    main.append(rack.node);
  }
  // A venue job already running (started from another page or a script).
  if (venue.job !== null) page.job = venue.job;
  updateAll();
  if (page.view === 'log') loadLog(false);
  openStream({onEvent: takeEvent, onBack: streamBack});
  await refreshAll();
  // Ages and the "reconnected" notes move on without any event.
  setInterval(() => {
    for (const rack of page.racks.values()) {
      updateRack(rack);
      keepChartCurrent(rack);
    }
  }, 1000);
  setInterval(refreshVenueState, 60000);
}

start();
