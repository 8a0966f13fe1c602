// The page's elements: found by id, made new, the notice under the header,
// and a button kept busy while its work runs. Texts that come from the venue
// file or from a unit are only ever set as textContent: a rack may be named
// anything.
import {redrawAll} from './state.js';

export const $ = (id) => document.getElementById(id);

export function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function showNotice(text, kind) {
  const n = $('notice');
  n.hidden = !text;
  n.textContent = text || '';
  n.dataset.kind = kind || '';
}

// The button stays pressed while its work runs; the page is drawn again after.
export async function busy(button, work) {
  if (button.disabled) return;
  button.disabled = true;
  button.classList.add('busy');
  try {
    await work();
  } finally {
    button.classList.remove('busy');
    button.disabled = false;
    redrawAll();
  }
}
