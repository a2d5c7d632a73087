// The page's flows and handlers. The window gives it one way out,
// window.sorvik.invoke; everything the stick, a file or the core says is
// put into the page as text, never as markup.
import { displaySegments, displayText } from './display-text.js';
import { applyStaticTranslations, initLanguage, setLanguage, t, tParts } from './i18n.js';
import {
  DEFAULT_SETTINGS,
  MAX_LENGTH,
  MIN_LENGTH,
  buildAlphabet,
  clampLength,
  generatePassword,
  loadSettings as loadGeneratorSettings,
  saveSettings as saveGeneratorSettings,
} from './password-generator.js';
import {
  LAST_BACKUP_KEY,
  backupFileName,
  checkBackupPasswordPolicy,
  lastBackupHint,
  restoreCounts,
} from './password-policy.js';

initLanguage();

const APP_VERSION = Object.freeze({ major: 0, minor: 5, feature: 1, patch: 1 });
const STICK_MAX_ACCOUNTS = 256;
const JUMP_ALPHABET = ['0', ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'];
const JUMP_HIGHLIGHT_MS = 800;
const CLIPBOARD_CLEAR_SECONDS = 30;

// What lives as long as the page; local storage keeps the rest.
const state = {
  pendingConfirm: null,
  lastAccounts: [],
  lastPort: null,
  filter: '',
  pendingRows: [], // shown accounts whose rows are still to be added
  renderCount: 0,
  editingIndex: null,
  editingName: null, // as loaded from the stick, to check the slot before saving
  generatorSettings: { ...DEFAULT_SETTINGS },
  copiedPassword: null,
  clearTimer: null,
  jumpTimer: null,
  stickConfig: null, // read at the settings dialog's latest opening
  settingsOpening: 0, // tells a late reply of an earlier opening from this one's
};

const byId = (id) => document.getElementById(id);

// The one call into the core. A refusal arrives as the core's message text.
function invoke(name, args = {}) {
  return window.sorvik.invoke(name, args);
}

// The core quotes names in some messages (a failed edit names the account
// it could not put back); their direction controls are shown, not obeyed.
function messageOf(error) {
  return displayText(typeof error === 'string' ? error : String(error?.message ?? error));
}

// A name, or another text from outside, inside a sentence: isolated, so that
// its own direction cannot reorder the words around it, and with each
// direction control shown as a marker (see display-text.js).
function isolated(text) {
  const bdi = document.createElement('bdi');
  for (const segment of displaySegments(text)) {
    if (!segment.marker) {
      bdi.append(segment.text);
      continue;
    }
    const marker = document.createElement('span');
    marker.className = 'direction-marker';
    marker.textContent = segment.text;
    bdi.append(marker);
  }
  return bdi;
}

// The catalogue text of `key` as nodes, every filled-in value isolated.
function textWith(key, params) {
  return tParts(key, params).map((part) => (typeof part === 'string' ? part : isolated(part.value)));
}

// A message is a string or a list of nodes and strings (textWith); each
// place that shows it gets its own copy of the nodes.
function nodesOf(message) {
  return [message].flat().map((part) => (typeof part === 'string' ? part : part.cloneNode(true)));
}

function textOf(message) {
  return [message].flat().map((part) => (typeof part === 'string' ? part : part.textContent)).join('');
}

// Runs `flow` with `button` disabled, and gives the button back however the
// flow ends, so a failing or slow command never leaves it dead.
async function whileBusy(button, flow) {
  if (button.disabled) return;
  button.disabled = true;
  try {
    await flow();
  } finally {
    button.disabled = false;
  }
}

// --- Frame and shared dialogs -------------------------------------------------

const frame = {
  portSelect: byId('port-select'),
  refreshButton: byId('refresh-ports-btn'),
  loadButton: byId('load-accounts-btn'),
  langButtons: document.querySelectorAll('.lang-btn'),
  infoButton: byId('info-btn'),
  settingsButton: byId('settings-btn'),
  status: byId('status-msg'),
  errorDialog: byId('error-dialog'),
  errorText: byId('error-text'),
  errorOk: byId('error-ok-btn'),
  confirmDialog: byId('confirm-dialog'),
  confirmText: byId('confirm-text'),
  confirmOk: byId('confirm-ok-btn'),
  confirmCancel: byId('confirm-cancel-btn'),
  progressDialog: byId('progress-dialog'),
  progressTitle: byId('progress-title'),
  progressText: byId('progress-text'),
  infoDialog: byId('info-dialog'),
  infoUrl: byId('info-url'),
  infoVersion: byId('info-version'),
  infoClose: byId('info-close-btn'),
};

function appVersionString() {
  return [APP_VERSION.major, APP_VERSION.minor, APP_VERSION.feature, APP_VERSION.patch].join('.');
}

function setStatus(message, isError = false) {
  frame.status.replaceChildren(...nodesOf(message));
  frame.status.classList.toggle('error', isError);
  if (isError) showError(message);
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

function askConfirm(message) {
  settleConfirm(false);
  frame.confirmText.replaceChildren(...nodesOf(message));
  return new Promise((resolve) => {
    state.pendingConfirm = resolve;
    frame.confirmDialog.showModal();
  });
}

// The slot is emptied before the dialog closes, so the close event that
// follows a button finds nothing left to settle.
function settleConfirm(result) {
  const settle = state.pendingConfirm;
  state.pendingConfirm = null;
  if (frame.confirmDialog.open) frame.confirmDialog.close();
  if (settle) settle(result);
}

function showProgress(titleKey, textKey) {
  frame.progressTitle.textContent = t(titleKey);
  frame.progressText.textContent = t(textKey);
  if (!frame.progressDialog.open) frame.progressDialog.showModal();
}

function hideProgress() {
  if (frame.progressDialog.open) frame.progressDialog.close();
}

// A long command under the progress dialog. The dialog closes as soon as
// the command settles, whichever way, and before the outcome is reported,
// so that an error dialog or a reload never waits behind it.
async function underProgress(titleKey, textKey, command) {
  showProgress(titleKey, textKey);
  try {
    return { value: await command() };
  } catch (error) {
    return { error: messageOf(error) };
  } finally {
    hideProgress();
  }
}

// One long run at a time: the modal dialog keeps the mouse away, this the
// rest (a key press that was queued before the dialog opened).
function whileNoRun(button, flow) {
  if (frame.progressDialog.open) return;
  whileBusy(button, flow);
}

function selectedPort() {
  const port = frame.portSelect.value;
  if (port) return port;
  setStatus(t('statusSelectPortFirst'), true);
  return null;
}

function updatePortTooltip() {
  const option = frame.portSelect.selectedOptions[0];
  frame.portSelect.title = option ? option.textContent : '';
}

async function refreshPorts() {
  let ports;
  try {
    ports = await invoke('list_serial_ports');
  } catch (error) {
    setStatus(messageOf(error), true);
    return;
  }
  const remembered = frame.portSelect.value;
  frame.portSelect.replaceChildren();
  if (ports.length === 0) {
    updatePortTooltip();
    setStatus(t('statusNoPortFound'), true);
    return;
  }
  for (const port of ports) {
    const option = new Option(port.label, port.port_name);
    option.title = port.label;
    frame.portSelect.append(option);
  }
  const names = ports.map((port) => port.port_name);
  frame.portSelect.value = names.includes(remembered)
    ? remembered
    : (names.find((name) => name.includes('ttyACM')) ?? names[0]);
  updatePortTooltip();
}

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
  if (state.lastAccounts.length > 0) renderAccounts(state.lastAccounts, state.lastPort);
  updateLastBackupHint();
  if (state.editingIndex !== null) showEditMode(form.name.value);
}

function attachFrameHandlers() {
  frame.refreshButton.addEventListener('click', () => whileBusy(frame.refreshButton, refreshPorts));
  frame.loadButton.addEventListener('click', () => whileBusy(frame.loadButton, loadAccounts));
  frame.infoButton.addEventListener('click', openInfo);
  frame.settingsButton.addEventListener('click', openSettings);
  frame.infoUrl.addEventListener('click', openInfoLink);
  frame.infoClose.addEventListener('click', () => frame.infoDialog.close());
  frame.confirmOk.addEventListener('click', () => settleConfirm(true));
  frame.confirmCancel.addEventListener('click', () => settleConfirm(false));
  // A close event is queued, not immediate: when it arrives the dialog may
  // already be showing the next question, which it must not settle.
  frame.confirmDialog.addEventListener('close', () => {
    if (!frame.confirmDialog.open) settleConfirm(false);
  });
  frame.errorOk.addEventListener('click', () => frame.errorDialog.close());
  // The progress dialog stays until its run has settled: while it is open
  // nothing else can reach the stick, and every run ends within its limits.
  frame.progressDialog.addEventListener('cancel', (event) => event.preventDefault());
  frame.progressDialog.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') event.preventDefault();
  });
}

