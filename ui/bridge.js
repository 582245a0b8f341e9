// The pages' way to the agent: window.mirtelShell.invoke(name, args),
// window.mirtelShell.listen(event, fn) and window.mirtelShell.onRefused(fn).
//
// The window opens its page at "<page>#<token>". The token is kept for the tab in
// sessionStorage and taken out of the visible address at once. Every call sends it
// in the X-Mirtel-Token header; the event stream, which cannot carry headers, sends
// it as ?t=.
(function () {
  'use strict';

  const STORAGE_KEY = 'mirtel-token';
  const TOKEN_FORM = /^[0-9a-f]{64}$/;

  function readToken() {
    const fragment = window.location.hash.slice(1);
    if (TOKEN_FORM.test(fragment)) {
      try {
        window.sessionStorage.setItem(STORAGE_KEY, fragment);
      } catch {
        // Storage refused: the token lives for this document only.
      }
      window.history.replaceState(null, '', window.location.pathname + window.location.search);
      return fragment;
    }
    try {
      return window.sessionStorage.getItem(STORAGE_KEY) || '';
    } catch {
      return '';
    }
  }

  const token = readToken();

  // A plain 403 is the bridge refusing this page's token: the agent opened the page
  // anew (or started again) and will never answer this copy. Told once.
  let refused = false;
  const refusedListeners = [];
  function markRefused() {
    if (refused) return;
    refused = true;
    refusedListeners.splice(0).forEach((fn) => fn());
  }
  // Calls fn once the agent has refused this page's token (at once if it has).
  function onRefused(fn) {
    if (refused) fn();
    else refusedListeners.push(fn);
  }

  // Resolves with the command's result; rejects with its sentence.
  async function invoke(name, args) {
    let response;
    try {
      response = await fetch('/invoke/' + encodeURIComponent(name), {
        method: 'POST',
        cache: 'no-store',
        headers: {'Content-Type': 'application/json', 'X-Mirtel-Token': token},
        body: JSON.stringify(args === undefined ? {} : args),
      });
    } catch {
      throw 'Không liên lạc được với Mirtel.';
    }
    let answer = null;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    if (answer && typeof answer.err === 'string') throw answer.err;
    if (response.status === 403) markRefused();
    throw 'Mirtel từ chối lệnh ' + name + ' (HTTP ' + response.status + ').';
  }

  let source = null;

  // Calls fn with the event's payload (null when it has none) each time the agent
  // sends it; returns a function that stops listening.
  function listen(event, fn) {
    if (source === null) {
      source = new EventSource('/events?t=' + encodeURIComponent(token));
      source.addEventListener('error', () => {
        if (source.readyState === EventSource.CLOSED) probeStream();
      });
    }
    const handler = function (message) {
      let payload = null;
      try {
        payload = JSON.parse(message.data);
      } catch {
        payload = message.data;
      }
      fn(payload);
    };
    source.addEventListener(event, handler);
    return function () {
      source.removeEventListener(event, handler);
    };
  }

  // The stream gives up for good only when the bridge answered it with an error,
  // which it does not name: one more look tells a refused token from the rest.
  async function probeStream() {
    const stop = new AbortController();
    try {
      const response = await fetch('/events?t=' + encodeURIComponent(token), {
        cache: 'no-store',
        signal: stop.signal,
      });
      if (response.status === 403) markRefused();
    } catch {
      // Not reached: nothing to tell.
    }
    stop.abort();
  }

  // A press on an element marked data-drag-region (outside its controls) drags the
  // window; only the AI popup's token may ask for it.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-drag-region]')) return;
    if (e.target.closest('button, input, textarea, select, a, [data-no-drag]')) return;
    fetch('/window/drag', {
      method: 'POST',
      cache: 'no-store',
      headers: {'X-Mirtel-Token': token},
    }).catch(function () {});
  });

  window.mirtelShell = Object.freeze({invoke: invoke, listen: listen, onRefused: onRefused});
})();
