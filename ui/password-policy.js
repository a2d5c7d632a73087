// Pure rules of the backup panel: how long ago the last backup was made.

export const LAST_BACKUP_KEY = 'sorvik-last-backup';
export const DAY_MS = 86400000;

const DECIMAL = /^-?\d+(\.\d+)?$/;

// Whole 24-hour periods since the stored time, or null when there is none
// or the stored text is not a plain decimal number.
export function lastBackupDays(stored, now) {
  if (stored == null || stored === '') return null;
  const text = String(stored).trim();
  if (!DECIMAL.test(text)) return null;
  const time = Number(text);
  if (!Number.isFinite(time)) return null;
  return Math.floor((now - time) / DAY_MS);
}

export function lastBackupHint(stored, now) {
  const days = lastBackupDays(stored, now);
  if (days === null) return { key: 'lastBackupNever', params: {}, warning: true };
  const warning = days >= 30;
  if (days <= 0) return { key: 'lastBackupToday', params: {}, warning };
  if (days === 1) return { key: 'lastBackupYesterday', params: {}, warning };
  return { key: 'lastBackupDays', params: { days }, warning };
}