function attachLanguageButtons() {
  for (const button of frame.langButtons) {
    button.addEventListener('click', () => switchLanguage(button.dataset.lang));
  }
}

// --- Account list -------------------------------------------------------------

const list = {
  capacity: byId('account-capacity'),
  search: byId('account-search'),
  searchClear: byId('search-clear-btn'),
  jumpBar: byId('letter-jump'),
  table: byId('accounts-table'),
  body: byId('accounts-body'),
};

function updateCapacity(count) {
  list.capacity.textContent = t('capacityLabel', { used: count, max: STICK_MAX_ACCOUNTS });
}

async function loadAccounts() {
  const port = selectedPort();
  if (!port) return false;
  setStatus(t('statusCheckingStatus'));
  try {
    // A stick outside its app mode stays silent; its time-out message says
    // more than an empty list would.
    await invoke('get_stick_status', { port });
  } catch (error) {
    setStatus(messageOf(error), true);
    return false;
  }
  setStatus(t('statusLoadingAccounts'));
  let accounts;
  try {
    accounts = await invoke('list_accounts', { port });
  } catch (error) {
    setStatus(messageOf(error), true);
    return false;
  }
  renderAccounts(accounts, port);
  setStatus(t('statusAccountsLoaded', { count: accounts.length }));
  return true;
}

