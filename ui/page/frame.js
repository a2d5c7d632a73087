// The frame around the panels: the one way out to the core, the status
// line, the error, confirm and progress dialogs, the port selection, the
// info dialog and the language switch. Panels import this module, never
// the other way round; what the frame needs of a panel (reload the list,
// redraw after a language switch) the panel registers at start-up.
import { coreError, isCancelled, isStopped } from '../core-error.js';
import { displayText } from '../display-text.js';
import { setLanguage, t } from '../i18n.js';
import { orderedPorts, portOptionText, preferredPort } from '../port-list.js';
import { latestPerFrame, progressView } from '../progress-view.js';
import { appVersionString } from '../version.js';
import { answeringDialog, byId, nodesOf, textOf, whileBusy } from './dom.js';
import { onKeysIn, onShortcut } from './keys.js';

// The one call into the core. A refusal arrives as a CoreError: the text to
// show and the catalogue key of the core's message, if it has one.
// `options` may carry onProgress and signal (see underProgress).
export function invoke(name, args = {}, options = {}) {
  return window.sorvik.invoke(name, args, { ...options, withId: true }).catch((reason) => {
    throw coreError(reason);
  });
}

// The core quotes names in some messages (a failed edit names the account
// it could not put back); their direction controls are shown, not obeyed.
export function messageOf(error) {
  return displayText(typeof error === 'string' ? error : String(error?.message ?? error));
}

const frame = {
  portSelect: byId('port-select'),
  refreshButton: byId('refresh-ports-btn'),
  langButtons: document.querySelectorAll('.lang-btn'),
  infoButton: byId('info-btn'),
  status: byId('status-msg'),
  errorDialog: byId('error-dialog'),
  errorText: byId('error-text'),
  errorOk: byId('error-ok-btn'),
  confirmDialog: byId('confirm-dialog'),
  confirmText: byId('confirm-text'),
  confirmOk: byId('confirm-ok-btn'),
  confirmCancel: byId('confirm-cancel-btn'),
  infoDialog: byId('info-dialog'),
  infoUrl: byId('info-url'),
  infoVersion: byId('info-version'),
  infoClose: byId('info-close-btn'),
};

const progress = {
  dialog: byId('progress-dialog'),
  title: byId('progress-title'),
  text: byId('progress-text'),
  waiting: byId('progress-waiting'),
  counted: byId('progress-counted'),
  count: byId('progress-count'),
  phase: byId('progress-phase'),
  stopping: byId('progress-stopping'),
  buttons: byId('progress-buttons'),
  stop: byId('progress-stop-btn'),
};

// The long run under the progress dialog, while there is one.
let run = null;
// Registered by the panels at start-up.
let listLoader = async () => false;
const languageListeners = [];
const portListeners = [];
// The port the selector showed when its listeners last heard of it.
let announcedPort = '';

export function setListLoader(load) {
  listLoader = load;
}

// Loads the stick's list afresh; true when it was shown. A quiet load
// after an action leaves the action's outcome in the status line and
// speaks only when it fails.
export function reloadList({ quiet = false } = {}) {
  return listLoader({ quiet });
}

export function onLanguageChange(listener) {
  languageListeners.push(listener);
}

// Hears the selected port change, by the user or by a refresh; gets the new
// port's name ('' when none is selected).
export function onPortChange(listener) {
  portListeners.push(listener);
}

// Asked before the user's own choice of another port takes effect: false
// keeps the port shown. The form registers it, for an edit not saved yet.
let mayLeavePort = async () => true;

export function setPortLeaveCheck(check) {
  mayLeavePort = check;
}

function announcePort() {
  const port = frame.portSelect.value;
  if (port === announcedPort) return;
  announcedPort = port;
  for (const listener of portListeners) listener(port);
}

// --- Status line and dialogs ---------------------------------------------------

// An error also opens the error dialog, unless `modal` is false: a mistake
// in a field is shown at that field, and a dialog to click away would only
// stand between the user and mending it.
export function setStatus(message, isError = false, { modal = true } = {}) {
  frame.status.replaceChildren(...nodesOf(message));
  frame.status.classList.toggle('error', isError);
  if (isError && modal) showError(message);
}

// Errors that arrive while the dialog is open are added to it, so a burst
// of failures is one dialog to read, not a stack to click away.
function showError(message) {
  if (frame.errorDialog.open) {
    if (!frame.errorText.textContent.includes(textOf(message))) frame.errorText.append('\n\n', ...nodesOf(message));
    return;
  }
  frame.errorText.replaceChildren(...nodesOf(message));
  frame.errorDialog.showModal();
}

