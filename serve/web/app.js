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

const page = {
  lang: 'zh',
  words: {},         // GET /api/words of each language, by language
  venue: null,
  racks: new Map(),  // id -> rack view
  job: null,         // the venue job being followed
  stream: 'connecting',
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
    on: q('[data-action="rack-on"]'),
    off: q('[data-action="rack-off"]'),
    message: q('.rack-message'),
    body: q('.rack-body'),
    trafficTitle: q('.traffic-title'),
    trafficCount: q('.traffic-count'),
    trafficBody: q('.traffic tbody'),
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
    const num = el('span', 'num', String(k));
    const word = el('span', 'word');
    b.append(dot, num, word);
    b.addEventListener('click', () => toggleKorvelOutlet(rack, address, k, b));
    lamps.append(b);
    outlets.push({button: b, word});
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
  rack.view.body.append(box, control);
  rack.powerView = {title, rows, controlTitle, outlets};
}

// ---- what the server says --------------------------------------------------

// The keys read here are the server's, written down in docs/api.schema.json
// (korvelRack, powerRack and the events); nothing else is looked for.
function takeRackDetail(rack, d) {
  rack.info.name = d.name;
  rack.info.port = d.port;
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
    if (wasDown && refreshAllPending) refreshAll();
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

function switchRack(rack, on) {
  const args = rack.info.protocol === 'korvel' ? ['device', on ? 'on' : 'off'] : ['system', on ? 'on' : 'off'];
  return busy(on ? rack.view.on : rack.view.off, async () => {
    try {
      await run(rack, args);
      showRackMessage(rack, null);
    } catch (e) {
      showRackMessage(rack, e.message);
    }
  });
}

function toggleKorvelOutlet(rack, address, k, button) {
  const unit = rack.units.get(address);
  const closed = unit.state && Array.isArray(unit.state.outlets) && unit.state.outlets[k - 1] === 1;
  return busy(button, async () => {
    try {
      // The server reads the unit back after a command; the lamp follows
      // from that reading, not from the acknowledgement.
      await run(rack, ['outlet', address, closed ? 'open' : 'close', k]);
      showRackMessage(rack, null);
    } catch (e) {
      showRackMessage(rack, e.message);
    }
  });
}

function switchPowerOutlet(rack, k, on, button) {
  return busy(button, async () => {
    try {
      await run(rack, ['outlet', k, on ? 'on' : 'off']);
      showRackMessage(rack, null);
    } catch (e) {
      showRackMessage(rack, e.message);
    }
  });
}

function showRackMessage(rack, text) {
  rack.message = text;
  updateRack(rack);
}

// ---- the venue job ---------------------------------------------------------

function askVenue(on) {
  const order = [...page.racks.values()];
  if (!on) order.reverse();
  $('confirmText').textContent = t(on ? 'confirmOn' : 'confirmOff');
  const list = $('confirmOrder');
  list.replaceChildren(...order.map((r) => el('li', null, r.info.name)));
  const box = $('confirm');
  box.dataset.action = on ? 'on' : 'off';
  $('confirmOk').className = 'big ' + (on ? 'on' : 'off');
  box.hidden = false;
  $('confirmOk').focus();
}

function closeConfirm() {
  $('confirm').hidden = true;
}

async function startVenueJob(on) {
  closeConfirm();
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
    // The lamp shows the outlet's state; a click switches it the other way.
    const action = outletWord(value === 1 ? 0 : 1);
    o.button.title = t('outletTip', i + 1, action);
    o.button.setAttribute('aria-label', t('outletTip', i + 1, action));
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
    r.name.textContent = slotName(i + 1);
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
  pv.outlets.forEach((o, i) => {
    o.name.textContent = t('powerOutlet', i + 1);
    o.on.textContent = t('on');
    o.off.textContent = t('off');
    o.on.title = t('powerOutletTip', i + 1, t('on'));
    o.off.title = t('powerOutletTip', i + 1, t('off'));
  });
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
  if (!$('confirm').hidden) {
    $('confirmText').textContent = t($('confirm').dataset.action === 'on' ? 'confirmOn' : 'confirmOff');
  }
  updateStream();
  for (const rack of page.racks.values()) updateRack(rack);
  updateJob();
}

function showNotice(text, kind) {
  const n = $('notice');
  n.hidden = !text;
  n.textContent = text || '';
  n.dataset.kind = kind || '';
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
  if (location.search) history.replaceState(null, '', '/');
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
  $('confirmOk').addEventListener('click', () => startVenueJob($('confirm').dataset.action === 'on'));
  $('confirmCancel').addEventListener('click', closeConfirm);
  $('confirm').addEventListener('click', (e) => { if (e.target === $('confirm')) closeConfirm(); });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeConfirm(); });
  $('jobClose').addEventListener('click', () => { page.job = null; updateAll(); });

  let venue;
  try {
    venue = await api('GET', '/api/venue');
  } catch (e) {
    if (e.status !== 401) showNotice(t('failed', e.message), 'bad');
    return;
  }
  page.venue = venue;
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
  openStream();
  await refreshAll();
  // Ages and the "reconnected" notes move on without any event.
  setInterval(() => { for (const rack of page.racks.values()) updateRack(rack); }, 1000);
}

start();

})();