function cell(className) {
  const td = document.createElement('td');
  td.setAttribute('role', 'cell');
  td.className = className;
  return td;
}

function accountRow(account) {
  const row = document.createElement('tr');
  row.setAttribute('role', 'row');
  row.dataset.index = String(account.index);
  row.dataset.name = account.name;
  const index = cell('account-index');
  index.textContent = String(account.index);
  // The row's data keeps the name as the stick has it; only its look changes.
  const name = cell('account-name');
  name.append(isolated(account.name));
  name.title = displayText(account.name);
  const actions = cell('account-actions');
  const edit = document.createElement('button');
  edit.type = 'button';
  edit.className = 'edit-btn small';
  edit.textContent = t('btnEdit');
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'delete-btn small danger';
  remove.textContent = t('btnDelete');
  actions.append(edit, remove);
  row.append(index, name, actions);
  return row;
}

function noMatchRow(needle) {
  const row = document.createElement('tr');
  row.setAttribute('role', 'row');
  row.className = 'no-match';
  const only = cell('no-match-text');
  only.colSpan = 3;
  only.append(...textWith('statusNoSearchMatch', { needle }));
  row.append(only);
  return row;
}

// A full stick is more rows than one frame can lay out on a slow machine:
// the rows that fill the frame go in at once, the rest a batch per frame.
const FIRST_ROWS = 8;
const ROWS_PER_FRAME = 12;

function renderAccounts(accounts, port) {
  state.lastAccounts = accounts;
  state.lastPort = port;
  updateCapacity(accounts.length);
  const needle = state.filter.trim();
  const lowered = needle.toLowerCase();
  const shown = lowered === '' ? accounts : accounts.filter((a) => a.name.toLowerCase().includes(lowered));
  state.pendingRows = shown.slice(FIRST_ROWS);
  const rows = shown.slice(0, FIRST_ROWS).map(accountRow);
  if (shown.length === 0 && accounts.length > 0) rows.push(noMatchRow(needle));
  list.body.replaceChildren(...rows);
  updateLetterJumpState(shown.length > 0);
  const render = ++state.renderCount;
  markFilling();
  if (state.pendingRows.length > 0) requestAnimationFrame(() => appendPendingRows(render));
}

// Screen readers (and tests) learn that rows are still arriving.
function markFilling() {
  list.table.setAttribute('aria-busy', String(state.pendingRows.length > 0));
}

function appendPendingRows(render) {
  if (render !== state.renderCount) return;
  list.body.append(...state.pendingRows.splice(0, ROWS_PER_FRAME).map(accountRow));
  markFilling();
  if (state.pendingRows.length > 0) requestAnimationFrame(() => appendPendingRows(render));
}

// Everything still waiting for its frame, now (the letter jump needs all rows).
function flushPendingRows() {
  list.body.append(...state.pendingRows.splice(0).map(accountRow));
  markFilling();
}

function onSearchInput() {
  state.filter = list.search.value;
  renderAccounts(state.lastAccounts, state.lastPort);
}

function clearSearch() {
  list.search.value = '';
  state.filter = '';
  renderAccounts(state.lastAccounts, state.lastPort);
  list.search.focus();
}

function buildLetterJump() {
  const buttons = JUMP_ALPHABET.map((letter, position) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = letter;
    button.dataset.letter = letter;
    button.disabled = true;
    // One Tab stop for the bar; the arrow keys move inside it.
    button.tabIndex = position === 0 ? 0 : -1;
    return button;
  });
  list.jumpBar.replaceChildren(...buttons);
}

function updateLetterJumpState(hasAccounts) {
  for (const button of list.jumpBar.children) button.disabled = !hasAccounts;
}

function firstLetterOf(name) {
  const first = name.codePointAt(0);
  return first === undefined ? '' : String.fromCodePoint(first).toUpperCase();
}

