// The backup panel: the hint on the last backup, making a backup and
// restoring one. The passwords are read from their fields when a run starts
// and handed to the core once; the page keeps no copy of them.
import { t } from '../i18n.js';
import {
  LAST_BACKUP_KEY,
  backupFileName,
  checkBackupPasswordPolicy,
  lastBackupHint,
  restoreCounts,
} from '../password-policy.js';
import { byId, textWith } from './dom.js';
import { clearMistake, clearMistakesOnInput, showMistake } from './field-errors.js';
import {
  invoke,
  onLanguageChange,
  reloadList,
  reportUnfinishedRun,
  selectedPort,
  setStatus,
  underProgress,
  whileNoRun,
} from './frame.js';

const backup = {
  lastHint: byId('last-backup-hint'),
  password: byId('backup-password'),
  confirm: byId('backup-password-confirm'),
  button: byId('backup-btn'),
  restorePassword: byId('restore-password'),
  restoreButton: byId('restore-btn'),
};

// The time of the last backup as stored, for every place that tells its age.
export function storedLastBackup() {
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

const BACKUP_FIELDS = [backup.password, backup.confirm];

// The first thing wrong with the backup password, if any: its key and the
// field to mend.
function backupPasswordProblem(password, repeated) {
  if (password === '') return { key: 'statusEnterBackupPassword', field: backup.password };
  if (password !== repeated) return { key: 'statusPasswordsMismatch', field: backup.confirm };
  const key = checkBackupPasswordPolicy(password);
  return key ? { key, field: backup.password } : null;
}

async function backupAccounts() {
  const port = selectedPort();
  if (!port) return;
  const problem = backupPasswordProblem(backup.password.value, backup.confirm.value);
  if (problem) {
    showMistake(problem.field, t(problem.key), BACKUP_FIELDS);
    return;
  }
  for (const field of BACKUP_FIELDS) clearMistake(field);
  setStatus(t('statusCreatingBackup'));
  const saved = await underProgress(
    'progressTitleBackup',
    'progressTextBackup',
    (options) =>
      invoke('export_backup', { port, password: backup.password.value, fileName: backupFileName() }, options),
    { stoppable: true },
  );
  // A failure, a closed save dialog and a stopped run keep both fields, so
  // a typing error can be mended without typing everything again.
  if ('error' in saved) {
    await reportUnfinishedRun(saved.error, { wrote: false });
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
    showMistake(backup.restorePassword, t('statusEnterBackupPasswordRestore'));
    return;
  }
  clearMistake(backup.restorePassword);
  setStatus(t('statusRestoringBackup'));
  const restored = await underProgress(
    'progressTitleRestore',
    'progressTextRestore',
    (options) => invoke('import_backup', { port, password: backup.restorePassword.value }, options),
    { stoppable: true },
  );
  // A stopped restore keeps its password: run again, it skips the accounts
  // already written and goes on with the rest. So does a closed file dialog.
  if ('error' in restored) {
    await reportUnfinishedRun(restored.error, { wrote: true });
    return;
  }
  const counts = restoreCounts(restored.value);
  setStatus(t('statusRestoreSummary', counts), counts.failed > 0);
  backup.restorePassword.value = '';
  // Quietly: the summary is what the user waits for.
  await reloadList({ quiet: true });
}

// Where a user sent to make a backup first starts typing.
export function focusBackupPassword() {
  backup.password.focus();
}

export function startBackup() {
  updateLastBackupHint();
  onLanguageChange(updateLastBackupHint);
  clearMistakesOnInput([...BACKUP_FIELDS, backup.restorePassword]);
  backup.button.addEventListener('click', () => whileNoRun(backup.button, backupAccounts));
  backup.restoreButton.addEventListener('click', () => whileNoRun(backup.restoreButton, restoreAccounts));
}
