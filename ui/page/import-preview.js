// The import preview: what a planned CSV import will do, row by row, before
// anything reaches the stick. It answers whether the user confirmed; the
// caller then sends the plan's handle, or nothing. Every text from the file
// or the core goes in as text (see dom.js).
import { displayText } from '../display-text.js';
import { currentLanguage, t } from '../i18n.js';
import { previewModel } from '../import-plan.js';
import { riskWarning } from '../typing-risk.js';
import { answeringDialog, byId, isolated } from './dom.js';

const preview = {
  dialog: byId('import-preview-dialog'),
  format: byId('import-preview-format'),
  notes: byId('import-preview-notes'),
  free: byId('import-preview-free'),
  counts: byId('import-preview-counts'),
  frame: byId('import-preview-frame'),
  rows: byId('import-preview-rows'),
  nothing: byId('import-preview-nothing'),
  confirm: byId('import-preview-confirm-btn'),
  cancel: byId('import-preview-cancel-btn'),
};

const answers = answeringDialog(preview.dialog, false);

// --- The rows -------------------------------------------------------------------

function element(tag, className, ...content) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  made.append(...content);
  return made;
}

// A name, stored name or user name: isolated, empty when there is none.
const nameCell = (text) => element('td', 'import-name', ...(text ? [isolated(text)] : []));

// The row is still imported; the marks say what to check at the login page.
function typingLines(typing, layout) {
  if (typing === null) return [];
  const shownLayout = displayText(layout);
  const lines = [];
  if (typing.user) {
    const warning = riskWarning(typing.user, shownLayout, t, currentLanguage());
    lines.push(t('importTypingRiskUser', { warning }));
  }
  if (typing.password) lines.push(t('importTypingRiskPassword', { layout: shownLayout }));
  return lines;
}

function whatCell(view, layout) {
  const cell = element('td', 'import-what');
  if (view.actionKey) cell.append(element('strong', 'import-action', t(view.actionKey)), ' ');
  cell.append(displayText(view.meldung));
  if (view.hints.length > 0) {
    cell.append(element('ul', 'import-hints', ...view.hints.map((hint) => element('li', '', displayText(hint)))));
  }
  const typing = typingLines(view.typing, layout);
  if (typing.length > 0) {
    cell.append(element('ul', 'import-typing-risk', ...typing.map((line) => element('li', '', line))));
  }
  return cell;
}

// The action as a class of the row, so that each kind reads differently.
function rowElement(view, layout) {
  const row = element(
    'tr',
    `import-row import-${view.action.replace('_', '-')}`,
    element('td', 'import-line', view.line === null ? '' : String(view.line)),
    nameCell(view.name),
    nameCell(view.storedName),
    nameCell(view.user),
    whatCell(view, layout),
  );
  row.dataset.action = view.action;
  if (view.typing !== null) row.classList.add('typing-risk-row');
  return row;
}

// --- The dialog -----------------------------------------------------------------

function showLine(line, message) {
  line.textContent = message ?? '';
  line.hidden = message === null;
}

function fill(model, layout) {
  preview.format.textContent = t(model.format.key, model.format.params);
  preview.notes.replaceChildren(...model.notes.map((note) => element('li', '', displayText(note))));
  preview.notes.hidden = model.notes.length === 0;
  showLine(preview.free, model.free && t(model.free.key, model.free.params));
  preview.counts.replaceChildren(
    ...model.counts.map(({ action, key, count }) =>
      element(
        'li',
        `import-count import-${action.replace('_', '-')}`,
        t('importPreviewCount', { label: t(key), count }),
      ),
    ),
  );
  preview.rows.replaceChildren(...model.rows.map((view) => rowElement(view, layout)));
  showLine(preview.nothing, model.nothingKey && t(model.nothingKey));
  preview.confirm.textContent = t(model.confirm.key, model.confirm.params);
  preview.confirm.disabled = model.confirm.disabled;
}

// Shows the plan from plan_import_csv; true once the user confirmed it.
// `layout`: the stick's layout id, or null while it is not known.
export function askImportPreview(plan, layout) {
  const answer = answers.ask(() => fill(previewModel(plan, layout), layout));
  preview.frame.scrollTop = 0;
  // The dialog itself, not the confirm button: an Enter pressed out of
  // habit must not write to the stick.
  preview.dialog.focus();
  return answer;
}

export function startImportPreview() {
  preview.confirm.addEventListener('click', () => answers.settle(true));
  preview.cancel.addEventListener('click', () => answers.settle(false));
  // Escape closes the dialog by itself: that is Cancel.
  preview.dialog.addEventListener('close', answers.closed);
}