function jumpToLetter(letter) {
  flushPendingRows();
  for (const row of list.body.rows) {
    const first = firstLetterOf(row.dataset.name ?? '');
    if (first === '' || first < letter) continue;
    row.scrollIntoView({ block: 'nearest' });
    for (const lit of list.body.querySelectorAll('.jump-highlight')) lit.classList.remove('jump-highlight');
    clearTimeout(state.jumpTimer);
    row.classList.add('jump-highlight');
    state.jumpTimer = setTimeout(() => row.classList.remove('jump-highlight'), JUMP_HIGHLIGHT_MS);
    return;
  }
}

function moveInJumpBar(event) {
  const buttons = [...list.jumpBar.children];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  const steps = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
  let next;
  if (event.key in steps) next = (at + steps[event.key] + buttons.length) % buttons.length;
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = buttons.length - 1;
  else return;
  event.preventDefault();
  buttons[at].tabIndex = -1;
  buttons[next].tabIndex = 0;
  buttons[next].focus();
}

// The stick renumbers its slots after every change. Before anything is
// removed or overwritten, the slot is read once more: if another name sits
// there now, the list was stale and nothing may be sent.
async function slotStillHolds(port, index, name) {
  const accounts = await invoke('list_accounts', { port });
  return accounts.some((account) => account.index === index && account.name === name);
}

async function refuseStaleList() {
  await loadAccounts();
  setStatus(t('statusListChanged'), true);
}

async function deleteAccount(index, port, name) {
  if (!(await askConfirm(textWith('confirmDeleteAccount', { name })))) return;
  setStatus(t('statusDeletingAccount', { index }));
  try {
    if (!(await slotStillHolds(port, index, name))) {
      await refuseStaleList();
      return;
    }
    await invoke('delete_account', { port, index });
  } catch (error) {
    setStatus(messageOf(error), true);
    return;
  }
  setStatus(t('statusAccountDeleted', { index }));
  await loadAccounts();
}

function onAccountsClick(event) {
  const button = event.target.closest('button');
  const row = button?.closest('tr[data-index]');
  if (!row) return;
  const index = Number(row.dataset.index);
  const port = state.lastPort;
  if (button.classList.contains('edit-btn')) {
    whileBusy(button, () => startEditAccount(index, port));
  } else if (button.classList.contains('delete-btn')) {
    whileBusy(button, () => deleteAccount(index, port, row.dataset.name));
  }
}

function attachListHandlers() {
  list.search.addEventListener('input', onSearchInput);
  list.searchClear.addEventListener('click', clearSearch);
  list.jumpBar.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-letter]');
    if (!button) return;
    for (const other of list.jumpBar.children) other.tabIndex = other === button ? 0 : -1;
    jumpToLetter(button.dataset.letter);
  });
  list.jumpBar.addEventListener('keydown', moveInJumpBar);
  list.body.addEventListener('click', onAccountsClick);
}

// --- Account form -------------------------------------------------------------

const form = {
  element: byId('add-form'),
  heading: byId('add-form-heading'),
  name: byId('add-name'),
  username: byId('add-username'),
  password: byId('add-password'),
  autoType: byId('add-auto-type'),
  toggle: byId('toggle-password-btn'),
  copy: byId('copy-password-btn'),
  generate: byId('generate-password-btn'),
  generatorSettings: byId('generator-settings-btn'),
  submit: byId('add-submit-btn'),
  cancel: byId('add-cancel-btn'),
};

function showEditMode(name) {
  form.heading.replaceChildren(...textWith('headingEditAccount', { name }));
  form.submit.textContent = t('btnSave');
  form.cancel.hidden = false;
}

function showAddMode() {
  form.heading.textContent = t('headingAddAccount');
  form.submit.textContent = t('btnAdd');
  form.cancel.hidden = true;
}

function emptyForm() {
  form.name.value = '';
  form.username.value = '';
  form.password.value = '';
  form.autoType.checked = false;
  maskPasswordField();
}

async function startEditAccount(index, port) {
  setStatus(t('statusLoadingAccountEdit', { index }));
  let account;
  try {
    account = await invoke('get_account', { port, index });
  } catch (error) {
    setStatus(messageOf(error), true);
    return;
  }
  form.name.value = account.name;
  form.username.value = account.username;
  form.password.value = account.password;
  maskPasswordField();
  // Only the list knows the flag; a tick left from another account must
  // not pass for this one's.
  const listed = state.lastAccounts.find((entry) => entry.index === index);
  form.autoType.checked = listed?.auto_type === true;
  state.editingIndex = index;
  state.editingName = account.name;
  showEditMode(account.name);
  setStatus(textWith('statusEditingAccount', { name: account.name }));
  form.name.focus();
}

