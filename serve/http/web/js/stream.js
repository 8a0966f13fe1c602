// The live stream (GET /api/events, server-sent events in the page's
// language): its state under the venue's name, and a new connection after
// one is lost. What was missed while it was down is read again by whoever
// opened it (onBack).
import {$} from './dom.js';
import {page} from './state.js';
import {language, t} from './words.js';

let stream = null;
let missed = false;
let handlers = {onEvent: () => {}, onBack: () => {}};

// handlers: onEvent(event) for each event, onBack() once it opens again after a gap.
export function openStream(given) {
  handlers = given;
  connect();
}

function connect() {
  if (!window.EventSource) return;
  stream = new EventSource('/api/events?lang=' + language());
  stream.onopen = () => {
    const wasDown = page.stream !== 'open';
    page.stream = 'open';
    updateStream();
    // Events missed while the stream was down: read every rack again.
    if (wasDown && missed) handlers.onBack();
    missed = false;
  };
  stream.onerror = () => {
    page.stream = stream.readyState === EventSource.CLOSED ? 'lost' : 'connecting';
    missed = true;
    updateStream();
    if (stream.readyState === EventSource.CLOSED) {
      const closed = stream;
      setTimeout(() => { if (stream === closed) connect(); }, 2000);
    }
  };
  stream.onmessage = (m) => handlers.onEvent(JSON.parse(m.data));
}

// The stream again in the page's language now; false when none is open.
export function reopenStream() {
  if (!stream) return false;
  // Frames that pass while the stream opens again are read with the racks once it is open.
  stream.close();
  page.stream = 'connecting';
  missed = true;
  connect();
  return true;
}

export function updateStream() {
  const s = $('stream');
  s.dataset.state = page.stream;
  s.textContent = t({open: 'streamOpen', connecting: 'streamConnecting', lost: 'streamLost'}[page.stream]);
}
