// The rack cards: a korvel rack's units and their outlet lamps, a power
// sequencer's currents, outlets and chart, the rack's traffic; what a rack
// says (GET /api/racks/ID and the stream's rack events) and what the
// operator does with it. How many outlets, slots and frames a rack has is
// its own JSON's outlet_count, slot_count and traffic_kept.
import {api} from './api.js';
import {buildChart, updateChart} from './chart.js';
import {ask} from './confirm.js';
import {$, busy, el} from './dom.js';
import {ageText, clock, durationText} from './format.js';
import {givenNames, outletName} from './names.js';
import {may, page} from './state.js';
import {codeWord, language, t, words} from './words.js';

// How long a rack whose line came back says so.
const BACK_NOTICE_MS = 8000;

function run(rack, args) {
  return api('POST', '/api/racks/' + encodeURIComponent(rack.id) + '/run', {args: args.map(String)});
}

// ---- building ----------------------------------------------------------------

export function makeRack(info) {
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
  for (let k = 1; k <= rack.info.outlet_count; ++k) {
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

function buildPower(rack) {
  const box = el('section', 'currents');
  const title = el('h3', 'currents-title');
  const rows = [];
  const list = el('div', 'slots');
  for (let k = 1; k <= rack.info.slot_count; ++k) {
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
  for (let k = 1; k <= rack.info.outlet_count; ++k) {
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
  rack.traffic = d.traffic.slice(-rack.info.traffic_kept).map(trafficRow);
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

export async function refreshRack(rack) {
  const lang = language();
  try {
    const detail = await api('GET', '/api/racks/' + encodeURIComponent(rack.id) + '?lang=' + lang);
    // Frames worded in a language the page has since left are read again.
    if (lang === language()) takeRackDetail(rack, detail);
  } catch (e) {
    if (e.status !== 401) showRackMessage(rack, e.message);
  }
}

export async function refreshAll() {
  await Promise.all([...page.racks.values()].map(refreshRack));
}

// An event of the stream about a rack: its link, a unit, the sequencer's readings, a frame.
export function takeRackEvent(e) {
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
      if (rack.traffic.length > rack.info.traffic_kept) rack.traffic.splice(0, rack.traffic.length - rack.info.traffic_kept);
      rack.trafficDirty = true;
      updateTraffic(rack);
      break;
  }
}

// ---- what the operator does ------------------------------------------------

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
    items: Array.from({length: rack.info.outlet_count}, (_, i) => outletName(rack, 0, i + 1)),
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

// ---- drawing ---------------------------------------------------------------

function linkWord(link) {
  return words() ? words().links[link] : '';
}

export function updateRack(rack) {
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
  v.actions.hidden = !may('switch');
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
  const switches = may('switch');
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
    // Who may not switch sees the lamp and cannot click it.
    const tip = t('nameAction', outletName(rack, unit.address, i + 1), switches ? outletWord(value === 1 ? 0 : 1) : o.word.textContent);
    o.button.title = tip;
    o.button.setAttribute('aria-label', tip);
    o.button.disabled = !switches;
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
  pv.control.hidden = !may('switch');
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