function cancelEdit() {
  state.editingIndex = null;
  state.editingName = null;
  emptyForm();
  showAddMode();
}

function nameTaken(trimmedName) {
  const lowered = trimmedName.toLowerCase();
  return state.lastAccounts.some(
    (account) => account.name.toLowerCase() === lowered && account.index !== state.editingIndex,
  );
}

async function saveEdit(port, fields) {
  const index = state.editingIndex;
  setStatus(t('statusSavingChanges', { index }));
  try {
    if (!(await slotStillHolds(port, index, state.editingName))) {
      await refuseStaleList();
      return;
    }
    await invoke('edit_account', { port, index, ...fields });
  } catch (error) {
    setStatus(messageOf(error), true);
    return;
  }
  setStatus(textWith('statusAccountUpdated', { name: fields.name }));
  cancelEdit();
  await loadAccounts();
}

async function saveNew(port, fields) {
  setStatus(t('statusAddingAccount'));
  try {
    await invoke('add_account', { port, ...fields });
  } catch (error) {
    setStatus(messageOf(error), true);
    return;
  }
  setStatus(textWith('statusAccountAdded', { name: fields.name }));
  emptyForm();
  await loadAccounts();
}

async function addAccount() {
  const port = selectedPort();
  if (!port) return;
  const fields = {
    name: form.name.value,
    username: form.username.value,
    password: form.password.value,
    autoType: form.autoType.checked,
  };
  const trimmed = fields.name.trim();
  if (nameTaken(trimmed)) {
    setStatus(textWith('statusNameTaken', { name: trimmed }), true);
    return;
  }
  if (state.editingIndex !== null) await saveEdit(port, fields);
  else await saveNew(port, fields);
}

function togglePasswordVisibility() {
  const show = form.password.type === 'password';
  form.password.type = show ? 'text' : 'password';
  form.toggle.setAttribute('aria-pressed', String(show));
}

function maskPasswordField() {
  form.password.type = 'password';
  form.toggle.setAttribute('aria-pressed', 'false');
}

// Through the core, not the web view's clipboard: the later clear runs
// without a user action, and the engine would refuse that write.
async function copyPasswordToClipboard() {
  const password = form.password.value;
  if (password === '') {
    setStatus(t('statusNothingToCopy'), true);
    return;
  }
  try {
    await invoke('copy_to_clipboard', { text: password });
  } catch {
    setStatus(t('statusCopyFailed'), true);
    return;
  }
  clearTimeout(state.clearTimer);
  state.copiedPassword = password;
  state.clearTimer = setTimeout(clearClipboardIfUnchanged, CLIPBOARD_CLEAR_SECONDS * 1000);
  setStatus(t('statusPasswordCopied', { seconds: CLIPBOARD_CLEAR_SECONDS }));
}

// Silent on failure: a message half a minute after the copy would not be
// connected with it.
async function clearClipboardIfUnchanged() {
  const expected = state.copiedPassword;
  state.copiedPassword = null;
  state.clearTimer = null;
  if (expected === null) return;
  try {
    if ((await invoke('clear_clipboard_if', { expected })) === true) setStatus(t('statusPasswordCleared'));
  } catch {
    // See above.
  }
}

function generateIntoField() {
  const password = generatePassword(state.generatorSettings);
  if (!password) {
    setStatus(t('generatorEmpty'), true);
    return;
  }
  form.password.value = password;
}

function attachFormHandlers() {
  form.element.addEventListener('submit', (event) => {
    event.preventDefault();
    whileBusy(form.submit, addAccount);
  });
  form.cancel.addEventListener('click', cancelEdit);
  form.toggle.addEventListener('click', togglePasswordVisibility);
  form.copy.addEventListener('click', () => whileBusy(form.copy, copyPasswordToClipboard));
  form.generate.addEventListener('click', generateIntoField);
  form.generatorSettings.addEventListener('click', openGeneratorSettings);
}

// --- Generator dialog ---------------------------------------------------------

const gen = {
  dialog: byId('generator-dialog'),
  length: byId('gen-length'),
  lengthHint: byId('gen-length-hint'),
  upper: byId('gen-upper'),
  lower: byId('gen-lower'),
  digits: byId('gen-digits'),
  special: byId('gen-special'),
  ambiguous: byId('gen-ambiguous'),
  exclude: byId('gen-exclude'),
  preview: byId('gen-preview'),
  error: byId('gen-error'),
  save: byId('gen-save-btn'),
  reset: byId('gen-reset-btn'),
  cancel: byId('gen-cancel-btn'),
};

function fillGeneratorForm(settings) {
  gen.length.value = String(settings.length);
  gen.upper.checked = settings.upper;
  gen.lower.checked = settings.lower;
  gen.digits.checked = settings.digits;
  gen.special.checked = settings.special;
  gen.ambiguous.checked = settings.excludeAmbiguous;
  gen.exclude.value = settings.excludeChars;
}

