// Pure rules of the backup panel: the backup-password policy, the proposed
// file name, how long ago the last backup was made and what a restore did.

export const LAST_BACKUP_KEY = 'sorvik-last-backup';
export const DAY_MS = 86400000;

// Nothing limits the guesses against a stolen backup file, so length
// counts for more than forced character classes; the tests below catch
// what an attacker tries first.
export const MIN_BACKUP_PASSWORD_LENGTH = 12;
export const PATTERN_RUN_LENGTH = 4;
export const KEYBOARD_ROWS = Object.freeze(['qwertzuiop', 'qwertyuiop', 'asdfghjkl', 'yxcvbnm', 'zxcvbnm', '1234567890']);
export const COMMON_WEAK_WORDS = Object.freeze([
  'password', 'passwort', 'letmein', 'welcome', 'willkommen', 'admin', 'administrator', 'iloveyou',
  'ichliebedich', 'monkey', 'dragon', 'master', 'sunshine', 'football', 'baseball', 'shadow', 'michael',
  'superman', 'batman', 'starwars', 'trustno1', 'geheim', 'sommer', 'winter', 'fruehling', 'herbst',
  'hallo', 'qwertz', 'qwerty', 'asdfgh', 'zxcvbn', 'sorvik', 'backup', 'sicherung',
  // The product's own name in the spellings people type to dodge it.
  's0rvik', 'sorv1k', 's0rv1k', '5orvik', 'kivros',
]);

// Characters, not UTF-16 units: an emoji is one character to the user.
const characters = (text) => [...text];

function lowDiversity(chars) {
  const distinct = new Set(chars).size;
  return distinct < 4 || distinct < chars.length / 4;
}

function sequentialRun(chars) {
  let rising = 1;
  let falling = 1;
  for (let i = 1; i < chars.length; i += 1) {
    const step = chars[i].codePointAt(0) - chars[i - 1].codePointAt(0);
    rising = step === 1 ? rising + 1 : 1;
    falling = step === -1 ? falling + 1 : 1;
    if (rising >= PATTERN_RUN_LENGTH || falling >= PATTERN_RUN_LENGTH) return true;
  }
  return false;
}

const KEYBOARD_WALKS = KEYBOARD_ROWS.flatMap((row) => {
  const walks = [];
  for (const line of [row, [...row].reverse().join('')]) {
    for (let i = 0; i + PATTERN_RUN_LENGTH <= line.length; i += 1) walks.push(line.slice(i, i + PATTERN_RUN_LENGTH));
  }
  return walks;
});

const keyboardWalk = (lowered) => KEYBOARD_WALKS.some((walk) => lowered.includes(walk));
const commonWord = (lowered) => COMMON_WEAK_WORDS.some((word) => lowered.includes(word));

// Nothing when the password will do, else the catalogue key of the reason.
export function checkBackupPasswordPolicy(password) {
  const text = String(password ?? '');
  if (characters(text).length < MIN_BACKUP_PASSWORD_LENGTH) return 'statusBackupPasswordTooShort';
  const lowered = text.toLowerCase();
  const chars = characters(lowered);
  if (lowDiversity(chars) || sequentialRun(chars) || keyboardWalk(lowered) || commonWord(lowered)) {
    return 'statusBackupPasswordWeak';
  }
  return undefined;
}

const twoDigits = (n) => String(n).padStart(2, '0');

// Local time, no colons (Windows refuses them), sorts by date.
export function backupFileName(date = new Date()) {
  const day = `${date.getFullYear()}${twoDigits(date.getMonth() + 1)}${twoDigits(date.getDate())}`;
  const time = `${twoDigits(date.getHours())}${twoDigits(date.getMinutes())}${twoDigits(date.getSeconds())}`;
  return `Sorvik_${day}-${time}.json`;
}

// The core's result lines of a restore, one per account of the file, in
// the page's language: "NAME: wiederhergestellt", "NAME: übersprungen
// (existiert bereits)" or "NAME: Fehler - REASON", in English "NAME:
// restored", "NAME: skipped (already exists)" or "NAME: Error - REASON".
// The name comes first and may hold any word, so the ending decides; a
// line that ends neither way counts as failed, so that nothing the core
// did not confirm passes for done.
const RESTORED_ENDINGS = Object.freeze([': wiederhergestellt', ': restored']);
const PRESENT_ENDINGS = Object.freeze([': übersprungen (existiert bereits)', ': skipped (already exists)']);

const endsWithOne = (line, endings) => endings.some((ending) => line.endsWith(ending));

export function restoreCounts(lines) {
  const counts = { restored: 0, present: 0, failed: 0 };
  for (const line of lines) {
    const text = String(line);
    if (endsWithOne(text, RESTORED_ENDINGS)) counts.restored += 1;
    else if (endsWithOne(text, PRESENT_ENDINGS)) counts.present += 1;
    else counts.failed += 1;
  }
  return counts;
}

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
