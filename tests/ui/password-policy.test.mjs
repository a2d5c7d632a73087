import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it, test } from 'node:test';

import { catalogue, setLanguage, t } from '../../ui/i18n.js';
import {
  COMMON_WEAK_WORDS,
  DAY_MS,
  backupFileName,
  checkBackupPasswordPolicy,
  lastBackupDays,
  lastBackupHint,
  restoreCounts,
} from '../../ui/password-policy.js';

// A fixed clock: 28 July 2026, 08:00 UTC.
const NOW = Date.UTC(2026, 6, 28, 8, 0, 0);
const HOUR_MS = 3600000;
const ago = (ms) => String(NOW - ms);

describe('last-backup hint', () => {
  // [case, stored value, days, hint key, warning]
  const cases = [
    ['never', null, null, 'lastBackupNever', true],
    ['undefined', undefined, null, 'lastBackupNever', true],
    ['empty text', '', null, 'lastBackupNever', true],
    ['just now', ago(0), 0, 'lastBackupToday', false],
    ['23:00 the day before, now 08:00', ago(9 * HOUR_MS), 0, 'lastBackupToday', false],
    ['a clock set back: stored time ahead', ago(-3 * DAY_MS), -3, 'lastBackupToday', false],
    ['exactly 24 hours', ago(DAY_MS), 1, 'lastBackupYesterday', false],
    ['47 hours', ago(47 * HOUR_MS), 1, 'lastBackupYesterday', false],
    ['two days', ago(2 * DAY_MS), 2, 'lastBackupDays', false],
    ['a minute short of 30 days', ago(30 * DAY_MS - 60000), 29, 'lastBackupDays', false],
    ['30 days', ago(30 * DAY_MS), 30, 'lastBackupDays', true],
    ['a year', ago(365 * DAY_MS), 365, 'lastBackupDays', true],
    ['stored as a number', NOW - 3 * DAY_MS, 3, 'lastBackupDays', false],
    ['with a fraction', `${NOW - DAY_MS}.5`, 0, 'lastBackupToday', false],
  ];
  for (const [name, stored, days, key, warning] of cases) {
    it(name, () => {
      assert.equal(lastBackupDays(stored, NOW), days);
      const params = key === 'lastBackupDays' ? { days } : {};
      assert.deepEqual(lastBackupHint(stored, NOW), { key, params, warning });
    });
  }

  test('a damaged stored value counts as never', () => {
    for (const stored of ['yesterday', '12abc', '0x10', '1e12', 'NaN', 'Infinity', '-', '.5', '1.', '[]']) {
      assert.equal(lastBackupDays(stored, NOW), null, stored);
      assert.deepEqual(lastBackupHint(stored, NOW), { key: 'lastBackupNever', params: {}, warning: true }, stored);
    }
  });

  test('the hint reads as a sentence in both languages', () => {
    const hint = lastBackupHint(ago(30 * DAY_MS), NOW);
    setLanguage('de', null);
    assert.equal(t(hint.key, hint.params), 'Letztes Backup: vor 30 Tagen.');
    setLanguage('en', null);
    assert.equal(t(hint.key, hint.params), 'Last backup: 30 days ago.');
  });
});