function readGeneratorForm() {
  return {
    length: clampLength(Number(gen.length.value)),
    upper: gen.upper.checked,
    lower: gen.lower.checked,
    digits: gen.digits.checked,
    special: gen.special.checked,
    excludeAmbiguous: gen.ambiguous.checked,
    excludeChars: gen.exclude.value,
  };
}

function updateGeneratorPreview() {
  const settings = readGeneratorForm();
  const alphabet = buildAlphabet(settings);
  const empty = alphabet.length === 0;
  gen.error.hidden = !empty;
  gen.error.textContent = empty ? t('generatorEmpty') : '';
  gen.save.disabled = empty;
  gen.preview.textContent = empty
    ? ''
    : t('generatorPreview', { count: [...alphabet].length, sample: generatePassword(settings) });
}

function openGeneratorSettings() {
  gen.lengthHint.textContent = t('generatorLengthHint', { min: MIN_LENGTH, max: MAX_LENGTH });
  fillGeneratorForm(state.generatorSettings);
  updateGeneratorPreview();
  gen.dialog.showModal();
}

function applyGeneratorSettings() {
  state.generatorSettings = readGeneratorForm();
  saveGeneratorSettings(state.generatorSettings);
  gen.dialog.close();
  setStatus(t('generatorSaved'));
}

function attachGeneratorHandlers() {
  for (const field of [gen.length, gen.upper, gen.lower, gen.digits, gen.special, gen.ambiguous, gen.exclude]) {
    field.addEventListener('input', updateGeneratorPreview);
  }
  gen.save.addEventListener('click', applyGeneratorSettings);
  gen.reset.addEventListener('click', () => {
    fillGeneratorForm(DEFAULT_SETTINGS);
    updateGeneratorPreview();
  });
  gen.cancel.addEventListener('click', () => gen.dialog.close());
}

// --- Backup panel -------------------------------------------------------------

// The passwords are read from their fields when a run starts and handed
// to the core once; the page keeps no copy of them.
const backup = {
  lastHint: byId('last-backup-hint'),
  password: byId('backup-password'),
  confirm: byId('backup-password-confirm'),
  button: byId('backup-btn'),
  restorePassword: byId('restore-password'),
  restoreButton: byId('restore-btn'),
};

function storedLastBackup() {
  try {
    return localStorage.getItem(LAST_BACKUP_KEY);
  } catch {
    return null;
  }
}

function storeLastBackup(time) {
  try {
    localStorage.setItem(LAST_BACKUP_KEY, String(time));
  } catch {
    // Only the hint would be wrong; the backup itself is written.
  }
}

function updateLastBackupHint() {
  const hint = lastBackupHint(storedLastBackup(), Date.now());
  backup.lastHint.textContent = t(hint.key, hint.params);
  backup.lastHint.classList.toggle('warning', hint.warning);
}

// The key of the first thing wrong with the backup password, if any.
function backupPasswordProblem(password, repeated) {
  if (password === '') return 'statusEnterBackupPassword';
  if (password !== repeated) return 'statusPasswordsMismatch';
  return checkBackupPasswordPolicy(password);
}

async function backupAccounts() {
  const port = selectedPort();
  if (!port) return;
  const problem = backupPasswordProblem(backup.password.value, backup.confirm.value);
  if (problem) {
    setStatus(t(problem), true);
    return;
  }
  setStatus(t('statusCreatingBackup'));
  const saved = await underProgress('progressTitleBackup', 'progressTextBackup', () =>
    invoke('export_backup', { port, password: backup.password.value, fileName: backupFileName() }),
  );
  // A failure, the cancelled save dialog included, keeps both fields so a
  // typing error can be mended without typing everything again.
  if ('error' in saved) {
    setStatus(saved.error, true);
    return;
  }
  storeLastBackup(Date.now());
  updateLastBackupHint();
  setStatus(textWith('statusBackupSaved', { path: saved.value }));
  backup.password.value = '';
  backup.confirm.value = '';
}

async function restoreAccounts() {
  const port = selectedPort();
  if (!port) return;
  if (backup.restorePassword.value === '') {
    setStatus(t('statusEnterBackupPasswordRestore'), true);
    return;
  }
  setStatus(t('statusRestoringBackup'));
  const restored = await underProgress('progressTitleRestore', 'progressTextRestore', () =>
    invoke('import_backup', { port, password: backup.restorePassword.value }),
  );
  if ('error' in restored) {
    setStatus(restored.error, true);
    return;
  }
  const counts = restoreCounts(restored.value);
  setStatus(t('statusRestoreDone', counts), counts.failed > 0);
  backup.restorePassword.value = '';
  await loadAccounts();
}

