// The question before something goes off (or the whole venue on): its words
// (asked again when the language changes), what a yes does and where the
// focus goes back to.
import {$, el} from './dom.js';

let asking = null;

export function isAsking() {
  return asking !== null;
}

export function ask(on, wording, go) {
  asking = {wording, go, back: document.activeElement};
  const box = $('confirm');
  box.dataset.action = on ? 'on' : 'off';
  $('confirmOk').className = 'big ' + (on ? 'on' : 'off');
  wordConfirm();
  box.showModal();
  // Enter on a question about switching off keeps things as they are.
  (on ? $('confirmOk') : $('confirmCancel')).focus();
}

export function wordConfirm() {
  if (!asking) return;
  const w = asking.wording();
  $('confirmText').textContent = w.text;
  $('confirmOrder').replaceChildren(...w.items.map((item) => el('li', null, item)));
  $('confirmOrder').hidden = w.items.length === 0;
  $('confirmOk').textContent = w.ok;
}

export function closeConfirm(yes) {
  const a = asking;
  asking = null;
  if ($('confirm').open) $('confirm').close();
  if (a && a.back && a.back.isConnected) a.back.focus();
  if (yes && a) a.go();
}
