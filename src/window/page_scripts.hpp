#pragma once
// Scripts the window places in the page before the page's own script runs.
//
// The page's world and the isolated bridge world share only the DOM. At
// document start, before any page script exists, the two scripts meet
// once through a "hello" event on the document and from then on talk
// through a detached element that only they hold: page scripts can neither
// listen to the requests and replies (passwords travel in both) nor forge
// a reply. Whichever world runs first waits for the other's hello.

#include <string>
#include <string_view>

namespace sorvik::shell {

// Shared by both worlds: the one-time meeting. `mine` is offered; the first
// element offered by the other world, or its welcome of ours, becomes the
// channel. The event helpers are taken before any page script runs.
inline constexpr std::string_view kChannelPrelude = R"JS(
  const call = Function.prototype.call;
  const dispatch = call.bind(EventTarget.prototype.dispatchEvent);
  const listen = call.bind(EventTarget.prototype.addEventListener);
  const unlisten = call.bind(EventTarget.prototype.removeEventListener);
  const detailOf = call.bind(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
  const dataOf = call.bind(Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get);
  const eventIdOf = call.bind(Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'lastEventId').get);
  const relatedOf = call.bind(Object.getOwnPropertyDescriptor(MouseEvent.prototype, 'relatedTarget').get);
  const NodeType = Node, EventType = Event, CustomEventType = CustomEvent, MouseEventType = MouseEvent;
  const MessageEventType = MessageEvent;
  const openChannel = (onOpen) => {
    const mine = document.createElement('span');
    let open = false;
    const adopt = (node) => {
      if (open) return;
      open = true;
      unlisten(document, 'sorvik-bridge:hello', onHello, true);
      onOpen(node);
    };
    const onHello = (event) => {
      const node = relatedOf(event);
      if (node === mine || !(node instanceof NodeType) || open) return;
      adopt(node);
      dispatch(node, new EventType('sorvik-bridge:welcome'));
    };
    listen(mine, 'sorvik-bridge:welcome', () => adopt(mine));
    listen(document, 'sorvik-bridge:hello', onHello, true);
    dispatch(document, new MouseEventType('sorvik-bridge:hello', { relatedTarget: mine }));
  };
)JS";

// In the page's world: window.sorvik.invoke(name, args, options),
// window.sorvik.ready() and window.sorvik.onPortsChanged(listener). It cannot reach the native side itself; it hands
// each call to the bridge world and keeps its promise by id. A request
// carries the arguments' JSON as its data and "[id,name]" beside it, so the
// bridge world reads the name without parsing, joining or cutting (and so
// copying) a password. The options: withId (a refusal is {message, id}
// instead of the bare message; id is the catalogue's key or null),
// onProgress (hears {phase, done, total} of this call only) and signal (an
// AbortSignal that asks the core to stop the run; the call still settles
// with the core's answer).
inline constexpr std::string_view kPageWorldBody = R"JS(
  const stringify = JSON.stringify, parse = JSON.parse, PromiseType = Promise, StringType = String;
  const freeze = Object.freeze, AbortSignalType = AbortSignal;
  const abortedOf = call.bind(Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted').get);
  const pending = Object.create(null);
  let nextId = 0;
  let channel = null;
  // Serial ports came or went; the listeners get the names worth a STATUS
  // probe (they may be the stick) and list the ports themselves.
  const portListeners = [];
  const onPortsChanged = (listener) => {
    if (typeof listener === 'function') portListeners.push(listener);
  };
  const portsChanged = (event) => {
    const text = detailOf(event);
    if (typeof text !== 'string') return;
    let probe;
    try { probe = parse(text); } catch { return; }
    if (!Array.isArray(probe)) return;
    const names = freeze(probe.filter((name) => typeof name === 'string'));
    for (const listener of portListeners) {
      try { listener(names); } catch { /* one listener's fault must not stop the others */ }
    }
  };
  openChannel((node) => {
    channel = node;
    listen(channel, 'sorvik-bridge:ports', portsChanged);
    listen(channel, 'sorvik-bridge:reply', (event) => {
      const text = detailOf(event);
      if (typeof text !== 'string') return;
      let reply;
      try { reply = parse(text); } catch { return; }
      if (reply === null || typeof reply !== 'object') return;
      const id = reply.id;
      const waiting = pending[id];
      if (waiting === undefined) return;
      delete pending[id];
      if (reply.ok === true) {
        waiting.resolve(reply.result);
        return;
      }
      const message = StringType(reply.error);
      waiting.reject(waiting.withId ? freeze({ message, id: typeof reply.code === 'string' ? reply.code : null })
        : message);
    });
    listen(channel, 'sorvik-bridge:progress', (event) => {
      const text = detailOf(event);
      if (typeof text !== 'string') return;
      let step;
      try { step = parse(text); } catch { return; }
      const waiting = step !== null && typeof step === 'object' ? pending[step.id] : undefined;
      if (waiting === undefined || waiting.onProgress === null) return;
      try {
        waiting.onProgress(freeze({ phase: StringType(step.phase), done: +step.done, total: +step.total }));
      } catch {
        // A listener's fault must not end the channel.
      }
    });
  });
  const send = (type, text) => dispatch(channel, new CustomEventType(type, { detail: text }));
  const invoke = (name, args, options) => new PromiseType((resolve, reject) => {
    const opts = options !== null && typeof options === 'object' ? options : {};
    const withId = opts.withId === true;
    if (channel === null) {
      // Before the channel opens the core cannot answer; the page's own
      // language still can.
      const message = StringType(document.documentElement.lang).startsWith('de')
        ? 'Die Verbindung zum Programm fehlt.' : 'The connection to the program is missing.';
      reject(withId ? freeze({ message, id: null }) : message);
      return;
    }
    const id = ++nextId;
    let body;
    try {
      // A function reads as no arguments; not JSON at all (a cycle, a
      // BigInt) is answered by the core with its argument error.
      body = stringify(args === undefined ? {} : args);
      if (body === undefined) body = 'null';
    } catch {
      body = '""';
    }
    pending[id] = { resolve, reject, withId, onProgress: typeof opts.onProgress === 'function' ? opts.onProgress : null };
    dispatch(channel, new MessageEventType('sorvik-bridge:request', {
      data: body, lastEventId: stringify([id, StringType(name)]),
    }));
    const signal = opts.signal instanceof AbortSignalType ? opts.signal : null;
    if (signal !== null) {
      const stop = () => { if (pending[id] !== undefined) send('sorvik-bridge:cancel', StringType(id)); };
      if (abortedOf(signal)) stop();
      else listen(signal, 'abort', stop, { once: true });
    }
  });
  const ready = () => { if (channel !== null) send('sorvik-bridge:ready', ''); };
  Object.defineProperty(window, 'sorvik', {
    value: Object.freeze({ invoke, ready, onPortsChanged }), writable: false, configurable: false, enumerable: false,
  });
)JS";

