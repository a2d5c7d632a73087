// The keyboard layout the selected stick types with. It is read once per
// port, right after that port's first list, and kept until the port goes
// or a load from it fails (another stick may sit there next). The settings
// dialog reports what it reads and changes. Until it is known, nothing is
// warned about; a stick that does not answer is no error.
import { invoke, onPortChange, shownPort } from './frame.js';

// port → layout id; a port asked but without an answer maps to null.
const known = new Map();
// Ports whose question is under way, so that a quick second load does not ask again.
const asking = new Set();
const listeners = [];

function announce() {
  for (const listener of listeners) listener();
}

// The layout id of the stick at `port`, or null while it is not known.
export function layoutOf(port) {
  return known.get(port) ?? null;
}

// The selected stick's.
export function stickLayout() {
  return layoutOf(shownPort());
}

export function onStickLayoutChange(listener) {
  listeners.push(listener);
}

export function rememberStickLayout(port, layout) {
  if (!port) return;
  known.set(port, typeof layout === 'string' ? layout : null);
  if (port === shownPort()) announce();
}

export function forgetStickLayout(port) {
  if (!known.delete(port)) return;
  if (port === shownPort()) announce();
}

// After a successful list of `port`: asks the stick for its configuration
// the first time only.
export async function readStickLayoutOnce(port) {
  if (!port || known.has(port) || asking.has(port)) return;
  asking.add(port);
  let layout = null;
  try {
    layout = (await invoke('get_stick_config', { port }))?.layout ?? null;
  } catch {
    // An older firmware without the configuration query: no warnings.
  } finally {
    asking.delete(port);
  }
  rememberStickLayout(port, layout);
}

export function startStickLayout() {
  // Another port shows another stick's layout (or none yet).
  onPortChange(() => announce());
}
