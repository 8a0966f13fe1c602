// The chart of a power rack's currents: each slot's readings over the last
// hour, day or week (GET /api/racks/ID/history), with its threshold.
import {api} from './api.js';
import {el} from './dom.js';
import {dayAndTime} from './format.js';
import {outletName} from './names.js';
import {t} from './words.js';

// The chart's ranges: the catalogue's word, the span, how often an open chart is read again.
const RANGES = [
  {word: 'lastHour', span: 3600e3, every: 30e3},
  {word: 'lastDay', span: 86400e3, every: 300e3},
  {word: 'lastWeek', span: 7 * 86400e3, every: 1800e3},
];

const CHART_W = 300;
const CHART_H = 80;
const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  return e;
}

export function buildChart(rack) {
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
  for (let k = 1; k <= rack.info.slot_count; ++k) {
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
export function keepChartCurrent(rack) {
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

export function updateChart(rack) {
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