const confirmAnswers = answeringDialog(frame.confirmDialog, false);

// The buttons' labels are the caller's to choose; the label goes into
// data-i18n too, so a language switch relabels the question shown.
function labelButton(button, key) {
  button.dataset.i18n = key;
  button.textContent = t(key);
}

export function askConfirm(message, { yes = 'btnConfirmYes', no = 'btnCancel' } = {}) {
  return confirmAnswers.ask(() => {
    frame.confirmText.replaceChildren(...nodesOf(message));
    labelButton(frame.confirmOk, yes);
    labelButton(frame.confirmCancel, no);
  });
}

// Work the user would lose: true to discard it, false (Escape too) to keep
// editing.
export function askDiscardChanges(questionKey) {
  return askConfirm(t(questionKey), { yes: 'btnDiscardChanges', no: 'btnKeepEditing' });
}

// --- Progress dialog -------------------------------------------------------------

// Until the first count arrives, the bar only shows that something happens.
function showProgressView(view) {
  const counted = view.bar !== null;
  progress.waiting.hidden = counted;
  progress.counted.hidden = !counted;
  if (counted) {
    progress.counted.max = view.bar.max;
    progress.counted.value = view.bar.value;
  }
  progress.count.textContent = view.count ? t(view.count.key, view.count.params) : '';
  progress.count.hidden = view.count === null;
  progress.phase.textContent = view.phaseKey ? t(view.phaseKey) : '';
  progress.phase.hidden = view.phaseKey === null;
}

function showProgress(titleKey, textKey, stoppable) {
  progress.title.textContent = t(titleKey);
  progress.text.textContent = t(textKey);
  showProgressView({ bar: null, count: null, phaseKey: null });
  progress.buttons.hidden = !stoppable;
  progress.stop.hidden = !stoppable;
  progress.stop.disabled = false;
  progress.stopping.hidden = true;
  if (!progress.dialog.open) progress.dialog.showModal();
  // The dialog itself, not the Stop button: an Enter pressed out of habit
  // must not end the run.
  progress.dialog.focus();
}

function hideProgress() {
  if (progress.dialog.open) progress.dialog.close();
}

// The core stops between two accounts or lines; the run then settles with
// what was done so far. Asked once: the button stays disabled until then.
function requestStop() {
  if (run === null || !run.stoppable || run.controller.signal.aborted) return;
  if (document.activeElement === progress.stop) progress.dialog.focus();
  progress.stop.disabled = true;
  progress.stopping.hidden = false;
  run.controller.abort();
}

// A long command under the progress dialog. `command` gets the call options
// { onProgress, signal } to hand to invoke; a stoppable run shows the Stop
// button. The dialog closes as soon as the command settles, whichever way,
// and before the outcome is reported, so that an error dialog or a reload
// never waits behind it. Gives { value } or { error } (a CoreError).
export async function underProgress(titleKey, textKey, command, { stoppable = false } = {}) {
  const controller = new AbortController();
  const updates = latestPerFrame(showProgressView, (callback) => requestAnimationFrame(callback));
  run = { controller, stoppable };
  showProgress(titleKey, textKey, stoppable);
  const onProgress = (event) => {
    const view = progressView(event);
    if (view !== null) updates.push(view);
  };
  try {
    return { value: await command({ onProgress, signal: controller.signal }) };
  } catch (error) {
    return { error: coreError(error) };
  } finally {
    updates.cancel();
    run = null;
    hideProgress();
  }
}

// How a long run that did not finish is told. A closed file dialog is a
// change of mind: nothing was done, so nothing is told, and the line that
// said the run was starting goes. A run the user stopped is an outcome for
// the status line, not an error; after a run that wrote to the stick the
// list is loaded afresh, quietly, and a load that fails keeps its error in
// view instead.
export async function reportUnfinishedRun(error, { wrote }) {
  if (isCancelled(error)) {
    setStatus('');
    return;
  }
  if (!isStopped(error)) {
    setStatus(error.message, true);
    return;
  }
  if (wrote && !(await reloadList({ quiet: true }))) return;
  setStatus(error.message);
}

// One long run at a time: the modal dialog keeps the mouse away, this the
// rest (a key press that was queued before the dialog opened).
export function whileNoRun(button, flow) {
  if (progress.dialog.open) return;
  whileBusy(button, flow);
}

