// Times and ages as the page shows them.
import {t} from './words.js';

const pad = (n, w = 2) => String(n).padStart(w, '0');

export function dayAndTime(ms, seconds) {
  const d = new Date(ms);
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes()) +
         (seconds ? ':' + pad(d.getSeconds()) : '');
}

// A frame's time to the millisecond.
export function clock(date) {
  return pad(date.getHours()) + ':' + pad(date.getMinutes()) + ':' + pad(date.getSeconds()) + '.' +
         pad(date.getMilliseconds(), 3);
}

export function durationText(since) {
  const s = Math.max(0, Math.floor((Date.now() - since) / 1000));
  if (s < 120) return t('seconds', s);
  if (s < 7200) return t('minutes', Math.floor(s / 60));
  return t('hours', Math.floor(s / 3600));
}

export function ageText(readAt) {
  if (readAt === null) return t('notRead');
  if (Date.now() - readAt < 2000) return t('ageNow');
  return t('ago', durationText(readAt));
}
