// What the page shows around a firmware update: the confirmation for a file
// the core has checked (choose_firmware) and the message when accounts are
// missing afterwards (take_update_report). Catalogue keys with their
// parameters, or pieces of a catalogue text, so the page fills them in its
// current language. No DOM here, so Node imports it.
import { currentLanguage, tParts } from './i18n.js';
import { lastBackupHint } from './password-policy.js';

const text = (value) => (typeof value === 'string' ? value : '');
const isCount = (n) => Number.isSafeInteger(n) && n >= 0;

// Decimal units, as the desktop's file dialog and file manager count them,
// so that the size matches the one the user has just seen there.
const UNITS = Object.freeze([
  { key: 'sizeKilobytes', bytes: 1e3 },
  { key: 'sizeMegabytes', bytes: 1e6 },
  { key: 'sizeGigabytes', bytes: 1e9 },
]);

const DECIMAL_MARK = Object.freeze({ de: ',', en: '.' });

// "1,2 MB" or "1.2 MB": one decimal from a kilobyte on, the language's
// decimal mark; null for what is no byte count.
export function sizeText(bytes, lang = currentLanguage()) {
  if (!isCount(bytes)) return null;
  if (bytes < UNITS[0].bytes) {
    return { key: bytes === 1 ? 'sizeByteOne' : 'sizeByteOther', params: { size: String(bytes) } };
  }
  let at = UNITS.findLastIndex((unit) => bytes >= unit.bytes);
  let tenths = Math.round((bytes * 10) / UNITS[at].bytes);
  // 999,950 bytes round to 1000.0 kB: that is 1.0 MB.
  if (tenths >= 10000 && at < UNITS.length - 1) {
    at += 1;
    tenths = Math.round((bytes * 10) / UNITS[at].bytes);
  }
  const size = `${Math.floor(tenths / 10)}${DECIMAL_MARK[lang] ?? '.'}${tenths % 10}`;
  return { key: UNITS[at].key, params: { size } };
}

// Everything the confirmation shows for the core's answer to
// choose_firmware, with the last backup's age as the backup panel tells it.
export function confirmModel(choice, storedLastBackup, now, lang = currentLanguage()) {
  return {
    handle: text(choice?.handle),
    fileName: text(choice?.file_name),
    size: sizeText(choice?.size, lang),
    family: text(choice?.family),
    backup: lastBackupHint(storedLastBackup, now),
  };
}

// The names the core found gone after an update; none for no report.
export function missingNames(report) {
  const missing = report !== null && typeof report === 'object' ? report.missing : null;
  return Array.isArray(missing) ? missing.filter((name) => typeof name === 'string') : [];
}

// The message for them in pieces: plain text, and one { param: 'name',
// value } piece per name for the page to isolate; null when none is missing.
export function missingAccountsMessage(report) {
  const names = missingNames(report);
  if (names.length === 0) return null;
  const key = names.length === 1 ? 'statusMissingAfterUpdateOne' : 'statusMissingAfterUpdateOther';
  const list = names.flatMap((name, at) => [...(at > 0 ? [', '] : []), ...tParts('quotedName', { name })]);
  return tParts(key, { count: names.length, names: '' }).flatMap((part) => {
    if (typeof part === 'string') return [part];
    return part.param === 'names' ? list : [part.value];
  });
}
