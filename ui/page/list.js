// The account list: loading it from the stick, the search, the letter bar
// and deleting an account. Editing belongs to the form, which registers
// itself at start-up (startList).
import { isListChanged } from '../core-error.js';
import { displayText } from '../display-text.js';
import { missingAccountsMessage } from '../firmware-view.js';
import { t } from '../i18n.js';
import { rovingStep } from '../keyboard.js';
import { capacityText, jumpTarget } from '../list-nav.js';
import { byId, isolated, partsWith, textWith, whileBusy } from './dom.js';
import {
  askConfirm,
  invoke,
  messageOf,
  onLanguageChange,
  onPortChange,
  selectedPort,
  setListLoader,
  setStatus,
} from './frame.js';
import { onKeysIn, onShortcut } from './keys.js';
import { forgetStickLayout, readStickLayoutOnce } from './stick-layout.js';

const STICK_MAX_ACCOUNTS = 256;
const JUMP_ALPHABET = ['0', ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'];
const JUMP_HIGHLIGHT_MS = 800;

const list = {
  loadButton: byId('load-accounts-btn'),
  capacity: byId('account-capacity'),
  search: byId('account-search'),
  searchClear: byId('search-clear-btn'),
  jumpBar: byId('letter-jump'),
  table: byId('accounts-table'),
  frame: byId('accounts-frame'),
  body: byId('accounts-body'),
};

const state = {
  lastAccounts: [],
  lastPort: null,
  filter: '',
  // The stick index of the row that is the table's one Tab stop.
  activeIndex: null,
  // Rows already built, per account as loaded: a search shows and hides
  // them rather than building them again. Emptied on a language switch.
  rowCache: new WeakMap(),
  pendingRows: [], // shown accounts whose rows follow the first frame
  renderCount: 0,
  jumpTimer: null,
};

// The list as last loaded.
export function listedAccounts() {
  return state.lastAccounts;
}

function updateCapacity(shown, count) {
  const filtering = state.filter.trim() !== '' && count > 0;
  const { key, params } = capacityText({ shown, count, max: STICK_MAX_ACCOUNTS, filtering });
  list.capacity.textContent = t(key, params);
}

// True when the list was loaded and shown. `quiet` is for the load after an
// action: the action's outcome stays in the status line (the capacity shows
// the new count), and only a failure speaks. `ready`: the stick has just
// answered READY (a plug-in's probe), so its status is not asked again.
export async function loadAccounts({ quiet = false, ready = false } = {}) {
  const port = selectedPort();
  if (!port) return false;
  const progress = (message) => {
    if (!quiet) setStatus(message);
  };
  // The status question goes first, over the same opening of the port as
  // the list (one settle pause, not two): a stick outside its app mode stays
  // silent, and its time-out message says more than an empty list would;
  // the list is then never asked for. A stick that has just answered READY
  // is not asked again.
  progress(t(ready ? 'statusLoadingAccounts' : 'statusCheckingStatus'));
  let accounts;
  try {
    accounts = await invoke('list_accounts', { port, checkStatus: !ready });
  } catch (error) {
    // Whatever answers at this port next may be another stick.
    forgetStickLayout(port);
    setStatus(messageOf(error), true);
    return false;
  }
  renderAccounts(accounts, port);
  // Its layout decides which characters the form warns about. Asked before
  // the load says it is done, so that a load is one whole conversation.
  await readStickLayoutOnce(port);
  progress(t('statusAccountsLoaded', { count: accounts.length }));
  await reportMissingAfterUpdate();
  return true;
}

// After a firmware update the core compares the loaded list with the names
// the stick held before it, and hands the result over once. A report that
// cannot be had says nothing about the list just shown, so it is let be.
async function reportMissingAfterUpdate() {
  let report;
  try {
    report = await invoke('take_update_report');
  } catch {
    return;
  }
  const message = missingAccountsMessage(report);
  if (message !== null) setStatus(partsWith(message), true);
}

function cell(className) {
  const td = document.createElement('td');
  td.setAttribute('role', 'cell');
  td.className = className;
  return td;
}

function accountRow(account) {
  const cached = state.rowCache.get(account);
  if (cached) {
    // Built for an earlier render, it may still think it is the Tab stop.
    cached.tabIndex = account.index === state.activeIndex ? 0 : -1;
    return cached;
  }
  const row = document.createElement('tr');
  row.setAttribute('role', 'row');
  // The table is one Tab stop; the arrow keys move between its rows, and
  // the buttons, for the mouse, stay out of the Tab order.
  row.tabIndex = -1;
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
  edit.tabIndex = -1;
  remove.tabIndex = -1;
  actions.append(edit, remove);
  row.append(index, name, actions);
  state.rowCache.set(account, row);
  return row;
}

// One muted row across the table instead of accounts.
function noteRow(nodes) {
  const row = document.createElement('tr');
  row.setAttribute('role', 'row');
  row.className = 'no-match';
  const only = cell('no-match-text');
  only.colSpan = 3;
  only.append(...nodes);
  row.append(only);
  return row;
}

function noMatchRow(needle) {
  return noteRow(textWith('statusNoSearchMatch', { needle }));
}

// Nothing loaded yet says how the stick gets here; a loaded stick without
// accounts says so, rather than looking like a failed load.
function emptyRow(loaded) {
  const row = noteRow([t(loaded ? 'listEmptyStick' : 'listNoStick')]);
  row.classList.add('empty-list');
  return row;
}

// The rows a frame can show go in at once and are painted first; the rest
// follow in one batch right after that paint. Rows out of view cost no
// layout (the style sheet's content-visibility), but building and styling
// a full stick's rows would hold back the first paint by a frame or two.
const ROW_HEIGHT_MIN = 30;

// At least as many rows as the frame shows: it is never taller than the
// window. The window's height costs no layout, the frame's would on every
// keystroke in the search field.
function firstScreenful() {
  return Math.ceil(window.innerHeight / ROW_HEIGHT_MIN) + 1;
}

function renderAccounts(accounts, port) {
  const hadFocus = list.body.contains(document.activeElement);
  state.lastAccounts = accounts;
  state.lastPort = port;
  const needle = state.filter.trim();
  const lowered = needle.toLowerCase();
  const shown = lowered === '' ? accounts : accounts.filter((a) => a.name.toLowerCase().includes(lowered));
  updateCapacity(shown.length, accounts.length);
  const stop = shown.find((account) => account.index === state.activeIndex) ?? shown[0];
  // The row holding the Tab stop is in the first batch, with those above it.
  const first = shown.slice(0, Math.max(firstScreenful(), shown.indexOf(stop) + 1));
  state.pendingRows = shown.slice(first.length);
  const rows = first.map(accountRow);
  if (shown.length === 0 && accounts.length > 0) rows.push(noMatchRow(needle));
  if (accounts.length === 0) rows.push(emptyRow(port !== null));
  list.body.replaceChildren(...rows);
  updateLetterJumpState(shown.length > 0);
  setTabStop(stop ? accountRow(stop) : null);
  // A reload after a change from the keyboard keeps the keyboard here.
  if (hadFocus && stop) accountRow(stop).focus();
  const render = ++state.renderCount;
  markFilling();
  if (state.pendingRows.length > 0) requestAnimationFrame(() => setTimeout(() => flushPendingRows(render), 0));
}

// Screen readers (and tests) learn that rows are still arriving.
function markFilling() {
  list.table.setAttribute('aria-busy', String(state.pendingRows.length > 0));
}

// The rows still waiting, now (the letter bar and the keys need them all).
function flushPendingRows(render = state.renderCount) {
  if (render !== state.renderCount || state.pendingRows.length === 0) return;
  list.body.append(...state.pendingRows.splice(0).map(accountRow));
  markFilling();
}

function accountRows() {
  flushPendingRows();
  return [...list.body.querySelectorAll('tr[data-index]')];
}

function setTabStop(row) {
  for (const other of list.body.querySelectorAll('tr[tabindex="0"]')) if (other !== row) other.tabIndex = -1;
  if (row) row.tabIndex = 0;
  state.activeIndex = row ? Number(row.dataset.index) : null;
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

function focusSearch() {
  list.search.focus();
  list.search.select();
}

function onSearchKey(event) {
  if (event.key !== 'Escape' || list.search.value === '') return;
  event.preventDefault();
  clearSearch();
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

// The row lands in view and becomes the table's Tab stop, so Tab goes on
// from the letter to it.
function jumpToLetter(letter) {
  const rows = accountRows();
  const at = jumpTarget(
    rows.map((row) => row.dataset.name),
    letter,
  );
  if (at < 0) return;
  const row = rows[at];
  row.scrollIntoView({ block: 'nearest' });
  setTabStop(row);
  for (const lit of list.body.querySelectorAll('.jump-highlight')) lit.classList.remove('jump-highlight');
  clearTimeout(state.jumpTimer);
  row.classList.add('jump-highlight');
  state.jumpTimer = setTimeout(() => row.classList.remove('jump-highlight'), JUMP_HIGHLIGHT_MS);
}

function moveInJumpBar(event) {
  const buttons = [...list.jumpBar.children];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  const next = rovingStep(event.key, at, buttons.length, { wrap: true });
  if (next === null) return;
  event.preventDefault();
  buttons[at].tabIndex = -1;
  buttons[next].tabIndex = 0;
  buttons[next].focus();
}

// Rows a Page key moves by: those the frame shows at once.
function rowsPerPage(row) {
  return Math.max(1, Math.floor(list.frame.clientHeight / Math.max(1, row.offsetHeight)) - 1);
}

// Up and down between rows; Enter edits the row, Delete asks to delete it,
// as its buttons do.
function onTableKey(event, startEdit) {
  const row = event.target.closest('tr[data-index]');
  if (!row) return;
  if ((event.key === 'Enter' || event.key === 'Delete') && event.target === row) {
    event.preventDefault();
    onRowAction(row, row.querySelector(event.key === 'Enter' ? '.edit-btn' : '.delete-btn'), startEdit);
    return;
  }
  const rows = accountRows();
  const next = rovingStep(event.key, rows.indexOf(row), rows.length, {
    keys: ['ArrowUp', 'ArrowDown'],
    page: rowsPerPage(row),
  });
  if (next === null) return;
  event.preventDefault();
  setTabStop(rows[next]);
  rows[next].focus();
}

// The stick renumbers its slots after every change, and another program
// may change them too. A change therefore names the account the page shows
// in its slot; the core checks that while it holds the port and sends
// nothing when the slot holds another one now: the list was stale.
export async function refuseStaleList() {
  await loadAccounts({ quiet: true });
  setStatus(t('statusListChanged'), true);
}

async function deleteAccount(index, port, name) {
  if (!(await askConfirm(textWith('confirmDeleteAccount', { name })))) return;
  setStatus(t('statusDeletingAccount', { index }));
  try {
    await invoke('delete_account', { port, index, expectName: name });
  } catch (error) {
    if (isListChanged(error)) await refuseStaleList();
    else setStatus(messageOf(error), true);
    return;
  }
  setStatus(t('statusAccountDeleted', { index }));
  await loadAccounts({ quiet: true });
}

// `startEdit(index, port)` is the form's: the list only knows which row.
function onAccountsClick(event, startEdit) {
  const button = event.target.closest('button');
  const row = button?.closest('tr[data-index]');
  if (!row) return;
  setTabStop(row);
  onRowAction(row, button, startEdit);
}

function onRowAction(row, button, startEdit) {
  const index = Number(row.dataset.index);
  const port = state.lastPort;
  if (button.classList.contains('edit-btn')) {
    whileBusy(button, () => startEdit(index, port));
  } else if (button.classList.contains('delete-btn')) {
    whileBusy(button, () => deleteAccount(index, port, row.dataset.name));
  }
}

// A list belongs to the port it came from: once another port is chosen its
// rows would act on a stick that is not the one shown, so they go.
function forgetListOf(port) {
  if (state.lastPort === null || port === state.lastPort) return;
  renderAccounts([], null);
}

export function startList({ startEdit }) {
  buildLetterJump();
  renderAccounts([], null);
  setListLoader(loadAccounts);
  onLanguageChange(() => {
    state.rowCache = new WeakMap();
    renderAccounts(state.lastAccounts, state.lastPort);
  });
  onPortChange(forgetListOf);
  list.loadButton.addEventListener('click', () => whileBusy(list.loadButton, loadAccounts));
  list.search.addEventListener('input', onSearchInput);
  onKeysIn(list.search, onSearchKey);
  onShortcut('search', focusSearch);
  list.searchClear.addEventListener('click', clearSearch);
  list.jumpBar.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-letter]');
    if (!button) return;
    for (const other of list.jumpBar.children) other.tabIndex = other === button ? 0 : -1;
    jumpToLetter(button.dataset.letter);
  });
  onKeysIn(list.jumpBar, moveInJumpBar);
  onKeysIn(list.body, (event) => onTableKey(event, startEdit));
  list.body.addEventListener('click', (event) => onAccountsClick(event, startEdit));
}
