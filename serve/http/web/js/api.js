// The server: JSON requests and their failures, and the sign-in that trades
// a token for a session cookie.
import {$, showNotice} from './dom.js';
import {t} from './words.js';

export class ApiError extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

export async function api(method, path, body) {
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

// The token pasted is traded for a session cookie; the token itself is kept nowhere.
export async function signIn(event) {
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

export async function signOut() {
  try {
    await api('DELETE', '/api/session');
  } catch (e) { /* signed out either way once the page is left */ }
  location.replace('/');
}
