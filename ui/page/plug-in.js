// A stick plugged in while the window is open. The core tells when serial
// ports came or went and which new ones may be the stick; the port list is
// renewed, such a port is selected and asked for its status until it is
// ready (unlocked, in APP mode), and then its accounts are loaded. The
// asking is bounded and never opens the error dialog: a stick that is still
// locked is not a failure.
import { probeDelay, stickReady } from '../port-list.js';
import { byId, textWith } from './dom.js';
import { editHoldsChanges } from './form.js';
import { invoke, onPortChange, refreshPorts, runActive, selectPort, setStatus } from './frame.js';
import { loadAccounts } from './list.js';
import { forgetStickLayout } from './stick-layout.js';

// Dialogs whose values or question belong to the stick now selected.
const STICK_DIALOGS = ['settings-dialog', 'confirm-dialog', 'import-preview-dialog', 'flash-confirm-dialog'];

// Switching to the new port now would take something from under the user:
// an edit not saved yet, or a dialog about the stick selected.
function busyWithStick() {
  return editHoldsChanges() || STICK_DIALOGS.some((id) => byId(id).open);
}

// The port being asked, while there is one: { port, started, attempt, timer }.
let probe = null;

function stopProbe() {
  if (probe !== null) clearTimeout(probe.timer);
  probe = null;
}

function schedule(current) {
  const delay = probeDelay(current.attempt, Date.now() - current.started);
  if (delay === null) {
    probe = null;
    setStatus(textWith('statusStickNoAnswer', { port: current.port }));
    return;
  }
  current.attempt += 1;
  current.timer = setTimeout(() => ask(current), delay);
}

async function ask(current) {
  if (probe !== current) return;
  // A backup, restore, import or flash holds the stick: ask later.
  if (runActive()) {
    schedule(current);
    return;
  }
  let status = null;
  let answered = false;
  try {
    status = await invoke('get_stick_status', { port: current.port });
    answered = true;
  } catch {
    // Not there yet, not in APP mode, or still locked: asked again.
  }
  if (probe !== current) return;
  if (stickReady(status)) {
    probe = null;
    await loadAccounts({ ready: true });
    return;
  }
  const { port } = current;
  setStatus(answered ? textWith('statusStickAnswered', { port, status: String(status) })
    : textWith('statusStickWaiting', { port }));
  schedule(current);
}

function startProbe(port) {
  stopProbe();
  probe = { port, started: Date.now(), attempt: 0, timer: null };
  setStatus(textWith('statusStickFound', { port }));
  schedule(probe);
}

async function portsChanged(candidates) {
  // A port plugged in anew may lead to another stick.
  for (const name of candidates) forgetStickLayout(name);
  const listed = await refreshPorts({ quiet: true });
  if (listed === null || runActive()) return;
  const port = candidates.find((name) => listed.includes(name));
  if (port === undefined) return;
  if (busyWithStick()) {
    setStatus(textWith('statusStickFoundBusy', { port }));
    return;
  }
  if (!selectPort(port)) return;
  startProbe(port);
}

export function startPlugIn() {
  if (typeof window.sorvik.onPortsChanged !== 'function') return;
  window.sorvik.onPortsChanged((candidates) => portsChanged([...candidates]));
  // The user's own choice or load ends the asking.
  onPortChange((port) => {
    if (probe !== null && probe.port !== port) stopProbe();
  });
  byId('load-accounts-btn').addEventListener('click', stopProbe);
}
