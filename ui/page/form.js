// The account form: adding an account, editing one from the list, the
// password field's buttons (show, copy, generate) and the clipboard.
import { isListChanged } from '../core-error.js';
import { holdsChanges } from '../form-state.js';
import { t } from '../i18n.js';
import { generatePassword } from '../password-generator.js';
import { byId, textWith, whileBusy } from './dom.js';
import { clearMistake, clearMistakesOnInput, showMistake } from './field-errors.js';
import {
  askDiscardChanges,
  invoke,
  messageOf,
  onLanguageChange,
  onPortChange,
  selectedPort,
  setPortLeaveCheck,
  setStatus,
} from './frame.js';
import { currentGeneratorSettings, openGeneratorSettings } from './generator-dialog.js';
import { listedAccounts, loadAccounts, refuseStaleList } from './list.js';
import { stickLayout } from './stick-layout.js';
import { refreshTypingNotes } from './typing-notes.js';

const CLIPBOARD_CLEAR_SECONDS = 30;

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

const TEXT_FIELDS = [form.name, form.username, form.password];

const state = {
  editingIndex: null,
  editingName: null, // as loaded from the stick, to check the slot before saving
  loaded: null, // the fields as the edit loaded them; null in add mode
  copiedPassword: null,
  clearTimer: null,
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
  for (const field of TEXT_FIELDS) clearMistake(field);
  refreshTypingNotes();
}

function currentFields() {
  return {
    name: form.name.value,
    username: form.username.value,
    password: form.password.value,
    autoType: form.autoType.checked,
  };
}

// Typed work is lost only when the user says so; Escape keeps it.
async function mayDiscard(holds) {
  return !holds || askDiscardChanges('confirmDiscardForm');
}

// Loading an account replaces whatever the form holds.
function mayReplaceForm() {
  return mayDiscard(holdsChanges(state.loaded, currentFields()));
}

// An edit with changes not saved yet: work that a change of port would end.
export function editHoldsChanges() {
  return state.editingIndex !== null && holdsChanges(state.loaded, currentFields());
}

export async function startEditAccount(index, port) {
  if (!(await mayReplaceForm())) return;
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
  const listed = listedAccounts().find((entry) => entry.index === index);
  form.autoType.checked = listed?.auto_type === true;
  for (const field of TEXT_FIELDS) clearMistake(field);
  refreshTypingNotes();
  state.editingIndex = index;
  state.editingName = account.name;
  state.loaded = currentFields();
  showEditMode(account.name);
  setStatus(textWith('statusEditingAccount', { name: account.name }));
  form.name.focus();
}

function cancelEdit() {
  state.editingIndex = null;
  state.editingName = null;
  state.loaded = null;
  emptyForm();
  showAddMode();
}

function nameTaken(trimmedName) {
  const lowered = trimmedName.toLowerCase();
  return listedAccounts().some(
    (account) => account.name.toLowerCase() === lowered && account.index !== state.editingIndex,
  );
}

async function saveEdit(port, fields) {
  const index = state.editingIndex;
  setStatus(t('statusSavingChanges', { index }));
  try {
    await invoke('edit_account', { port, index, ...fields, expectName: state.editingName });
  } catch (error) {
    if (isListChanged(error)) await refuseStaleList();
    else setStatus(messageOf(error), true);
    return;
  }
  setStatus(textWith('statusAccountUpdated', { name: fields.name }));
  cancelEdit();
  await loadAccounts({ quiet: true });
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
  await loadAccounts({ quiet: true });
}

// The first field the stick would refuse as empty, with its message.
function emptyField(fields) {
  if (fields.name.trim() === '') return [form.name, 'statusEnterName'];
  if (fields.username === '') return [form.username, 'statusEnterUsername'];
  if (fields.password === '') return [form.password, 'statusEnterPassword'];
  return null;
}

async function addAccount() {
  const port = selectedPort();
  if (!port) return;
  const fields = currentFields();
  const empty = emptyField(fields);
  if (empty) {
    showMistake(empty[0], t(empty[1]), TEXT_FIELDS);
    return;
  }
  const trimmed = fields.name.trim();
  if (nameTaken(trimmed)) {
    showMistake(form.name, textWith('statusNameTaken', { name: trimmed }), TEXT_FIELDS);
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
    showMistake(form.password, t('statusNothingToCopy'), TEXT_FIELDS);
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
  const password = generatePassword(currentGeneratorSettings(), undefined, stickLayout());
  if (!password) {
    setStatus(t('generatorEmpty'), true);
    return;
  }
  form.password.value = password;
  clearMistake(form.password);
  refreshTypingNotes();
}

export function startForm() {
  onLanguageChange(() => {
    if (state.editingIndex !== null) showEditMode(form.name.value);
  });
  form.element.addEventListener('submit', (event) => {
    event.preventDefault();
    whileBusy(form.submit, addAccount);
  });
  form.cancel.addEventListener('click', cancelEdit);
  // Another port ends the edit: the user says whether its changes may go.
  setPortLeaveCheck(() => mayDiscard(editHoldsChanges()));
  // The account being edited lives on the stick of the list that went.
  onPortChange(() => {
    if (state.editingIndex !== null) cancelEdit();
  });
  clearMistakesOnInput(TEXT_FIELDS);
  form.toggle.addEventListener('click', togglePasswordVisibility);
  form.copy.addEventListener('click', () => whileBusy(form.copy, copyPasswordToClipboard));
  form.generate.addEventListener('click', generateIntoField);
  form.generatorSettings.addEventListener('click', openGeneratorSettings);
}