describe('backup-password policy', () => {
  const SHORT = 'statusBackupPasswordTooShort';
  const WEAK = 'statusBackupPasswordWeak';
  // [case, password, expected key or undefined]
  const cases = [
    ['empty', '', SHORT],
    ['11 characters, strong otherwise', 'Tq7#mZ!x2Lw', SHORT],
    ['11 characters of a blocklist word', 'Password123', SHORT],
    ['11 umlauts and an emoji count as characters', 'äöüßÄÖÜ€😀xy', SHORT],
    ['12 mixed characters', 'Tq7#mZ!x2Lwe', undefined],
    ['16 characters, 3 distinct', 'aq7aq7aq7aq7aq7a', WEAK],
    ['20 characters, 4 distinct (fewer than a quarter)', 'aq7!aq7!aq7!aq7!aq7!', WEAK],
    ['20 characters, 5 distinct (a quarter)', 'aq7!Zaq7!Zaq7!Zaq7!Z', undefined],
    ['case does not add diversity', 'AaQqAaQqAaQqAaQq', WEAK],
    ['rising run "6789" inside', 'Tq#mZ!6789xLw', WEAK],
    ['falling run "9876"', 'Tq#mZ!9876xLw', WEAK],
    ['letters "wxyz" and "dcba"', 'Tq#m!wxyzLe7', WEAK],
    ['falling letters', 'Tq#m!7DCBALe', WEAK],
    ['run of three alone', 'Tq#mZ!678xLw', undefined],
    ['two runs of three', 'abc!Tq#mZxyz', undefined],
    ['keyboard walk backwards "poiu"', 'Tq#m7!poiuXe', WEAK],
    ['keyboard walk forwards "asdf"', 'Tq#m7!ASDFxe', WEAK],
    ['keyboard walk on the German row "rtzu"', 'Tq#m7!rtzuXe', WEAK],
    ['keyboard walk on the English row "rtyu"', 'Tq#m7!rtyuXe', WEAK],
    ['bottom row backwards "nbvc"', 'Tq#m7!nbvcXe', WEAK],
    ['digit row backwards "0987"', 'Tq#m!0987Xea', WEAK],
    ['three keys of a row alone', 'Tq#m7!poiXeL', undefined],
    ['blocklist word with text around it', 'x7#PaSsWoRt!9q', WEAK],
    ['the product name in capitals', '7#qSORVIK!2xe', WEAK],
    ['the product name as typed to dodge it', '7#qS0RV1K!2xe', WEAK],
  ];
  for (const [name, password, key] of cases) {
    it(name, () => assert.equal(checkBackupPasswordPolicy(password), key));
  }

  test('every blocklist word is found in any case with text around it', () => {
    for (const word of COMMON_WEAK_WORDS) {
      for (const variant of [word, word.toUpperCase(), word[0].toUpperCase() + word.slice(1)]) {
        assert.equal(checkBackupPasswordPolicy(`#7Qx${variant}!2Ze`), 'statusBackupPasswordWeak', variant);
      }
    }
  });
});

// The same table runs in the C++ tests, so the page and the CLI refuse
// the same backup passwords for the same reason.
const SHARED_CASES = JSON.parse(readFileSync(new URL('../backup_password_cases.json', import.meta.url), 'utf8'));

describe('backup-password policy, as the CLI applies it too', () => {
  for (const { password, result, why } of SHARED_CASES) {
    it(`${why}: ${JSON.stringify(password)}`, () =>
      assert.equal(checkBackupPasswordPolicy(password), result ?? undefined));
  }

  test('each reason is a text of its own in both languages', () => {
    const reasons = new Set(SHARED_CASES.map((c) => c.result).filter((key) => key !== null));
    assert.deepEqual([...reasons].sort(), ['statusBackupPasswordTooShort', 'statusBackupPasswordWeak']);
    for (const key of reasons) {
      assert.equal(typeof catalogue.de[key], 'string', key);
      assert.equal(typeof catalogue.en[key], 'string', key);
      assert.notEqual(catalogue.en[key], catalogue.de[key], key);
    }
  });
});