function attachBackupHandlers() {
  backup.button.addEventListener('click', () => whileNoRun(backup.button, backupAccounts));
  backup.restoreButton.addEventListener('click', () => whileNoRun(backup.restoreButton, restoreAccounts));
}

// --- Settings dialog ----------------------------------------------------------

const settings = {
  dialog: byId('settings-dialog'),
  status: byId('settings-status'),
  firmware: byId('settings-firmware'),
  stick: byId('settings-stick'),
  layout: byId('settings-layout'),
  wipe: byId('settings-wipe'),
  save: byId('settings-save-btn'),
  updateCheck: byId('update-check-btn'),
  openDownloads: byId('open-downloads-btn'),
  updateResult: byId('update-result'),
  importButton: byId('import-csv-btn'),
  flashButton: byId('flash-firmware-btn'),
  close: byId('settings-close-btn'),
};

const importView = {
  dialog: byId('import-dialog'),
  summary: byId('import-summary'),
  listFrame: byId('import-list-frame'),
  list: byId('import-list'),
  ok: byId('import-ok-btn'),
};

// Failures inside the dialog stand in its own lines (the status line and
// the update result), where the user looks.
function showLine(line, text, warning = false) {
  line.textContent = text;
  line.classList.toggle('warning', warning);
}

// A current value the stick does not offer is still shown as it is: the
// select would otherwise show another one, and saving some other change
// would send that one too, without anyone having chosen it.
function fillStickSettings(config) {
  settings.firmware.textContent = config.version;
  const layouts = config.layouts.map((option) => new Option(`${option.label} (${option.id})`, option.id));
  if (!config.layouts.some((option) => option.id === config.layout)) {
    layouts.push(new Option(config.layout, config.layout));
  }
  settings.layout.replaceChildren(...layouts);
  settings.layout.value = config.layout;
  const limits = [];
  for (let n = config.wipe_min; n <= config.wipe_max; n += 1) limits.push(n);
  if (!limits.includes(config.wipe_limit)) limits.push(config.wipe_limit);
  limits.sort((a, b) => a - b);
  settings.wipe.replaceChildren(...limits.map((n) => new Option(t('settingsAttempts', { n }), String(n))));
  settings.wipe.value = String(config.wipe_limit);
}

// Read afresh at every opening, so a stick with other firmware never meets
// a page that remembers the last one.
async function openSettings() {
  state.stickConfig = null;
  const opening = ++state.settingsOpening;
  settings.stick.hidden = true;
  settings.firmware.textContent = '-';
  showLine(settings.status, t('settingsLoading'));
  if (!settings.dialog.open) settings.dialog.showModal();
  // The dialog itself, not its first button: an Enter pressed out of habit
  // must not ask the update server.
  settings.dialog.focus();
  const port = selectedPort();
  if (!port) {
    showLine(settings.status, t('statusSelectPortFirst'), true);
    return;
  }
  let config;
  try {
    config = await invoke('get_stick_config', { port });
  } catch (error) {
    if (opening === state.settingsOpening) showLine(settings.status, messageOf(error), true);
    return;
  }
  if (opening !== state.settingsOpening) return;
  state.stickConfig = config;
  fillStickSettings(config);
  showLine(settings.status, '');
  settings.stick.hidden = false;
  if (document.activeElement === settings.dialog) settings.layout.focus();
}

// Each command writes the stick's flash memory: only what differs is sent.
async function saveSettings() {
  const port = selectedPort();
  const config = state.stickConfig;
  if (!port || !config) return;
  settings.status.classList.remove('warning');
  let sent = false;
  try {
    const layout = settings.layout.value;
    if (layout !== config.layout) {
      await invoke('set_layout', { port, layout });
      config.layout = layout;
      sent = true;
    }
    const limit = Number(settings.wipe.value);
    if (limit !== config.wipe_limit) {
      await invoke('set_wipe_limit', { port, limit });
      config.wipe_limit = limit;
      sent = true;
    }
  } catch (error) {
    showLine(settings.status, messageOf(error), true);
    return;
  }
  showLine(settings.status, t(sent ? 'settingsSaved' : 'settingsUnchanged'));
  if (sent) setStatus(t('settingsSaved'));
}

function updateLine(stand, firmwareVersion) {
  const installed = appVersionString();
  if (stand.app_neuer && stand.firmware_neuer) {
    return { key: 'updateBoth', params: { app: stand.app_neueste, fw: stand.firmware_neueste } };
  }
  if (stand.app_neuer) return { key: 'updateAppOnly', params: { app: stand.app_neueste, installed } };
  if (stand.firmware_neuer) {
    return { key: 'updateFirmwareOnly', params: { fw: stand.firmware_neueste, installed: firmwareVersion } };
  }
  if (!firmwareVersion) return { key: 'updateNoStick', params: {} };
  return { key: 'updateAllCurrent', params: { app: stand.app_neueste, fw: stand.firmware_neueste } };
}

