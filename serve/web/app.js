// The venue panel: every rack of the venue, kept current by the server's
// event stream. Texts that come from the venue file or from a unit are only
// ever set as textContent: a rack may be named anything. Every word of the
// page comes from the server (GET /api/words), from the same catalogues as
// the windows', and frames' meanings come worded in the page's language.
'use strict';

(function () {

const TRAFFIC_ROWS = 50;
const BACK_NOTICE_MS = 8000;
const OUTLETS = 8;
const SLOTS = 10;

const LANGUAGES = ['zh', 'en'];
const ROLE_RANK = {viewer: 0, operator: 1, admin: 2};
const LOG_PAGE = 50;
// The chart's ranges: the catalogue's word, the span, how often an open chart is read again.
const RANGES = [
  {word: 'lastHour', span: 3600e3, every: 30e3},
  {word: 'lastDay', span: 86400e3, every: 300e3},
  {word: 'lastWeek', span: 7 * 86400e3, every: 1800e3},
];

const page = {
  lang: 'zh',
  words: {},         // GET /api/words of each language, by language
  venue: null,
  racks: new Map(),  // id -> rack view
  job: null,         // the venue job being followed
  stream: 'connecting',
  role: 'viewer',    // the account's, from GET /api/venue's "me"
  me: null,
  schedule: null,    // {held, next} of GET /api/venue, held_by once /api/schedule was read
  logHealth: null,   // {healthy, problem}
  view: 'racks',     // 'racks' or 'log'
  log: {loaded: false, entries: [], next: null, asked: 0},
};

const $ = (id) => document.getElementById(id);

// A catalogue's text with its arguments in place of %1, %2, ...
function fill(text, args) {
  return text.replace(/%(\d)/g, (m, i) => String(args[Number(i) - 1]));
}

// The words of the page's language; null until they have come.
function words() {
  return page.words[page.lang] || null;
}

function t(key, ...args) {
  const text = words() ? words().page[key] : undefined;
  return typeof text === 'string' ? fill(text, args) : key;
}

// A state code in words: the codec's names by code, else the words for a code it does not know.
function codeWord(names, code) {
  return code >= 0 && code < names.known.length ? names.known[code] : fill(names.unknown, [code]);
}

// Both languages at once: a switch shows the other at once.
async function loadWords() {
  const lists = await Promise.all(LANGUAGES.map((lang) => api('GET', '/api/words?lang=' + lang)));
  LANGUAGES.forEach((lang, i) => { page.words[lang] = lists[i]; });
}

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---- the server ------------------------------------------------------------

class ApiError extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

async function api(method, path, body) {
  const init = {method, credentials: 'same-origin', headers: {Accept: 'application/json'}};
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    throw new ApiError(0, t('cannotReach'));
  }
  let data = null;
  try {
    data = await response.json();
  } catch (e) {
    data = null;
  }
  if (response.status === 401) {
    showNotice(t('noToken'), 'bad');
    $('signIn').hidden = false;
    $('signOut').hidden = true;
  }
  if (!response.ok) {
    // The server's failures carry an "error"; a body that is no JSON came from something in between.
    const text = data !== null ? data.error : response.status + ' ' + response.statusText;
    throw new ApiError(response.status, text);
  }
  return data;
}

function run(rack, args) {
  return api('POST', '/api/racks/' + encodeURIComponent(rack.id) + '/run', {args: args.map(String)});
}

// ---- racks -----------------------------------------------------------------

function makeRack(info) {
  const node = $('rackTemplate').content.firstElementChild.cloneNode(true);
  node.dataset.rack = info.id;
  node.dataset.protocol = info.protocol;
  const rack = {
    id: info.id,
    info,
    names: info.names,
    node,
    link: info.link,
    lostAt: info.link === 'lost' ? Date.now() : null,
    backAt: null,
    units: new Map(),   // korvel: address -> {state, view}
    power: {currents: null, alarms: null, thresholds: null, readAt: null},
    traffic: [],
    trafficDirty: true,
    message: null,
  };
  const q = (s) => node.querySelector(s);
  rack.view = {
    name: q('.rack-name'),
    badge: q('.link-badge'),
    protocol: q('.rack-protocol'),
    port: q('.rack-port'),
    age: q('.rack-age'),
    banner: q('.link-banner'),
    actions: q('.rack-actions'),
    on: q('[data-action="rack-on"]'),
    off: q('[data-action="rack-off"]'),
    message: q('.rack-message'),
    body: q('.rack-body'),
    trafficTitle: q('.traffic-title'),
    trafficCount: q('.traffic-count'),
    trafficBody: q('.traffic tbody'),
    trafficScroll: q('.traffic-scroll'),
    th: {time: q('.th-time'), dir: q('.th-dir'), data: q('.th-data'), meaning: q('.th-meaning')},
  };
  rack.view.on.addEventListener('click', () => switchRack(rack, true));
  rack.view.off.addEventListener('click', () => switchRack(rack, false));

  if (info.protocol === 'korvel') {
    for (const address of info.units) buildUnit(rack, address);
  } else {
    buildPower(rack);
  }
  return rack;
}

function buildUnit(rack, address) {
  const box = el('section', 'unit');
  box.dataset.unit = address;
  // Named outlets take wider lamps: four to a row.
  box.dataset.named = givenNames(rack, address).length ? 'yes' : 'no';
  const head = el('div', 'unit-head');
  const name = el('h3', 'unit-name');
  const state = el('span', 'unit-state');
  head.append(name, state);
  const sub = el('div', 'unit-sub');
  const firmware = el('span', 'unit-firmware');
  const age = el('span', 'unit-age');
  sub.append(firmware, age);
  const lamps = el('div', 'lamps');
  const outlets = [];
  for (let k = 1; k <= OUTLETS; ++k) {
    const b = el('button', 'lamp');
    b.type = 'button';
    b.dataset.outlet = k;
    const dot = el('span', 'dot');
    const num = el('span', 'num');
    const word = el('span', 'word');
    b.append(dot, num, word);
    b.addEventListener('click', () => toggleKorvelOutlet(rack, address, k, b));
    lamps.append(b);
    outlets.push({button: b, num, word});
  }
  box.append(head, sub, lamps);
  rack.view.body.append(box);
  rack.units.set(address, {
    address,
    state: null,
    readAt: null,
    view: {box, name, state, firmware, age, outlets},
  });
}

// What the venue file calls an outlet, else the page's own words for it.
// korvel: the unit's address -> 8 names; power: 10 names (8 outlets, the screen, the total).
function outletName(rack, unit, k) {
  if (rack.info.protocol === 'korvel') {
    const list = rack.names[String(unit)];
    return (list && list[k - 1]) || t('korvelOutlet', k);
  }
  return rack.names[k - 1] || slotName(k);
}

// Only the names the venue file gives: what a confirmation lists.
function givenNames(rack, unit) {
  const list = rack.info.protocol === 'korvel' ? rack.names[String(unit)] : rack.names;
  return (list || []).slice(0, OUTLETS).filter((n) => n);
}

function can(role) {
  return ROLE_RANK[page.role] >= ROLE_RANK[role];
}

function slotName(k) {
  if (k === 9) return t('slot9');
  if (k === 10) return t('slot10');
  return t('powerOutlet', k);
}

function buildPower(rack) {
  const box = el('section', 'currents');
  const title = el('h3', 'currents-title');
  const rows = [];
  const list = el('div', 'slots');
  for (let k = 1; k <= SLOTS; ++k) {
    const row = el('div', 'slot');
    row.dataset.slot = k;
    const name = el('span', 'slot-name');
    const bar = el('div', 'bar');
    const fill = el('div', 'fill');
    const mark = el('div', 'mark');
    bar.append(fill, mark);
    const value = el('span', 'slot-value');
    const alarm = el('span', 'slot-alarm');
    row.append(name, bar, value, alarm);
    list.append(row);
    rows.push({row, name, fill, mark, value, alarm});
  }
  box.append(title, list);

  const control = el('section', 'power-outlets');
  const controlTitle = el('h3', 'outlets-title');
  const grid = el('div', 'outlet-grid');
  const outlets = [];
  for (let k = 1; k <= OUTLETS; ++k) {
    const cell = el('div', 'power-outlet');
    cell.dataset.outlet = k;
    const name = el('span', 'outlet-name');
    const on = el('button', 'on small');
    on.type = 'button';
    on.dataset.action = 'outlet-on';
    const off = el('button', 'off small');
    off.type = 'button';
    off.dataset.action = 'outlet-off';
    on.addEventListener('click', () => switchPowerOutlet(rack, k, true, on));
    off.addEventListener('click', () => switchPowerOutlet(rack, k, false, off));
    cell.append(name, on, off);
    grid.append(cell);
    outlets.push({name, on, off});
  }
  control.append(controlTitle, grid);
  rack.view.body.append(box, control, buildChart(rack));
  rack.powerView = {title, rows, control, controlTitle, outlets};
}

// ---- what the server says --------------------------------------------------

// The keys read here are the server's, written down in docs/api.schema.json
// (korvelRack, powerRack and the events); nothing else is looked for.
function takeRackDetail(rack, d) {
  rack.info.name = d.name;
  rack.info.port = d.port;
  rack.names = d.names;
  takeLink(rack, d.link);
  if (rack.info.protocol === 'korvel') {
    for (const u of d.units) takeUnit(rack, u);
  } else {
    takePower(rack, d);
  }
  rack.traffic = d.traffic.slice(-TRAFFIC_ROWS).map(trafficRow);
  rack.trafficDirty = true;
  updateRack(rack);
}

// A unit: its last status (null before the first), age_ms and answering.
function takeUnit(rack, u) {
  const unit = rack.units.get(u.unit);
  if (!unit) return;
  unit.state = u;
  unit.readAt = u.age_ms === null ? null : Date.now() - u.age_ms;
}

// The sequencer's tables known so far (a table not yet read is not sent), and their age.
function takePower(rack, d) {
  const p = rack.power;
  for (const key of ['currents', 'alarms', 'thresholds']) {
    if (key in d) p[key] = d[key];
  }
  p.readAt = d.age_ms === null ? null : Date.now() - d.age_ms;
}

function takeLink(rack, link) {
  const was = rack.link;
  rack.link = link;
  if (link === 'lost' && was !== 'lost') {
    rack.lostAt = Date.now();
    rack.backAt = null;
  } else if (link === 'open' && was === 'lost') {
    rack.backAt = Date.now();
    rack.lostAt = null;
  }
}

// A frame of the traffic: what the server sends for one line of the rack's
// traffic view.
function trafficRow(e) {
  return {at: e.t, dir: e.dir, bytes: e.hex, meaning: e.meaning};
}

async function refreshRack(rack) {
  const lang = page.lang;
  try {
    const detail = await api('GET', '/api/racks/' + encodeURIComponent(rack.id) + '?lang=' + lang);
    // Frames worded in a language the page has since left are read again.
    if (lang === page.lang) takeRackDetail(rack, detail);
  } catch (e) {
    if (e.status !== 401) showRackMessage(rack, e.message);
  }
}

// ---- the live stream -------------------------------------------------------

let stream = null;
let refreshAllPending = false;

function openStream() {
  if (!window.EventSource) return;
  stream = new EventSource('/api/events?lang=' + page.lang);
  stream.onopen = () => {
    const wasDown = page.stream !== 'open';
    page.stream = 'open';
    updateStream();
    // Events missed while the stream was down: read every rack again.
    if (wasDown && refreshAllPending) {
      refreshAll();
      refreshVenueState();
      if (page.log.loaded) loadLog(false);
    }
    refreshAllPending = false;
  };
  stream.onerror = () => {
    page.stream = stream.readyState === EventSource.CLOSED ? 'lost' : 'connecting';
    refreshAllPending = true;
    updateStream();
    if (stream.readyState === EventSource.CLOSED) {
      const closed = stream;
      setTimeout(() => { if (stream === closed) openStream(); }, 2000);
    }
  };
  const take = (m) => takeEvent(JSON.parse(m.data));
  stream.onmessage = take;
}

function takeEvent(e) {
  if (e.kind === 'job') {
    takeJobEvent(e);
    return;
  }
  if (e.kind === 'log') {
    takeLogEntry(e.entry);
    return;
  }
  const rack = page.racks.get(e.rack);
  if (!rack) return;
  switch (e.kind) {
    case 'link':
      takeLink(rack, e.link);
      updateRack(rack);
      if (rack.link === 'open') refreshRack(rack);
      break;
    case 'unit':
      takeUnit(rack, e);
      updateRack(rack);
      break;
    case 'power':
      takePower(rack, e);
      updateRack(rack);
      break;
    case 'traffic':
      rack.traffic.push(trafficRow(e));
      if (rack.traffic.length > TRAFFIC_ROWS) rack.traffic.splice(0, rack.traffic.length - TRAFFIC_ROWS);
      rack.trafficDirty = true;
      updateTraffic(rack);
      break;
  }
}

// ---- what the operator does ------------------------------------------------

async function busy(button, work) {
  if (button.disabled) return;
  button.disabled = true;
  button.classList.add('busy');
  try {
    await work();
  } finally {
    button.classList.remove('busy');
    button.disabled = false;
    updateAll();
  }
}

// A command of the rack from a button; what goes off is asked first.
function command(rack, button, args, offWording) {
  const go = () => busy(button, async () => {
    try {
      await run(rack, args);
      showRackMessage(rack, null);
    } catch (e) {
      showRackMessage(rack, e.message);
    }
  });
  if (offWording) ask(false, offWording, go);
  else go();
}

function switchRack(rack, on) {
  const korvel = rack.info.protocol === 'korvel';
  const args = [korvel ? 'device' : 'system', on ? 'on' : 'off'];
  command(rack, on ? rack.view.on : rack.view.off, args, on ? null : () => korvel ? {
    text: t('confirmRackOff', rack.info.name),
    items: [...rack.units.keys()].map((a) => {
      const named = givenNames(rack, a);
      return named.length ? t('nameAction', t('unit', a), named.join(t('listJoin'))) : t('unit', a);
    }),
    ok: t('korvelOff'),
  } : {
    text: t('confirmSystemOff', rack.info.name),
    items: Array.from({length: OUTLETS}, (_, i) => outletName(rack, 0, i + 1)),
    ok: t('powerOff'),
  });
}

function outletOffWording(rack, unit, k) {
  return () => {
    const what = [rack.info.name, ...(unit ? [t('unit', unit)] : []), outletName(rack, unit, k)].join(' · ');
    return {text: t('confirmOutletOff', what), items: [], ok: t('off')};
  };
}

// The server reads the unit back after a command; the lamp follows from
// that reading, not from the acknowledgement.
function toggleKorvelOutlet(rack, address, k, button) {
  const unit = rack.units.get(address);
  const closed = unit.state && Array.isArray(unit.state.outlets) && unit.state.outlets[k - 1] === 1;
  command(rack, button, ['outlet', address, closed ? 'open' : 'close', k], closed ? outletOffWording(rack, address, k) : null);
}

function switchPowerOutlet(rack, k, on, button) {
  command(rack, button, ['outlet', k, on ? 'on' : 'off'], on ? null : outletOffWording(rack, 0, k));
}

function showRackMessage(rack, text) {
  rack.message = text;
  updateRack(rack);
}

// ---- the confirmation --------------------------------------------------------

// The question open: its words (asked again when the language changes),
// what a yes does and where the focus goes back to.
let asking = null;

function ask(on, wording, go) {
  asking = {wording, go, back: document.activeElement};
  const box = $('confirm');
  box.dataset.action = on ? 'on' : 'off';
  $('confirmOk').className = 'big ' + (on ? 'on' : 'off');
  wordConfirm();
  box.showModal();
  // Enter on a question about switching off keeps things as they are.
  (on ? $('confirmOk') : $('confirmCancel')).focus();
}

function wordConfirm() {
  if (!asking) return;
  const w = asking.wording();
  $('confirmText').textContent = w.text;
  $('confirmOrder').replaceChildren(...w.items.map((item) => el('li', null, item)));
  $('confirmOrder').hidden = w.items.length === 0;
  $('confirmOk').textContent = w.ok;
}

function closeConfirm(yes) {
  const a = asking;
  asking = null;
  if ($('confirm').open) $('confirm').close();
  if (a && a.back && a.back.isConnected) a.back.focus();
  if (yes && a) a.go();
}

// ---- the venue job ---------------------------------------------------------

function askVenue(on) {
  ask(on, () => {
    const order = [...page.racks.values()];
    if (!on) order.reverse();
    return {text: t(on ? 'confirmOn' : 'confirmOff'), items: order.map((r) => r.info.name), ok: t(on ? 'allOn' : 'allOff')};
  }, () => startVenueJob(on));
}

async function startVenueJob(on) {
  const action = on ? 'on' : 'off';
  try {
    const r = await api('POST', '/api/venue/' + action);
    // The stream may have told of this job before the answer came.
    if (!page.job || page.job.job !== r.job) {
      page.job = {job: r.job, action, done: [], now: null, failed: [], finished: false};
    }
    updateJob();
    await refreshJob();
  } catch (e) {
    showNotice(t('failed', e.message), 'bad');
  }
}

async function refreshJob() {
  if (!page.job) return;
  try {
    takeJob(await api('GET', '/api/jobs/' + encodeURIComponent(page.job.job)));
  } catch (e) {
    showNotice(t('failed', e.message), 'bad');
  }
}

// How far a job has come: the stream and a read of /api/jobs/N cross each
// other, and an older picture must not replace a newer one.
function jobProgress(j) {
  return j.done.length + j.failed.length + (j.now !== null ? 0.5 : 0) + (j.finished ? 100 : 0);
}

function takeJob(j) {
  if (!page.job || j.job !== page.job.job) return;
  if (jobProgress(j) < jobProgress(page.job)) return;
  Object.assign(page.job, j);
  updateJob();
}

function takeJobEvent(e) {
  if (!page.job || page.job.finished) {
    // A job someone else started: follow it too.
    page.job = {job: e.job, action: e.action, done: [], now: null, failed: [], finished: false};
  }
  takeJob(e);
}

function updateJob() {
  const j = page.job;
  const box = $('job');
  box.hidden = !j;
  if (!j) {
    delete box.dataset.state;
    $('jobRacks').replaceChildren();
    return;
  }
  const on = j.action === 'on';
  const order = [...page.racks.values()];
  if (!on) order.reverse();
  const failed = new Map(j.failed.map((f) => [f.id, f.error]));
  const done = new Set(j.done);
  $('jobTitle').textContent = t(on ? 'allOn' : 'allOff') + ' · ' + t(j.finished ? 'jobFinished' : 'jobRunning');
  const count = done.size + failed.size;
  $('jobCount').textContent = count + ' / ' + order.length;
  $('jobBar').max = Math.max(order.length, 1);
  $('jobBar').value = count;
  $('jobClose').hidden = !j.finished;
  box.dataset.state = j.finished ? (failed.size ? 'failed' : 'done') : 'running';
  $('jobRacks').replaceChildren(...order.map((r) => {
    const li = el('li');
    li.dataset.rack = r.id;
    let state = 'waiting';
    if (done.has(r.id)) state = 'done';
    else if (failed.has(r.id)) state = 'failed';
    else if (j.now === r.id) state = 'now';
    li.dataset.state = state;
    li.append(el('span', 'job-mark'), el('span', 'job-rack', r.info.name));
    const word = {waiting: 'jobWaiting', done: 'jobDone', failed: 'jobFailed', now: 'jobRunning'}[state];
    li.append(el('span', 'job-state', t(word)));
    if (failed.has(r.id)) li.append(el('span', 'job-error', failed.get(r.id)));
    return li;
  }));
}

// ---- drawing ---------------------------------------------------------------

function durationText(since) {
  const s = Math.max(0, Math.floor((Date.now() - since) / 1000));
  if (s < 120) return t('seconds', s);
  if (s < 7200) return t('minutes', Math.floor(s / 60));
  return t('hours', Math.floor(s / 3600));
}

function ageText(readAt) {
  if (readAt === null) return t('notRead');
  if (Date.now() - readAt < 2000) return t('ageNow');
  return t('ago', durationText(readAt));
}

function linkWord(link) {
  return words() ? words().links[link] : '';
}

function updateRack(rack) {
  const v = rack.view;
  const korvel = rack.info.protocol === 'korvel';
  v.name.textContent = rack.info.name;
  v.protocol.textContent = rack.info.protocol;
  v.port.textContent = rack.info.port;
  rack.node.dataset.link = rack.link;
  v.badge.textContent = linkWord(rack.link);
  const back = rack.backAt !== null && Date.now() - rack.backAt < BACK_NOTICE_MS;
  if (!back) rack.backAt = null;
  if (rack.link === 'lost') {
    v.banner.hidden = false;
    v.banner.dataset.kind = 'lost';
    v.banner.textContent = t('lostSince', durationText(rack.lostAt === null ? Date.now() : rack.lostAt));
  } else if (back) {
    v.banner.hidden = false;
    v.banner.dataset.kind = 'back';
    v.banner.textContent = linkWord('back');
  } else {
    v.banner.hidden = true;
    v.banner.textContent = '';
  }
  v.actions.hidden = !can('operator');
  v.on.textContent = t(korvel ? 'korvelOn' : 'powerOn');
  v.off.textContent = t(korvel ? 'korvelOff' : 'powerOff');
  v.message.hidden = !rack.message;
  v.message.textContent = rack.message ? t('failed', rack.message) : '';

  if (korvel) {
    v.age.textContent = '';
    for (const unit of rack.units.values()) updateUnit(rack, unit);
  } else {
    updatePower(rack);
  }
  updateTraffic(rack);
}

function updateUnit(rack, unit) {
  const v = unit.view;
  const s = unit.state || {};
  v.name.textContent = t('unit', unit.address);
  const answering = s.answering !== false;
  v.box.dataset.answering = answering ? 'yes' : 'no';
  v.state.textContent = !answering ? t('noReply') : typeof s.state === 'number' && words() ? codeWord(words().unit_states, s.state) : '';
  v.state.dataset.state = typeof s.state === 'number' ? s.state : '';
  v.firmware.textContent = s.firmware ? t('firmware', s.firmware) : '';
  v.age.textContent = ageText(unit.readAt);
  v.outlets.forEach((o, i) => {
    const value = Array.isArray(s.outlets) ? s.outlets[i] : null;
    const known = value === 0 || value === 1;
    o.button.dataset.state = value === 1 ? 'closed' : value === 0 ? 'open' : 'unknown';
    const outletWord = (code) => words() ? codeWord(words().outlet_states, code) : '';
    o.word.textContent = known ? outletWord(value) : '–';
    const given = rack.names[String(unit.address)];
    const name = given ? given[i] : '';
    o.num.textContent = name || String(i + 1);
    // The lamp shows the outlet's state; a click switches it the other way.
    // A viewer sees the lamp and cannot click it.
    const tip = t('nameAction', outletName(rack, unit.address, i + 1), can('operator') ? outletWord(value === 1 ? 0 : 1) : o.word.textContent);
    o.button.title = tip;
    o.button.setAttribute('aria-label', tip);
    o.button.disabled = !can('operator');
  });
}

function updatePower(rack) {
  const p = rack.power;
  const pv = rack.powerView;
  rack.view.age.textContent = ageText(p.readAt);
  pv.title.textContent = t('currents');
  pv.controlTitle.textContent = t('outlets');
  pv.rows.forEach((r, i) => {
    const current = p.currents ? p.currents[i] : null;
    const limit = p.thresholds ? p.thresholds[i] : null;
    const alarm = p.alarms ? p.alarms[i] === 1 : false;
    r.name.textContent = outletName(rack, 0, i + 1);
    r.row.dataset.alarm = alarm ? 'yes' : 'no';
    r.value.textContent = (typeof current === 'number' ? current : '–') +
                          (typeof limit === 'number' ? ' / ' + limit : '');
    r.alarm.textContent = p.alarms && words() ? codeWord(words().alarm_states, p.alarms[i]) : '';
    // The bar runs to the threshold's mark at three quarters of its length.
    const scale = typeof limit === 'number' && limit > 0 ? limit / 0.75 : Math.max(1, ...(p.currents || [1]));
    const share = typeof current === 'number' ? Math.min(1, current / scale) : 0;
    r.fill.style.width = (share * 100).toFixed(1) + '%';
    r.mark.hidden = !(typeof limit === 'number' && limit > 0);
    r.row.title = typeof limit === 'number' ? t('threshold', limit) : '';
  });
  pv.control.hidden = !can('operator');
  pv.outlets.forEach((o, i) => {
    const name = outletName(rack, 0, i + 1);
    o.name.textContent = name;
    o.on.textContent = t('on');
    o.off.textContent = t('off');
    for (const [b, word] of [[o.on, t('on')], [o.off, t('off')]]) {
      b.title = t('nameAction', name, word);
      b.setAttribute('aria-label', b.title);
    }
  });
  updateChart(rack);
}

function directionWord(dir) {
  return words() ? words().directions[dir] : '';
}

function clock(date) {
  const p = (n, w) => String(n).padStart(w, '0');
  return p(date.getHours(), 2) + ':' + p(date.getMinutes(), 2) + ':' + p(date.getSeconds(), 2) + '.' +
         p(date.getMilliseconds(), 3);
}

function updateTraffic(rack) {
  const v = rack.view;
  v.trafficTitle.textContent = t('traffic');
  v.trafficCount.textContent = '(' + rack.traffic.length + ')';
  v.th.time.textContent = t('time');
  v.th.dir.textContent = t('direction');
  v.th.data.textContent = t('data');
  v.th.meaning.textContent = t('meaning');
  v.trafficScroll.setAttribute('aria-label', t('trafficLabel', rack.info.name));
  if (!rack.trafficDirty) return;
  rack.trafficDirty = false;
  // Newest first: what just happened is at the top.
  v.trafficBody.replaceChildren(...rack.traffic.slice().reverse().map((f) => {
    const tr = el('tr');
    tr.dataset.dir = f.dir;
    // The server stamps frames in ms since the epoch; the browser's clock
    // reads them as local time.
    tr.append(el('td', 'time', clock(new Date(f.at))), el('td', 'dir', directionWord(f.dir)),
              el('td', 'hex', f.bytes), el('td', 'meaning', f.meaning));
    return tr;
  }));
}

function updateStream() {
  const s = $('stream');
  s.dataset.state = page.stream;
  s.textContent = t({open: 'streamOpen', connecting: 'streamConnecting', lost: 'streamLost'}[page.stream]);
}

function updateAll() {
  document.documentElement.lang = page.lang === 'zh' ? 'zh-CN' : 'en';
  document.title = (page.venue && page.venue.name ? page.venue.name + ' · ' : '') + t('title');
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  $('langSwitch').textContent = t('langSwitch');
  $('langSwitch').lang = page.lang === 'zh' ? 'en' : 'zh-CN';
  $('venueName').textContent = page.venue ? page.venue.name : '';
  const ready = !!page.venue && page.racks.size > 0;
  const jobRunning = page.job && !page.job.finished;
  $('allOn').disabled = !ready || !!jobRunning;
  $('allOff').disabled = !ready || !!jobRunning;
  $('allOn').hidden = $('allOff').hidden = !can('operator');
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

function showNotice(text, kind) {
  const n = $('notice');
  n.hidden = !text;
  n.textContent = text || '';
  n.dataset.kind = kind || '';
}

// ---- the codes the server sends, in words -----------------------------------

// A log code or role in words; a code the catalogue does not know as it is.
function codeText(table, code) {
  const list = words() ? words()[table] : null;
  return list && typeof list[code] === 'string' ? list[code] : code;
}

function roleWord(role) {
  return codeText('roles', role);
}

function rackName(id) {
  const rack = page.racks.get(id);
  return rack ? rack.info.name : id;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

function dayAndTime(ms, seconds) {
  const d = new Date(ms);
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes()) +
         (seconds ? ':' + pad(d.getSeconds()) : '');
}

// ---- the schedule and the log's health --------------------------------------

function takeVenueState(venue) {
  page.me = venue.me;
  page.role = venue.me.role;
  page.logHealth = venue.log;
  // Who held the schedule is told by GET /api/schedule alone.
  const heldBy = page.schedule && page.schedule.held ? page.schedule.held_by : '';
  page.schedule = Object.assign({held_by: heldBy}, venue.schedule);
  if (page.schedule.held && !heldBy) refreshSchedule();
}

// The next scheduled action as the venue's clock has it ("2026-12-18T08:00:00+08:00").
function nextText(next) {
  const when = next.at.slice(5, 10) + ' ' + next.at.slice(11, 16);
  return t('scheduleNext', when, codeText('log_actions', next.action), next.racks.map(rackName).join(t('listJoin')));
}

function updateSchedule() {
  const s = page.schedule;
  const box = $('schedule');
  box.hidden = !s || (!s.held && !s.next);
  if (box.hidden) return;
  const parts = [];
  if (s.held) parts.push(s.held_by ? t('scheduleHeldBy', s.held_by) : t('scheduleHeld'));
  if (s.next) parts.push(nextText(s.next));
  $('scheduleText').textContent = parts.join(' · ');
  box.dataset.held = s.held ? 'yes' : 'no';
  $('scheduleHold').hidden = !can('admin') || s.held;
  $('scheduleRelease').hidden = !can('admin') || !s.held;
}

function takeSchedule(r) {
  page.schedule = {held: r.held, held_by: r.held_by, next: r.next};
  updateSchedule();
}

async function refreshSchedule() {
  try {
    takeSchedule(await api('GET', '/api/schedule'));
  } catch (e) {
    if (e.status !== 401) showNotice(t('failed', e.message), 'bad');
  }
}

async function holdSchedule(hold) {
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

function updateLogHealth() {
  const h = page.logHealth;
  const p = $('logHealth');
  p.hidden = !h || h.healthy;
  p.textContent = p.hidden ? '' : t('logUnhealthy', h.problem);
}

// Who may do what, the log's health and the next scheduled action change
// without an event of their own: read again now and then.
async function refreshVenueState() {
  try {
    takeVenueState(await api('GET', '/api/venue'));
    updateAll();
  } catch (e) { /* the stream's state and the next read tell */ }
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

// ---- the event log ----------------------------------------------------------

function logQuery() {
  const q = new URLSearchParams();
  if ($('logRack').value) q.set('rack', $('logRack').value);
  if ($('logKind').value) q.set('kind', $('logKind').value);
  return q;
}

// The racks and kinds to filter by, in the page's language; the choice kept.
function updateLogFilters() {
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

async function loadLog(more) {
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

function takeLogEntry(entry) {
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

function renderLog() {
  if ($('logView').hidden) return;
  $('logList').replaceChildren(...page.log.entries.map(logRow));
  $('logEmpty').hidden = !page.log.loaded || page.log.entries.length > 0;
  $('logMore').hidden = page.log.next === null || !page.log.loaded;
}

// ---- the chart of a power rack's currents -----------------------------------

const CHART_W = 300;
const CHART_H = 80;
const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  return e;
}

function buildChart(rack) {
  const box = el('details', 'chart');
  const summary = el('summary', 'chart-title');
  const ranges = el('div', 'chart-ranges');
  ranges.setAttribute('role', 'group');
  const buttons = RANGES.map((r, i) => {
    const b = el('button', 'small');
    b.type = 'button';
    b.dataset.range = i;
    b.addEventListener('click', () => {
      rack.chart.range = i;
      rack.chart.data = null;
      updateChart(rack);
      loadHistory(rack);
    });
    ranges.append(b);
    return b;
  });
  const status = el('p', 'chart-status');
  const grid = el('div', 'chart-grid');
  const figures = [];
  for (let k = 1; k <= SLOTS; ++k) {
    const figure = el('figure', 'chart-slot');
    figure.dataset.slot = k;
    const caption = el('figcaption');
    const name = el('span', 'chart-name');
    const limit = el('span', 'chart-limit');
    caption.append(name, limit);
    const picture = svg('svg', {viewBox: `0 0 ${CHART_W} ${CHART_H}`, preserveAspectRatio: 'none', role: 'img'});
    figure.append(caption, picture);
    grid.append(figure);
    figures.push({figure, name, limit, picture});
  }
  const axis = el('div', 'chart-axis');
  const from = el('span');
  const to = el('span');
  axis.append(from, to);
  box.append(summary, ranges, status, grid, axis);
  box.addEventListener('toggle', () => { if (box.open) loadHistory(rack); });
  rack.chart = {box, summary, ranges, buttons, status, figures, from, to, range: 0, data: null, readAt: 0, loading: false};
  return box;
}

async function loadHistory(rack) {
  const c = rack.chart;
  if (c.loading) return;
  c.loading = true;
  const range = c.range;
  const to = Date.now();
  try {
    const d = await api('GET', '/api/racks/' + encodeURIComponent(rack.id) + '/history?from=' + (to - RANGES[range].span) +
                               '&to=' + to);
    if (range === c.range) {
      c.data = d;
      c.error = null;
    }
  } catch (e) {
    c.error = e.message;
  } finally {
    c.readAt = Date.now();
    c.loading = false;
    updateChart(rack);
  }
}

// An open chart is read again as its range moves on.
function keepChartCurrent(rack) {
  const c = rack.chart;
  if (c && c.box.open && !c.loading && Date.now() - c.readAt > RANGES[c.range].every) loadHistory(rack);
}

// The steps in runs without a gap: a step with no readings is not sent.
function runsOf(points, step) {
  const runs = [];
  let run = [];
  for (const p of points) {
    if (run.length && p[0] - run[run.length - 1][0] > step * 1.5) {
      runs.push(run);
      run = [];
    }
    run.push(p);
  }
  if (run.length) runs.push(run);
  return runs;
}

function drawSlot(rack, f, d, i) {
  const points = d.channels[i];
  const limit = d.thresholds ? d.thresholds[i] : null;
  const peak = points.length ? Math.max(...points.map((p) => p[3])) : null;
  const top = Math.max(1, limit || 0, peak || 0) * 1.1;
  const x = (at) => ((at - d.from) / Math.max(1, d.to - d.from) * CHART_W).toFixed(1);
  const y = (v) => (CHART_H - v / top * CHART_H).toFixed(1);
  const parts = [];
  for (const run of runsOf(points, d.step)) {
    // The band from each step's lowest to its highest reading, the line of the means over it.
    const band = run.map((p) => x(p[0]) + ',' + y(p[3])).concat(run.slice().reverse().map((p) => x(p[0]) + ',' + y(p[1])));
    parts.push(svg('path', {class: 'band', d: 'M' + band.join('L') + 'Z'}));
    const mean = run.length > 1 ? 'M' + run.map((p) => x(p[0]) + ',' + y(p[2])).join('L')
                                : 'M' + x(run[0][0]) + ',' + y(run[0][2]) + 'h0.01';
    parts.push(svg('path', {class: run.length > 1 ? 'mean' : 'mean point', d: mean}));
  }
  if (typeof limit === 'number' && limit > 0) {
    parts.push(svg('path', {class: 'limit', d: `M0,${y(limit)}H${CHART_W}`}));
  }
  f.picture.replaceChildren(...parts);
  const name = outletName(rack, 0, i + 1);
  f.limit.textContent = typeof limit === 'number' ? t('threshold', limit) : '';
  f.figure.dataset.alarm = limit > 0 && peak > limit ? 'yes' : 'no';
  f.picture.setAttribute('aria-label', points.length
    ? t('chartLabel', name, dayAndTime(d.from), dayAndTime(d.to), peak, typeof limit === 'number' ? limit + ' mA' : t('noThreshold'))
    : t('nameAction', name, t('chartNoData')));
}

function updateChart(rack) {
  const c = rack.chart;
  if (!c) return;
  c.summary.textContent = t('chart');
  c.ranges.setAttribute('aria-label', t('chartRange'));
  c.buttons.forEach((b, i) => {
    b.textContent = t(RANGES[i].word);
    b.setAttribute('aria-pressed', String(i === c.range));
  });
  c.status.hidden = !c.error;
  c.status.textContent = c.error ? t('failed', c.error) : '';
  const d = c.data;
  c.figures.forEach((f, i) => {
    f.name.textContent = outletName(rack, 0, i + 1);
    if (d) drawSlot(rack, f, d, i);
    else f.picture.setAttribute('aria-label', t('nameAction', f.name.textContent, t('chartNoData')));
  });
  c.from.textContent = d ? dayAndTime(d.from) : '';
  c.to.textContent = d ? dayAndTime(d.to) : '';
}

// ---- start -----------------------------------------------------------------

function chooseLanguage(fromServer) {
  let stored = null;
  try {
    stored = localStorage.getItem('seq-panel-lang');
  } catch (e) {
    stored = null;
  }
  const wanted = stored || fromServer || 'zh';
  page.lang = LANGUAGES.includes(wanted) ? wanted : 'zh';
}

// The words at once; the frames' meanings and the stream in the new language as they come.
async function switchLanguage(lang) {
  page.lang = lang;
  if (stream) {
    // Frames that pass while the stream opens again are read with the racks once it is open.
    stream.close();
    page.stream = 'connecting';
    refreshAllPending = true;
    openStream();
  }
  updateAll();
  await refreshAll();
}

async function refreshAll() {
  await Promise.all([...page.racks.values()].map(refreshRack));
}

// The token pasted is traded for a session cookie; the token itself is kept nowhere.
async function signIn(event) {
  event.preventDefault();
  const field = $('signInToken');
  try {
    await api('POST', '/api/session', {token: field.value});
  } catch (e) {
    field.value = '';
    showNotice(e.status === 401 ? t('signInFailed') : t('failed', e.message), 'bad');
    return;
  }
  field.value = '';
  location.replace('/');
}

async function signOut() {
  try {
    await api('DELETE', '/api/session');
  } catch (e) { /* signed out either way once the page is left */ }
  location.replace('/');
}

async function start() {
  // A login code is good once; keep even a used one out of the address bar.
  if (location.search) history.replaceState(null, '', location.hash ? '/' + location.hash : '/');
  page.view = location.hash === '#log' ? 'log' : 'racks';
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
    const lang = page.lang === 'zh' ? 'en' : 'zh';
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
  $('confirm').addEventListener('close', () => { if (asking) closeConfirm(false); });
  $('jobClose').addEventListener('click', () => { page.job = null; updateAll(); });
  for (const b of $('views').querySelectorAll('button')) b.addEventListener('click', () => setView(b.dataset.view));
  $('scheduleHold').addEventListener('click', () => holdSchedule(true));
  $('scheduleRelease').addEventListener('click', () => holdSchedule(false));
  for (const id of ['logRack', 'logKind']) {
    $(id).addEventListener('change', () => {
      page.log.next = null;
      updateLogFilters();
      loadLog(false);
    });
  }
  $('logMore').addEventListener('click', () => loadLog(true));

  let venue;
  try {
    venue = await api('GET', '/api/venue');
  } catch (e) {
    if (e.status !== 401) showNotice(t('failed', e.message), 'bad');
    return;
  }
  page.venue = venue;
  takeVenueState(venue);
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
  openStream();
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

})();
