// Every word of the page comes from the server (GET /api/words), from the
// same catalogues as the windows'; frames' meanings come worded in the
// page's language. Both languages are kept: a switch shows the other at once.

export const LANGUAGES = ['zh', 'en'];

const catalogues = {};  // GET /api/words of each language, by language
let lang = 'zh';

export function language() {
  return lang;
}

export function setLanguage(wanted) {
  lang = wanted;
}

export function takeWords(of, list) {
  catalogues[of] = list;
}

// The stored choice, else the server's, else Chinese.
export function chooseLanguage(fromServer) {
  let stored = null;
  try {
    stored = localStorage.getItem('seq-panel-lang');
  } catch (e) {
    stored = null;
  }
  const wanted = stored || fromServer || 'zh';
  lang = LANGUAGES.includes(wanted) ? wanted : 'zh';
}

// A catalogue's text with its arguments in place of %1, %2, ...
export function fill(text, args) {
  return text.replace(/%(\d)/g, (m, i) => String(args[Number(i) - 1]));
}

// The words of the page's language; null until they have come.
export function words() {
  return catalogues[lang] || null;
}

export function t(key, ...args) {
  const text = words() ? words().page[key] : undefined;
  return typeof text === 'string' ? fill(text, args) : key;
}

// A state code in words: the codec's names by code, else the words for a code it does not know.
export function codeWord(names, code) {
  return code >= 0 && code < names.known.length ? names.known[code] : fill(names.unknown, [code]);
}

// A log code or role in words; a code the catalogue does not know as it is.
export function codeText(table, code) {
  const list = words() ? words()[table] : null;
  return list && typeof list[code] === 'string' ? list[code] : code;
}

export function roleWord(role) {
  return codeText('roles', role);
}
