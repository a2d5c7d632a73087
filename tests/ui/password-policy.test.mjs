import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { setLanguage, t } from '../../ui/i18n.js';
import { DAY_MS, lastBackupDays, lastBackupHint } from '../../ui/password-policy.js';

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