// In the isolated bridge world, the only place that can reach the native
// handler. It adds who is asking (origin, top frame) and the user's latest
// action for the native checks, and opens external links with the system
// instead of navigating. Each trusted click or key press counts one
// action; a call made while the browser still counts the user as active
// carries the number of the latest one, and the window lets each number
// open one address or start one update check. The request event is
// dispatched synchronously from the page's call, so the activation read
// here is the one of the page's call; page code cannot change what this
// world sees of `navigator` or forge a trusted event. A message is
// [meta JSON, arguments JSON]; a success comes back as the whole reply
// for the page, which this world passes on untouched.
inline constexpr std::string_view kBridgeWorldBody = R"JS(
  const handler = window.webkit.messageHandlers.sorvik;
  const userActivation = navigator.userActivation;
  let actions = 0;
  for (const type of ['click', 'keydown']) {
    window.addEventListener(type, (event) => { if (event.isTrusted) actions += 1; }, true);
  }
  const post = (meta, body) => handler.postMessage([JSON.stringify(Object.assign(meta, {
    origin: location.origin, top: window.top === window, lang: document.documentElement.lang,
    activation: userActivation !== undefined && userActivation.isActive ? actions : 0,
  })), body]);
  let progressTo = null;
  let portsTo = null;
  // The window calls these in this world only; the page's world cannot.
  globalThis.sorvikProgress = (id, phase, done, total) => {
    if (progressTo !== null) progressTo(JSON.stringify({ id, phase, done, total }));
  };
  globalThis.sorvikPorts = (probe) => {
    if (portsTo !== null) portsTo(JSON.stringify(probe));
  };
  openChannel((channel) => {
    const answer = (text) => dispatch(channel, new CustomEventType('sorvik-bridge:reply', { detail: text }));
    progressTo = (text) => dispatch(channel, new CustomEventType('sorvik-bridge:progress', { detail: text }));
    portsTo = (text) => dispatch(channel, new CustomEventType('sorvik-bridge:ports', { detail: text }));
    listen(channel, 'sorvik-bridge:cancel', (event) => {
      const id = Number(detailOf(event));
      if (Number.isSafeInteger(id)) post({ kind: 'cancel', id }, '').catch(() => {});
    });
    listen(channel, 'sorvik-bridge:request', (event) => {
      const body = dataOf(event);
      if (typeof body !== 'string') return;
      let head;
      try { head = JSON.parse(eventIdOf(event)); } catch { return; }
      if (!Array.isArray(head) || head.length !== 2 || !Number.isSafeInteger(head[0])) return;
      const [id, name] = head;
      post({ kind: 'invoke', id, name }, body).then(
        (reply) => answer(String(reply)),
        (error) => answer(JSON.stringify({
          id, ok: false, error: error && error.message !== undefined ? String(error.message) : String(error),
        })));
    });
    listen(channel, 'sorvik-bridge:ready', () => { post({ kind: 'ready' }, '').catch(() => {}); });
  });
  const external = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (link === null) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch { return; }
    if (!external.includes(url.protocol)) return;
    event.preventDefault();
    post({ kind: 'open_link', url: url.href }, '').catch(() => {});
  });
)JS";

// A world's whole script: top frame only, the meeting, then its body.
inline std::string world_script(std::string_view body) {
  std::string script = "(() => {\n  'use strict';\n  if (window.top !== window) return;\n";
  script += kChannelPrelude;
  script += body;
  script += "})();";
  return script;
}

}  // namespace sorvik::shell
