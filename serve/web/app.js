// The venue panel: every rack of the venue, kept current by the server's
// event stream. Texts that come from the venue file or from a unit are only
// ever set as textContent: a rack may be named anything.
'use strict';

(function () {

const WORDS = {
  zh: {
    title: '电源时序器',
    langSwitch: 'English',
    allOn: '全部开',
    allOff: '全部关',
    ok: '确定',
    cancel: '取消',
    close: '关闭',
    confirmOn: '按以下顺序打开全部机柜？',
    confirmOff: '按以下顺序关闭全部机柜？',
    jobOn: '全部开',
    jobOff: '全部关',
    jobRunning: '正在进行',
    jobFinished: '完成',
    jobWaiting: '等待',
    jobDone: '完成',
    jobFailed: '失败',
    streamOpen: '实时',
    streamConnecting: '正在连接…',
    streamLost: '实时连接中断',
    linkOpen: '已连接',
    linkOpening: '正在连接…',
    linkLost: '设备已断开！',
    linkClosed: '已关闭',
    linkBack: '重新连接成功！',
    lostSince: '设备已断开！（{0}）',
    korvelOn: '设备开',
    korvelOff: '设备关',
    powerOn: '系统开',
    powerOff: '系统关',
    unit: '设备 {0}',
    firmware: '程序版本 {0}',
    noReply: '无应答',
    state0: '待机',
    state1: '开机',
    state2: '正在开机',
    state3: '正在关机',
    stateUnknown: '未知状态({0})',
    closed: '闭合',
    open: '断开',
    outletTip: '供电{0}{1}',
    powerOutlet: '电源{0}',
    on: '开',
    off: '关',
    powerOutletTip: '电源{0} {1}',
    outlets: '电源控制',
    slot9: '电动幕口',
    slot10: '总电流',
    currents: '实时功率 (mA)',
    threshold: '报警参数 {0} mA',
    normal: '正常',
    alarm: '报警',
    notRead: '未读取',
    ageNow: '刚刚读取',
    ago: '{0}前读取',
    seconds: '{0} 秒',
    minutes: '{0} 分钟',
    hours: '{0} 小时',
    traffic: '通信记录',
    time: '时间',
    direction: '方向',
    data: '数据',
    meaning: '含义',
    sent: '发送',
    received: '接收',
    notSent: '未发送',
    ignored: '忽略',
    noToken: '请登录：打开 seqctl serve 打印的地址，或在下面粘贴 token。',
    tokenLabel: 'Token',
    signIn: '登录',
    signOut: '退出',
    signInFailed: 'token 不对',
    failed: '失败：{0}',
    cannotReach: '无法连接服务器',
  },
  en: {
    title: 'Power sequencers',
    langSwitch: '中文',
    allOn: 'All on',
    allOff: 'All off',
    ok: 'OK',
    cancel: 'Cancel',
    close: 'Close',
    confirmOn: 'Switch every rack on, in this order?',
    confirmOff: 'Switch every rack off, in this order?',
    jobOn: 'All on',
    jobOff: 'All off',
    jobRunning: 'running',
    jobFinished: 'finished',
    jobWaiting: 'waiting',
    jobDone: 'done',
    jobFailed: 'failed',
    streamOpen: 'Live',
    streamConnecting: 'Connecting…',
    streamLost: 'Live updates interrupted',
    linkOpen: 'Connected',
    linkOpening: 'Connecting…',
    linkLost: 'Device disconnected!',
    linkClosed: 'Closed',
    linkBack: 'Reconnected!',
    lostSince: 'Device disconnected! ({0})',
    korvelOn: 'Device on',
    korvelOff: 'Device off',
    powerOn: 'System on',
    powerOff: 'System off',
    unit: 'Unit {0}',
    firmware: 'Firmware {0}',
    noReply: 'No reply',
    state0: 'Standby',
    state1: 'On',
    state2: 'Powering on',
    state3: 'Powering off',
    stateUnknown: 'Unknown state ({0})',
    closed: 'On',
    open: 'Off',
    outletTip: 'Outlet {0} {1}',
    powerOutlet: 'Outlet {0}',
    on: 'On',
    off: 'Off',
    powerOutletTip: 'Outlet {0} {1}',
    outlets: 'Outlets',
    slot9: 'Screen',
    slot10: 'Total',
    currents: 'Live currents (mA)',
    threshold: 'Alarm threshold {0} mA',
    normal: 'Normal',
    alarm: 'Alarm',
    notRead: 'not read yet',
    ageNow: 'read just now',
    ago: 'read {0} ago',
    seconds: '{0} s',
    minutes: '{0} min',
    hours: '{0} h',
    traffic: 'Traffic log',
    time: 'Time',
    direction: 'Direction',
    data: 'Data',
    meaning: 'Meaning',
    sent: 'sent',
    received: 'received',
    notSent: 'not sent',
    ignored: 'ignored',
    noToken: 'Sign in: open the address seqctl serve printed, or paste the token below.',
    tokenLabel: 'Token',
    signIn: 'Sign in',
    signOut: 'Sign out',
    signInFailed: 'Wrong token',
    failed: 'Failed: {0}',
    cannotReach: 'Cannot reach the server',
  },
};

const TRAFFIC_ROWS = 50;
const BACK_NOTICE_MS = 8000;
const OUTLETS = 8;
const SLOTS = 10;

const page = {
  lang: 'zh',
  venue: null,
  racks: new Map(),  // id -> rack view
  job: null,         // the venue job being followed
  stream: 'connecting',
};

const $ = (id) => document.getElementById(id);

function t(key, ...args) {
  const text = (WORDS[page.lang] && WORDS[page.lang][key]) || WORDS.zh[key] || key;
  return text.replace(/\{(\d)\}/g, (m, i) => String(args[Number(i)]));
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
    const text = data && typeof data.error === 'string' ? data.error : response.status + ' ' + response.statusText;
    throw new ApiError(response.status, text);
  }
  return data;
}

function run(rack, args) {
  return api('POST', '/api/racks/' + encodeURIComponent(rack.id) + '/run', {args: args.map(String)});
}

// ---- racks -----------------------------------------------------------------

function unitAddress(u) {
  return typeof u === 'object' && u !== null ? u.unit : u;
}

function makeRack(info) {
  const node = $('rackTemplate').content.firstElementChild.cloneNode(true);
  node.dataset.rack = info.id;
  node.dataset.protocol = info.protocol;
  const rack = {
    id: info.id,
    info,
    node,
    link: info.link || 'opening',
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
    for (const u of info.units || []) buildUnit(rack, unitAddress(u));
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

function takeRackDetail(rack, d) {
  if (!d) return;
  if (typeof d.name === 'string') rack.info.name = d.name;
  if (typeof d.port === 'string') rack.info.port = d.port;
  if (typeof d.link === 'string') takeLink(rack, d.link);
  if (rack.info.protocol === 'korvel') {
    for (const u of d.units || []) {
      if (typeof u === 'object' && u !== null) takeUnit(rack, u);
    }
  } else {
    takePower(rack, d);
  }
  if (Array.isArray(d.traffic)) {
    rack.traffic = d.traffic.slice(-TRAFFIC_ROWS).map(trafficRow);
    rack.trafficDirty = true;
  }
  updateRack(rack);
}

function takeUnit(rack, u) {
  const unit = rack.units.get(u.unit);
  if (!unit) return;
  const s = Object.assign({}, unit.state || {}, u);
  unit.state = s;
  if (typeof u.age_ms === 'number') unit.readAt = Date.now() - u.age_ms;
  else if (Array.isArray(u.outlets) || typeof u.state === 'number') unit.readAt = Date.now();
}

function takePower(rack, d) {
  const p = rack.power;
  let fresh = false;
  for (const key of ['currents', 'alarms', 'thresholds']) {
    if (Array.isArray(d[key])) {
      p[key] = d[key];
      if (key !== 'thresholds') fresh = true;
    }
  }
  if (typeof d.age_ms === 'number') p.readAt = Date.now() - d.age_ms;
  else if (fresh) p.readAt = Date.now();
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
  return {
    at: typeof e.t === 'number' ? e.t : typeof e.time === 'number' ? e.time : null,
    seen: new Date(),
    dir: String(e.direction || e.dir || ''),
    bytes: String(e.bytes || e.hex || e.data || ''),
    meaning: String(e.meaning || e.describe || e.text || ''),
  };
}

async function refreshRack(rack) {
  try {
    takeRackDetail(rack, await api('GET', '/api/racks/' + encodeURIComponent(rack.id)));
  } catch (e) {
    if (e.status !== 401) showRackMessage(rack, e.message);
  }
}

// ---- the live stream -------------------------------------------------------

let stream = null;
let refreshAllPending = false;

function openStream() {
  if (!window.EventSource) return;
  stream = new EventSource('/api/events');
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
    if (stream.readyState === EventSource.CLOSED) setTimeout(openStream, 2000);
  };
  const take = (m) => {
    let e;
    try {
      e = JSON.parse(m.data);
    } catch (x) {
      return;
    }
    takeEvent(e);
  };
  stream.onmessage = take;
  for (const kind of ['unit', 'power', 'link', 'job', 'traffic']) stream.addEventListener(kind, take);
}

function takeEvent(e) {
  if (!e || typeof e !== 'object') return;
  if (e.kind === 'job') {
    takeJobEvent(e);
    return;
  }
  const rack = page.racks.get(e.rack);
  if (!rack) return;
  switch (e.kind) {
    case 'link':
      takeLink(rack, e.link || e.state);
      updateRack(rack);
      if (rack.link === 'open') refreshRack(rack);
      break;
    case 'unit':
      if (typeof e.unit === 'number' && (Array.isArray(e.outlets) || 'state' in e || 'answering' in e)) {
        takeUnit(rack, e);
        updateRack(rack);
      } else if (Array.isArray(e.units)) {
        takeRackDetail(rack, e);
      } else {
        refreshRack(rack);
      }
      break;
    case 'power':
      if (Array.isArray(e.currents) || Array.isArray(e.alarms) || Array.isArray(e.thresholds)) {
        takePower(rack, e);
        updateRack(rack);
      } else {
        refreshRack(rack);
      }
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
  list.replaceChildren(...order.map((r) => el('li', null, r.info.name || r.id)));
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
  return (j.done || []).length + (j.failed || []).length + (j.now ? 0.5 : 0) + (j.finished ? 100 : 0);
}

function takeJob(j) {
  if (!j || !page.job || j.job !== page.job.job) return;
  if (jobProgress(j) < jobProgress(page.job)) return;
  Object.assign(page.job, j);
  updateJob();
}

function takeJobEvent(e) {
  if (!page.job || page.job.finished) {
    // A job someone else started: follow it too.
    if (typeof e.job !== 'number') return;
    page.job = {job: e.job, action: e.action || '', done: [], now: null, failed: [], finished: false};
  }
  if (e.job !== page.job.job) return;
  if (Array.isArray(e.done) && 'finished' in e) takeJob(e);
  else refreshJob();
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
  const failed = new Map((j.failed || []).map((f) => [f.id, f.error]));
  const done = new Set(j.done || []);
  $('jobTitle').textContent = t(on ? 'jobOn' : 'jobOff') + ' · ' + t(j.finished ? 'jobFinished' : 'jobRunning');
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
    li.append(el('span', 'job-mark'), el('span', 'job-rack', r.info.name || r.id));
    const word = {waiting: 'jobWaiting', done: 'jobDone', failed: 'jobFailed', now: 'jobRunning'}[state];
    li.append(el('span', 'job-state', t(word)));
    if (failed.has(r.id)) li.append(el('span', 'job-error', String(failed.get(r.id))));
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

function stateText(code) {
  if (code === 0 || code === 1 || code === 2 || code === 3) return t('state' + code);
  return t('stateUnknown', code);
}

function linkWord(link) {
  return t({open: 'linkOpen', opening: 'linkOpening', lost: 'linkLost', closed: 'linkClosed'}[link] || 'linkOpening');
}

function updateRack(rack) {
  const v = rack.view;
  const korvel = rack.info.protocol === 'korvel';
  v.name.textContent = rack.info.name || rack.id;
  v.protocol.textContent = rack.info.protocol;
  v.port.textContent = rack.info.port || '';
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
    v.banner.textContent = t('linkBack');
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
  v.state.textContent = !answering ? t('noReply') : typeof s.state === 'number' ? stateText(s.state) : '';
  v.state.dataset.state = typeof s.state === 'number' ? s.state : '';
  v.firmware.textContent = s.firmware ? t('firmware', s.firmware) : '';
  v.age.textContent = ageText(unit.readAt);
  v.outlets.forEach((o, i) => {
    const value = Array.isArray(s.outlets) ? s.outlets[i] : null;
    const known = value === 0 || value === 1;
    o.button.dataset.state = value === 1 ? 'closed' : value === 0 ? 'open' : 'unknown';
    o.word.textContent = known ? t(value === 1 ? 'closed' : 'open') : '–';
    // The lamp shows the outlet's state; a click switches it the other way.
    const action = value === 1 ? t('open') : t('closed');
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
    r.alarm.textContent = p.alarms ? t(alarm ? 'alarm' : 'normal') : '';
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
  const key = {sent: 'sent', request: 'sent', out: 'sent', received: 'received', reply: 'received', in: 'received',
               'not sent': 'notSent', unsent: 'notSent', ignored: 'ignored'}[dir.toLowerCase()];
  return key ? t(key) : dir;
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
    tr.append(el('td', 'time', clock(f.at !== null && f.at > 1e12 ? new Date(f.at) : f.seen)), el('td', 'dir', directionWord(f.dir)),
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
  $('venueName').textContent = page.venue ? page.venue.name || '' : '';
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
  const meta = document.querySelector('meta[name="seq-lang"]');
  const wanted = stored || fromServer || (meta && meta.content) || 'zh';
  page.lang = WORDS[wanted] ? wanted : 'zh';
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
  updateAll();
  $('langSwitch').addEventListener('click', () => {
    page.lang = page.lang === 'zh' ? 'en' : 'zh';
    try {
      localStorage.setItem('seq-panel-lang', page.lang);
    } catch (e) { /* private windows keep no storage */ }
    updateAll();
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
  chooseLanguage(typeof venue.lang === 'string' ? venue.lang : null);
  const main = $('racks');
  for (const info of venue.racks || []) {
    const rack = makeRack(info);
    page.racks.set(info.id, rack);
    main.append(rack.node);
  }
  // A venue job already running (started from another page or a script).
  if (venue.job && typeof venue.job.job === 'number' && !venue.job.finished) {
    page.job = venue.job;
  }
  updateAll();
  openStream();
  await refreshAll();
  // Ages and the "reconnected" notes move on without any event.
  setInterval(() => { for (const rack of page.racks.values()) updateRack(rack); }, 1000);
}

start();

})();
