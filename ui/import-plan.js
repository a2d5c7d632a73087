// What the import preview shows for a plan from the core (plan_import_csv):
// the format line, the counts, the rows and the confirm button. Catalogue
// keys with their parameters, never finished texts, so the page fills them
// in its current language. No DOM here, so Node imports it.
import { hasRisk, typingRisk } from './typing-risk.js';

// In the order the counts are shown: what is written first, then what is not.
export const ACTIONS = Object.freeze(['add', 'rename', 'skip', 'refuse', 'no_room']);

// Only these rows go to the stick when the import is confirmed.
const WRITTEN = Object.freeze(['add', 'rename']);

const ACTION_KEYS = Object.freeze({
  add: 'importActionAdd',
  rename: 'importActionRename',
  skip: 'importActionSkip',
  refuse: 'importActionRefuse',
  no_room: 'importActionNoRoom',
});

const text = (value) => (typeof value === 'string' ? value : '');
const texts = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string') : []);
const isCount = (n) => Number.isSafeInteger(n) && n >= 0;

// Only a name other than the file's is news.
const otherName = (name, stored) => (stored !== '' && stored !== name ? stored : null);

// The catalogue key of a count: "one" and "other" forms, and a third for
// none where the sentence reads differently.
function counted(base, n, { none = false } = {}) {
  if (none && n === 0) return `${base}None`;
  return n === 1 ? `${base}One` : `${base}Other`;
}

// "Erkannt: Bitwarden", with a word on the encoding when the file was not
// UTF-8: its umlauts are then worth a look.
export function formatLine(plan) {
  const format = text(plan.format_label) || text(plan.format);
  const key = plan.encoding === 'windows-1252' ? 'importPreviewFormatWindows1252' : 'importPreviewFormat';
  return { key, params: { format } };
}

// What the stick's layout may type wrong in the row: the user name's
// characters (the page has it), and whether the password holds any (only
// the core has it, and says no more). Null when nothing is at risk, or the
// layout is not known (null).
export function typingMarks(row, layout) {
  if (layout === null) return null;
  const user = typingRisk(text(row.username), layout);
  const password = row.password_at_risk === true;
  if (!hasRisk(user) && !password) return null;
  return { user: hasRisk(user) ? user : null, password };
}

// An action the page does not know is shown, but never counted as written.
export function rowView(row, layout = null) {
  const action = Object.hasOwn(ACTION_KEYS, row.action) ? row.action : 'unknown';
  const name = text(row.name);
  return {
    line: isCount(row.zeile) ? row.zeile : null,
    name,
    // Skipped and refused rows have none.
    storedName: otherName(name, text(row.stored_name)),
    user: text(row.username),
    action,
    actionKey: ACTION_KEYS[action] ?? null,
    meldung: text(row.meldung),
    hints: texts(row.hints),
    typing: typingMarks(row, layout),
  };
}

export function actionCounts(rows) {
  const counts = Object.fromEntries(ACTIONS.map((action) => [action, 0]));
  for (const row of rows) if (Object.hasOwn(counts, row.action)) counts[row.action] += 1;
  return counts;
}

// The button says how many accounts it writes: the rows the table shows as
// added or renamed, which are the ones the core sends for this plan.
export function confirmButton(count) {
  return { key: counted('importPreviewConfirm', count), params: { count }, disabled: count === 0 };
}

// The stick's free slots when planned; nothing when the core did not limit
// the plan by them.
export function freeLine(free) {
  if (!isCount(free)) return null;
  return { key: counted('importPreviewFree', free, { none: true }), params: { free } };
}

// Everything the dialog shows for a plan result; `layout` is the stick's
// layout id, or null while it is not known.
export function previewModel(plan, layout = null) {
  const rows = (Array.isArray(plan?.rows) ? plan.rows : []).map((row) => rowView(row, layout));
  const counts = actionCounts(rows);
  const toWrite = WRITTEN.reduce((sum, action) => sum + counts[action], 0);
  return {
    handle: text(plan?.handle),
    format: formatLine(plan ?? {}),
    notes: texts(plan?.notes),
    free: freeLine(plan?.free),
    counts: ACTIONS.filter((action) => counts[action] > 0).map((action) => ({
      action,
      key: ACTION_KEYS[action],
      count: counts[action],
    })),
    rows,
    nothingKey: toWrite === 0 ? 'importPreviewNothing' : null,
    confirm: confirmButton(toWrite),
  };
}

// The lines the result dialog lists: the refused ones, and those stored
// under a name other than the file's, which the user would not find under
// the name they know. Lines taken as they were stay out: many good ones
// would hide the few that need a look.
export function resultEntries(result) {
  const lines = Array.isArray(result?.zeilen) ? result.zeilen : [];
  return lines
    .map((line) => ({
      line: isCount(line.zeile) ? line.zeile : null,
      name: text(line.name),
      storedAs: otherName(text(line.name), text(line.gespeichert_als)),
      meldung: text(line.meldung),
      refused: line.ok !== true,
    }))
    .filter((entry) => entry.refused || entry.storedAs !== null);
}
