#pragma once
// Scripts the window places in the page before the page's own script runs.

namespace sorvik::shell {

// In the page's world: window.sorvik.invoke(name, args) and
// window.sorvik.ready(). It cannot reach the native side itself; it talks to
// the bridge world through DOM events and keeps each call's promise by id.
inline constexpr const char* kPageWorldScript = R"JS((() => {
  'use strict';
  if (window.top !== window) return;
  const pending = new Map();
  let nextId = 0;
  document.addEventListener('sorvik-bridge:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try { reply = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(reply.id);
    if (call === undefined) return;
    pending.delete(reply.id);
    if (!reply.ok) { call.reject(String(reply.error)); return; }
    try { call.resolve(JSON.parse(reply.json)); } catch (error) { call.reject(String(error)); }
  });
  const send = (text) => document.dispatchEvent(new CustomEvent('sorvik-bridge:request', { detail: text }));
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const id = ++nextId;
    let text;
    try {
      text = JSON.stringify({ id, kind: 'invoke', name: String(name), args: args === undefined ? {} : args });
    } catch {
      // Not JSON (a cycle, a BigInt): the core answers with its argument error.
      text = JSON.stringify({ id, kind: 'invoke', name: String(name), args: '' });
    }
    pending.set(id, { resolve, reject });
    send(text);
  });
  const ready = () => send(JSON.stringify({ kind: 'ready' }));
  Object.defineProperty(window, 'sorvik', {
    value: Object.freeze({ invoke, ready }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// In the isolated bridge world, the only place that can reach the native
// handler. It adds who is asking (origin, top frame) and whether the user
// has just acted (a click, a key) for the native checks, and opens external
// links with the system instead of navigating. The request event is
// dispatched synchronously from the page's call, so the activation read
// here is the one of the page's call; page code cannot change what this
// world sees of `navigator`.
inline constexpr const char* kBridgeWorldScript = R"JS((() => {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.sorvik;
  const activation = navigator.userActivation;
  const post = (message) => handler.postMessage(JSON.stringify(Object.assign(message, {
    origin: location.origin, top: window.top === window, activated: activation !== undefined && activation.isActive,
  })));
  const answer = (reply) => document.dispatchEvent(
    new CustomEvent('sorvik-bridge:reply', { detail: JSON.stringify(reply) }));
  document.addEventListener('sorvik-bridge:request', (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try { request = JSON.parse(event.detail); } catch { return; }
    if (request === null || typeof request !== 'object') return;
    if (request.kind !== 'invoke' && request.kind !== 'ready') return;
    const id = request.id;
    const settle = (reply) => { if (id !== undefined) answer(Object.assign({ id }, reply)); };
    post({ kind: request.kind, name: request.name, args: request.args }).then(
      (json) => settle({ ok: true, json: String(json) }),
      (error) => settle({ ok: false, error: error && error.message !== undefined ? String(error.message) : String(error) }));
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
    post({ kind: 'open_link', url: url.href }).catch(() => {});
  });
})();)JS";

}  // namespace sorvik::shell