describe('proposed backup file name', () => {
  // Built from local fields, so the same text in any time zone.
  const cases = [
    ['the example', new Date(2026, 6, 28, 9, 5, 3), 'Sorvik_20260728-090503.json'],
    ['one minute before midnight', new Date(2026, 11, 31, 23, 59, 59), 'Sorvik_20261231-235959.json'],
    ['midnight', new Date(2027, 0, 1, 0, 0, 0), 'Sorvik_20270101-000000.json'],
  ];
  for (const [name, date, expected] of cases) {
    it(name, () => assert.equal(backupFileName(date), expected));
  }

  test('without a date it names the present moment', () => {
    assert.match(backupFileName(), /^Sorvik_\d{8}-\d{6}\.json$/);
  });

  test('the local date and hour, not UTC', () => {
    const saved = process.env.TZ;
    try {
      process.env.TZ = 'Europe/Berlin';
      // 22:30 UTC on 28 July is 00:30 the next day in Berlin (summer time).
      assert.equal(backupFileName(new Date(Date.UTC(2026, 6, 28, 22, 30, 0))), 'Sorvik_20260729-003000.json');
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});

describe('restore result', () => {
  // [case, result lines, expected counts]
  const cases = [
    ['nothing in the file', [], { restored: 0, present: 0, failed: 0 }],
    [
      'two restored, one already there, one failed',
      [
        'Bank: wiederhergestellt',
        'Mail: wiederhergestellt',
        'Forum: übersprungen (existiert bereits)',
        'Router: Fehler - Keine Antwort vom Stick (Zeitüberschreitung).',
      ],
      { restored: 2, present: 1, failed: 1 },
    ],
    [
      '"Fehler" in a name that was restored or already there',
      ['Fehlerberichte: wiederhergestellt', 'Ticket: Fehler: übersprungen (existiert bereits)'],
      { restored: 1, present: 1, failed: 0 },
    ],
    [
      'a name that reads like a result counts by its own ending',
      [
        'Alt: wiederhergestellt: übersprungen (existiert bereits)',
        'Neu: übersprungen (existiert bereits): wiederhergestellt',
      ],
      { restored: 1, present: 1, failed: 0 },
    ],
    [
      '"Fehler" in the name of a failed one',
      ['Fehlerportal: Fehler - Name ist zu lang'],
      { restored: 0, present: 0, failed: 1 },
    ],
    ['a line of another shape holding "Fehler"', ['Fehler beim Lesen'], { restored: 0, present: 0, failed: 1 }],
    [
      'the English lines: two restored, one already there, two failed',
      [
        'Bank: restored',
        'Mail: restored',
        'Forum: skipped (already exists)',
        'Router: Error - No answer from the stick (timed out).',
        'Shop: Error - the stick is full.',
      ],
      { restored: 2, present: 1, failed: 2 },
    ],
    [
      '"failed" in a name that was restored or already there',
      ['Failed logins: restored', 'failed-jobs: skipped (already exists)', 'Fehlerportal: restored'],
      { restored: 2, present: 1, failed: 0 },
    ],
    [
      '"Error" in the name of a failed one',
      ['Error log: Error - Name too long'],
      { restored: 0, present: 0, failed: 1 },
    ],
    ['an English line of another shape', ['Reading failed'], { restored: 0, present: 0, failed: 1 }],
    ['a line of no known shape counts as failed', ['Bank: something new'], { restored: 0, present: 0, failed: 1 }],
    [
      'an ending without its colon is no result',
      ['Bank restored', 'Mail wiederhergestellt', 'Forum skipped (already exists)'],
      { restored: 0, present: 0, failed: 3 },
    ],
  ];
  for (const [name, lines, counts] of cases) {
    it(name, () => assert.deepEqual(restoreCounts(lines), counts));
  }

  test('the summary gives the three counts and says a restore never overwrites, in both languages', () => {
    const counts = restoreCounts(['Bank: restored', 'Mail: skipped (already exists)', 'Zoo: Error - full']);
    setLanguage('de', null);
    assert.equal(
      t('statusRestoreSummary', counts),
      'Wiederherstellung abgeschlossen: 1 wiederhergestellt, 1 schon vorhanden, 1 fehlgeschlagen. Eine Wiederherstellung fügt nur Accounts hinzu und überschreibt nie einen vorhandenen.',
    );
    setLanguage('en', null);
    assert.equal(
      t('statusRestoreSummary', counts),
      'Restore complete: 1 restored, 1 already present, 1 failed. A restore only adds accounts and never overwrites an existing one.',
    );
    setLanguage('de', null);
  });
});
