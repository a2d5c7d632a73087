// The confirmation before flashing: the checked file, its size and chip,
// the age of the last backup, and the choice between flashing, making a
// backup first and neither. It answers 'flash', 'backup' or 'cancel'; the
// caller then sends the file's handle, or nothing. The file name and the
// core's texts go in as text (see dom.js).
import { displayText } from '../display-text.js';
import { t } from '../i18n.js';
import { byId, isolated } from './dom.js';

const confirm = {
  dialog: byId('flash-confirm-dialog'),
  file: byId('flash-confirm-file'),
  size: byId('flash-confirm-size'),
  family: byId('flash-confirm-family'),
  backup: byId('flash-confirm-backup'),
  flash: byId('flash-confirm-flash-btn'),
  backupFirst: byId('flash-confirm-backup-btn'),
  cancel: byId('flash-confirm-cancel-btn'),
};

let pending = null;

// `model` is firmware-view.js's confirmModel.
function fill(model) {
  confirm.file.replaceChildren(isolated(model.fileName));
  confirm.size.textContent = model.size ? t(model.size.key, model.size.params) : '-';
  confirm.family.textContent = displayText(model.family);
  confirm.backup.textContent = t(model.backup.key, model.backup.params);
  confirm.backup.classList.toggle('warning', model.backup.warning);
}

// The slot is emptied before the dialog closes, so the close event that
// follows a button finds nothing left to settle.
function settle(answer) {
  const answered = pending;
  pending = null;
  if (confirm.dialog.open) confirm.dialog.close();
  if (answered) answered(answer);
}

export function askFlashConfirm(model) {
  settle('cancel');
  fill(model);
  return new Promise((resolve) => {
    pending = resolve;
    confirm.dialog.showModal();
    // The dialog itself, not the flash button: an Enter pressed out of
    // habit must not restart the stick.
    confirm.dialog.focus();
  });
}

export function startFirmwareDialog() {
  confirm.flash.addEventListener('click', () => settle('flash'));
  confirm.backupFirst.addEventListener('click', () => settle('backup'));
  confirm.cancel.addEventListener('click', () => settle('cancel'));
  // Escape closes the dialog by itself: that is Cancel.
  confirm.dialog.addEventListener('close', () => {
    if (!confirm.dialog.open) settle('cancel');
  });
}
