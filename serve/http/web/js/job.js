// The venue job: every rack on in the venue's order (off in reverse), one
// at a time; its progress from the stream and from GET /api/jobs/N.
import {api} from './api.js';
import {ask} from './confirm.js';
import {$, el, showNotice} from './dom.js';
import {page} from './state.js';
import {t} from './words.js';

export function askVenue(on) {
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

export function takeJobEvent(e) {
  if (!page.job || page.job.finished) {
    // A job someone else started: follow it too.
    page.job = {job: e.job, action: e.action, done: [], now: null, failed: [], finished: false};
  }
  takeJob(e);
}

export function updateJob() {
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
