/*
 * The page API of the Quorvel window. Injected at document start into pages
 * of our own asset scheme (quorvel://localhost) only; other pages get
 * nothing, and the window answers the bridge only for our own pages.
 *
 *   window.__QUORVEL__ = {
 *     invoke(cmd: string, args?: object | Uint8Array | ArrayBuffer): Promise<any>
 *       // object → JSON args; bytes → a bytes-payload call. Resolves with the
 *       // parsed JSON answer, or an ArrayBuffer for raw-bytes answers
 *       // (read_cached). Rejects with the rejection text as a plain string.
 *     listen(event: string, handler: (e: {event: string, payload: any}) => void): Promise<() => void>
 *       // resolves to an unlisten function
 *     fileSrc(path: string): string
 *       // URL of the local-file scheme for an absolute path ("" for an empty path)
 *     plugin(name: string, args?: object): Promise<any>
 *       // framework services allowed by the access table:
 *       // "app|version" → "1.0.0";
 *       // "dialog|open" ({directory, multiple, title, defaultPath}) → path | null
 *       //   (a list of paths with multiple);
 *       // "opener|open_url" ({url}); "opener|reveal_item_in_dir" ({path});
 *       // "window|start_dragging"; "window|toggle_maximize"
 *   }
 *
 * File drops are delivered as events through listen:
 *   "drag-enter" {paths, position: {x, y}}, "drag-over" {position},
 *   "drag-drop" {paths, position}, "drag-leave" {}.
 * When the user closes the window, "close-requested" (payload null) goes to
 * its listeners, and the window closes once the promises they return have
 * settled, unless one of them answers false: the window then stays. While
 * the answers are pending, a further close of the user within a moment
 * (about a second) of the ask is the same ask; a later one closes the window
 * at once.
 * Elements with the attribute data-drag-region drag the window (mouse down →
 * start dragging; double click → toggle maximise).
 * Links to http, https, mailto and tel addresses that target a new window,
 * or are clicked with Ctrl or Shift, open with the system's handler.
 */
(() => {
  'use strict';
  if (location.protocol !== 'quorvel:' || location.host !== 'localhost') return;
  if (window.__QUORVEL__) return;

  const BRIDGE = 'quorvel-ipc://localhost/';
  // The window's key for the messages of this page script, written in by
  // the window: frames where the script does not run have no key.
  const KEY = '@QUORVEL_BRIDGE_KEY@';
  // Calls whose request text is at most this long go to the window as a
  // message of the view, whose reply brings the whole answer at once. Longer
  // requests and raw-bytes requests go as a POST on the bridge scheme, whose
  // body the window reads in pieces without holding up its main loop, up to
  // its size limit.
  const MESSAGE_LIMIT = 1 << 20;
  // The commands whose answer is raw bytes, written in by the window from
  // its command table (names separated by commas): a message's reply carries
  // no binary data, so they are called on the bridge scheme from the start.
  const BYTES_ANSWERS = new Set('@QUORVEL_RAW_BYTES_COMMANDS@'.split(','));
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorvel;

  async function post(path, body) {
    let response;
    try {
      response = await fetch(BRIDGE + path, { method: 'POST', body, cache: 'no-store' });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (!response.ok) throw await response.text();
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
    return JSON.parse(await response.text());
  }

  // A call with a request text: the reply is the answer's JSON text, or
  // ["rejection", text].
  async function call(path, text) {
    if (!handler || text.length > MESSAGE_LIMIT) return post(path, text);
    let reply;
    try {
      reply = await handler.postMessage([KEY, path, text]);
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (typeof reply === 'string') return JSON.parse(reply);
    if (!Array.isArray(reply)) throw String(reply);
    throw reply[1];
  }

  function invoke(cmd, args) {
    const name = encodeURIComponent(String(cmd));
    if (args instanceof ArrayBuffer) return post('invoke-bytes/' + name, new Uint8Array(args.slice(0)));
    if (ArrayBuffer.isView(args)) {
      const view = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return post('invoke-bytes/' + name, view.slice());
    }
    let text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    if (BYTES_ANSWERS.has(String(cmd))) return post('invoke/' + name, text);
    return call('invoke/' + name, text);
  }

  function plugin(name, args) {
    const form = new URLSearchParams();
    for (const [key, value] of Object.entries(args || {})) {
      if (value === undefined || value === null || value === false) continue;
      form.append(key, value === true ? '1' : String(value));
    }
    return call('plugin/' + encodeURIComponent(String(name)), form.toString());
  }

  const listeners = new Map();

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    // One entry per listen call, so that the same handler can listen twice.
    const entry = { handler };
    listeners.get(name).add(entry);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  // Called by the window with the event's name and its payload's JSON text.
  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      return;
    }
    for (const { handler } of [...set]) {
      try {
        handler({ event, payload });
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  }

  // Called by the window when the user closes it; resolves once every
  // "close-requested" listener's answer has settled: false when one of them
  // answered false (the window stays), true otherwise.
  async function beforeClose() {
    const set = listeners.get('close-requested');
    if (!set || set.size === 0) return true;
    const answers = [...set].map(({ handler }) => {
      try {
        return handler({ event: 'close-requested', payload: null });
      } catch (e) {
        return null;
      }
    });
    const settled = await Promise.allSettled(answers);
    return !settled.some((s) => s.status === 'fulfilled' && s.value === false);
  }

  function fileSrc(path) {
    if (!path) return '';
    return 'quorvel-file://localhost' + String(path).split('/').map(encodeURIComponent).join('/');
  }

  Object.defineProperty(window, '__QUORVEL_EVENT__', { value: deliver });
  Object.defineProperty(window, '__QUORVEL_CLOSE__', { value: beforeClose });
  Object.defineProperty(window, '__QUORVEL__', {
    value: Object.freeze({ invoke, listen, fileSrc, plugin }),
    enumerable: true,
  });

  const ignore = () => {};

  // Drag regions: only the element that carries the attribute, not its
  // children (buttons inside a bar keep their clicks).
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-drag-region')) return;
    if (target.getAttribute('data-drag-region') === 'false') return;
    e.preventDefault();
    if (e.detail === 2) {
      plugin('window|toggle_maximize').catch(ignore);
    } else if (e.detail === 1) {
      plugin('window|start_dragging').catch(ignore);
    }
  });

  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    const link = path.find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!link) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (err) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    plugin('opener|open_url', { url: url.href }).catch(ignore);
  });
})();