// Whether a long run holds the stick now.
export function runActive() {
  return progress.dialog.open;
}

// --- Port selection ---------------------------------------------------------------

// The port shown, or null; unlike selectedPort, asks the user for nothing.
export function shownPort() {
  return frame.portSelect.value || null;
}

export function selectedPort() {
  const port = frame.portSelect.value;
  if (port) return port;
  setStatus(t('statusSelectPortFirst'), true);
  return null;
}

function updatePortTooltip() {
  const option = frame.portSelect.selectedOptions[0];
  frame.portSelect.title = option && option.value ? option.textContent : '';
}

// The ports as last listed, for redrawing their texts after a language switch.
let listedPorts = [];

function fillPortSelect(ports, selected) {
  const options = orderedPorts(ports).map((port) => {
    const text = portOptionText(port, t);
    const option = new Option(text, port.port_name);
    option.title = text;
    return option;
  });
  // Only the machine's own UARTs are there: none is taken for the stick.
  if (options.length > 0 && selected === '') {
    const none = new Option(t('portChoose'), '');
    none.disabled = true;
    options.unshift(none);
  }
  frame.portSelect.replaceChildren(...options);
  frame.portSelect.value = selected;
  updatePortTooltip();
}

// Lists the ports afresh. An empty list is told in the status line only:
// the empty account list says what to do. `quiet` (at start, after a port
// came or went) keeps a failure out of the error dialog too: nobody asked.
// Gives the names listed, or null.
export async function refreshPorts({ quiet = false } = {}) {
  let ports;
  try {
    ports = await invoke('list_serial_ports');
  } catch (error) {
    setStatus(messageOf(error), true, { modal: !quiet });
    return null;
  }
  listedPorts = ports;
  fillPortSelect(ports, preferredPort(ports, frame.portSelect.value));
  announcePort();
  if (ports.length === 0) setStatus(t('statusNoPortFound'));
  return ports.map((port) => port.port_name);
}

// Selects `port` if it is listed; true when it is selected now.
export function selectPort(port) {
  if (![...frame.portSelect.options].some((option) => option.value === port && !option.disabled)) return false;
  frame.portSelect.value = port;
  updatePortTooltip();
  announcePort();
  return true;
}

// --- Info dialog and language --------------------------------------------------

function openInfo() {
  frame.infoVersion.textContent = t('infoVersion', { version: appVersionString() });
  frame.infoDialog.showModal();
}

// The site opens in the browser; the window keeps showing the page. The
// call must leave within the click, which is what lets the core open it.
function openInfoLink(event) {
  event.preventDefault();
  invoke('open_url', { url: frame.infoUrl.href }).catch((error) => setStatus(messageOf(error), true));
}

function switchLanguage(lang) {
  if (!setLanguage(lang)) return;
  fillPortSelect(listedPorts, frame.portSelect.value);
  for (const listener of languageListeners) listener();
}

export function startFrame() {
  // The port shown stays until the choice is allowed, so nothing that
  // happens meanwhile (a refresh) takes the choice for granted.
  frame.portSelect.addEventListener('change', async () => {
    const chosen = frame.portSelect.value;
    frame.portSelect.value = announcedPort;
    if (await mayLeavePort()) selectPort(chosen);
  });
  for (const button of frame.langButtons) {
    button.addEventListener('click', () => switchLanguage(button.dataset.lang));
  }
  const renewPorts = () => whileBusy(frame.refreshButton, () => refreshPorts());
  frame.refreshButton.addEventListener('click', renewPorts);
  onShortcut('refresh', renewPorts);
  frame.infoButton.addEventListener('click', openInfo);
  frame.infoUrl.addEventListener('click', openInfoLink);
  frame.infoClose.addEventListener('click', () => frame.infoDialog.close());
  frame.confirmOk.addEventListener('click', () => confirmAnswers.settle(true));
  frame.confirmCancel.addEventListener('click', () => confirmAnswers.settle(false));
  frame.confirmDialog.addEventListener('close', confirmAnswers.closed);
  frame.errorOk.addEventListener('click', () => frame.errorDialog.close());
  // The progress dialog stays until its run has settled: while it is open
  // nothing else can reach the stick, and every run ends within its limits.
  // Escape asks a stoppable run to stop, as the button does.
  progress.dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    requestStop();
  });
  onKeysIn(progress.dialog, (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    requestStop();
  });
  progress.stop.addEventListener('click', requestStop);
}