// Only ever on the button: each query tells the server someone uses the
// product, and that stays the user's decision.
async function checkForUpdates() {
  showLine(settings.updateResult, t('updateChecking'));
  settings.openDownloads.hidden = true;
  // Left out rather than guessed when this opening read no configuration.
  const firmwareVersion = state.stickConfig ? state.stickConfig.version : null;
  let stand;
  try {
    stand = await invoke('check_for_updates', { appVersion: appVersionString(), firmwareVersion });
  } catch (error) {
    showLine(settings.updateResult, messageOf(error), true);
    return;
  }
  const line = updateLine(stand, firmwareVersion);
  showLine(settings.updateResult, t(line.key, line.params));
  if (stand.app_neuer || stand.firmware_neuer) {
    settings.openDownloads.dataset.url = stand.download_url;
    settings.openDownloads.hidden = false;
  }
}

// In the browser: the window never navigates away from the page.
function openDownloads() {
  invoke('open_url', { url: settings.openDownloads.dataset.url ?? '' }).catch((error) =>
    setStatus(messageOf(error), true),
  );
}

async function importCsv() {
  const port = selectedPort();
  if (!port) return;
  // The dialog stays open across the core's file dialog and the writing.
  const imported = await underProgress('progressTitleImport', 'progressTextImport', () =>
    invoke('import_csv', { port }),
  );
  if ('error' in imported) {
    // Closing the file dialog is a change of mind, not an error.
    if (imported.error !== 'Abgebrochen.') setStatus(imported.error, true);
    return;
  }
  // The load reports into the status line; the summary comes after it.
  await loadAccounts();
  showImportResult(imported.value);
}

function importEntry(line) {
  const item = document.createElement('li');
  const lead = document.createElement('strong');
  lead.append(t('importLine', { line: line.zeile }));
  if (line.name !== '') lead.append(' – ', isolated(line.name));
  lead.append(':');
  item.append(lead, ` ${displayText(line.meldung)}`);
  return item;
}

function importSummary(result) {
  if (result.uebernommen === 0) return t('importNothing');
  if (result.uebersprungen === 0) return t('importAllTaken', { taken: result.uebernommen });
  return t('importSummary', { taken: result.uebernommen, skipped: result.uebersprungen });
}

// Only the refused lines: many good ones would hide the few bad ones.
function showImportResult(result) {
  const refused = result.zeilen.filter((line) => !line.ok).map(importEntry);
  importView.list.replaceChildren(...refused);
  importView.listFrame.hidden = refused.length === 0;
  const summary = importSummary(result);
  importView.summary.textContent = summary;
  importView.dialog.showModal();
  setStatus(summary);
}

async function flashFirmware() {
  const port = selectedPort();
  if (!port) return;
  if (!(await askConfirm(t('confirmFlashFirmware')))) return;
  setStatus(t('statusFlashing'));
  const flashed = await underProgress('progressTitleFlash', 'progressTextFlash', () =>
    invoke('flash_firmware', { port }),
  );
  if ('error' in flashed) setStatus(flashed.error, true);
  else setStatus(String(flashed.value));
}

function attachSettingsHandlers() {
  settings.save.addEventListener('click', () => whileBusy(settings.save, saveSettings));
  settings.updateCheck.addEventListener('click', () => whileBusy(settings.updateCheck, checkForUpdates));
  settings.openDownloads.addEventListener('click', openDownloads);
  settings.importButton.addEventListener('click', () => whileNoRun(settings.importButton, importCsv));
  settings.flashButton.addEventListener('click', () => whileNoRun(settings.flashButton, flashFirmware));
  settings.close.addEventListener('click', () => settings.dialog.close());
  importView.ok.addEventListener('click', () => importView.dialog.close());
}

// --- Start-up -----------------------------------------------------------------

function startUp() {
  frame.portSelect.addEventListener('change', updatePortTooltip);
  state.generatorSettings = loadGeneratorSettings();
  applyStaticTranslations(document);
  updateCapacity(0);
  updateLastBackupHint();
  attachLanguageButtons();
  buildLetterJump();
  attachFrameHandlers();
  attachListHandlers();
  attachFormHandlers();
  attachGeneratorHandlers();
  attachBackupHandlers();
  attachSettingsHandlers();
  window.sorvik.ready();
  refreshPorts().finally(() => {
    document.documentElement.dataset.ready = 'true';
  });
}

startUp();
