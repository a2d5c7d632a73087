// The confirmation before flashing: the checked file, its size and chip,
// the age of the last backup, and the choice between flashing, making a
// backup first and neither. It answers 'flash', 'backup' or 'cancel'; the
// caller then sends the file's handle, or nothing. The file name and the
// core's texts go in as text (see dom.js).
import { displayText } from '../display-text.js';
import { t } from '../i18n.js';
import { answeringDialog, byId, isolated } from './dom.js';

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

const answers = answeringDialog(confirm.dialog, 'cancel');

// `model` is firmware-view.js's confirmModel.
function fill(model) {
  confirm.file.replaceChildren(isolated(model.fileName));
  confirm.size.textContent = model.size ? t(model.size.key, model.size.params) : '-';
  confirm.family.textContent = displayText(model.family);
  confirm.backup.textContent = t(model.backup.key, model.backup.params);
  confirm.backup.classList.toggle('warning', model.backup.warning);
}

export function askFlashConfirm(model) {
  const answer = answers.ask(() => fill(model));
  // The dialog itself, not the flash button: an Enter pressed out of
  // habit must not restart the stick.
  confirm.dialog.focus();
  return answer;
}

export function startFirmwareDialog() {
  confirm.flash.addEventListener('click', () => answers.settle('flash'));
  confirm.backupFirst.addEventListener('click', () => answers.settle('backup'));
  confirm.cancel.addEventListener('click', () => answers.settle('cancel'));
  // Escape closes the dialog by itself: that is Cancel.
  confirm.dialog.addEventListener('close', answers.closed);
}
