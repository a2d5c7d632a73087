import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { confirmModel, missingAccountsMessage, missingNames, sizeText } from '../../ui/firmware-view.js';
import { setLanguage, t } from '../../ui/i18n.js';
import { DAY_MS } from '../../ui/password-policy.js';

const NBSP = '\u00a0';

function inLanguage(lang, check) {
  setLanguage(lang, null);
  try {
    check();
  } finally {
    setLanguage('de', null);
  }
}

const shown = (view) => (view === null ? null : t(view.key, view.params));

describe('sizeText', () => {
  // [case, bytes, German, English]
  const cases = [
    ['no bytes', 0, '0 Byte', '0 bytes'],
    ['one byte', 1, '1 Byte', '1 byte'],
    ['just under a kilobyte', 999, '999 Byte', '999 bytes'],
    ['a kilobyte, decimal', 1000, '1,0 kB', '1.0 kB'],
    ['a kibibyte is more than a kilobyte', 1024, '1,0 kB', '1.0 kB'],
    ['a half tenth rounds up', 1050, '1,1 kB', '1.1 kB'],
    ['256 UF2 blocks', 256 * 512, '131,1 kB', '131.1 kB'],
    ['the last tenth below a megabyte', 999949, '999,9 kB', '999.9 kB'],
    ['rounding up to 1000 kB is a megabyte', 999950, '1,0 MB', '1.0 MB'],
    ['the example', 1234567, '1,2 MB', '1.2 MB'],
    ['a full 16 MiB flash', 16 * 1024 * 1024, '16,8 MB', '16.8 MB'],
    ['rounding up to 1000 MB is a gigabyte', 999950000, '1,0 GB', '1.0 GB'],
    ['past the largest unit the number grows', 2e12, '2000,0 GB', '2000.0 GB'],
  ];
  for (const [name, bytes, de, en] of cases) {
    it(name, () => {
      // Number and unit never part at the end of a line.
      inLanguage('de', () => assert.equal(shown(sizeText(bytes)), de.replace(' ', NBSP)));
      inLanguage('en', () => assert.equal(shown(sizeText(bytes)), en.replace(' ', NBSP)));
    });
  }

  test('what is no byte count has no size', () => {
    for (const bytes of [-1, 1.5, Number.NaN, Infinity, 2 ** 53, '1000', null, undefined, {}]) {
      assert.equal(sizeText(bytes, 'de'), null, String(bytes));
    }
  });

  test('the decimal mark is the language asked for, by default the page’s', () => {
    inLanguage('en', () => {
      assert.deepEqual(sizeText(1234567), { key: 'sizeMegabytes', params: { size: '1.2' } });
      assert.deepEqual(sizeText(1234567, 'de'), { key: 'sizeMegabytes', params: { size: '1,2' } });
    });
  });
});

describe('confirmModel', () => {
  const NOW = Date.UTC(2026, 6, 28, 8, 0, 0);
  const choice = {
    handle: '0123456789abcdef0123456789abcdef',
    file_name: 'stick-0.3.uf2',
    size: 1234567,
    family: 'RP2350 (ARM, Secure)',
    expires_s: 600,
  };

  test('the file as the core checked it, in the page’s words', () => {
    const model = confirmModel(choice, String(NOW - 2 * DAY_MS), NOW, 'de');
    assert.deepEqual(model, {
      handle: choice.handle,
      fileName: 'stick-0.3.uf2',
      size: { key: 'sizeMegabytes', params: { size: '1,2' } },
      family: 'RP2350 (ARM, Secure)',
      backup: { key: 'lastBackupDays', params: { days: 2 }, warning: false },
    });
  });

  // [case, stored last backup, what the confirmation says, warning]: the
  // backup panel's own texts.
  const backups = [
    ['no backup yet', null, 'Noch kein Backup erstellt.', true],
    ['a damaged entry counts as none', 'gestern', 'Noch kein Backup erstellt.', true],
    ['today', String(NOW - 3600000), 'Letztes Backup: heute.', false],
    ['40 days ago', String(NOW - 40 * DAY_MS), 'Letztes Backup: vor 40 Tagen.', true],
  ];
  for (const [name, stored, text, warning] of backups) {
    it(`last backup: ${name}`, () => {
      const { backup } = confirmModel(choice, stored, NOW, 'de');
      assert.equal(t(backup.key, backup.params), text);
      assert.equal(backup.warning, warning);
    });
  }

  test('a file name is kept as it came; the page shows its direction controls', () => {
    assert.equal(confirmModel({ ...choice, file_name: 'fw\u202Efu2.exe' }, null, NOW).fileName, 'fw\u202Efu2.exe');
  });

  test('fields missing or of another type stay empty, never "undefined"', () => {
    for (const broken of [null, {}, { handle: 7, file_name: ['x'], size: '12', family: null }]) {
      const model = confirmModel(broken, null, NOW, 'en');
      assert.deepEqual(
        [model.handle, model.fileName, model.size, model.family],
        ['', '', null, ''],
        JSON.stringify(broken),
      );
    }
  });
});

describe('missingAccountsMessage', () => {
  // The message as one text, and the names the page isolates.
  const joined = (parts) => parts.map((part) => (typeof part === 'string' ? part : part.value)).join('');
  const isolatedNames = (parts) => parts.filter((part) => typeof part !== 'string').map((part) => part.value);

  test('no report, or one without missing names, says nothing', () => {
    for (const report of [null, undefined, 'Mail', {}, { missing: [] }, { missing: 'Mail' }, { missing: [1, null] }]) {
      assert.equal(missingAccountsMessage(report), null, JSON.stringify(report));
    }
  });

  // [case, missing, German, English]
  const cases = [
    [
      'one account: the singular',
      ['Mail'],
      'Nach dem Firmware-Update fehlt auf dem Stick der Account „Mail“. Er lässt sich aus einem Backup zurückholen: mit „Backup wiederherstellen“ unter „Sichern & Wiederherstellen“.',
      'After the firmware update, the account “Mail” is missing from the stick. It can be brought back from a backup: with “Restore backup” under “Backup & Restore”.',
    ],
    [
      'two accounts: the plural with their count, in the core’s order',
      ['Mail', 'Bank'],
      'Nach dem Firmware-Update fehlen auf dem Stick 2 Accounts: „Mail“, „Bank“. Sie lassen sich aus einem Backup zurückholen: mit „Backup wiederherstellen“ unter „Sichern & Wiederherstellen“.',
      'After the firmware update, 2 accounts are missing from the stick: “Mail”, “Bank”. They can be brought back from a backup: with “Restore backup” under “Backup & Restore”.',
    ],
    [
      'names that look like placeholders stay as they are',
      ['{count}', '{names}', 'a, b'],
      'Nach dem Firmware-Update fehlen auf dem Stick 3 Accounts: „{count}“, „{names}“, „a, b“. Sie lassen sich aus einem Backup zurückholen: mit „Backup wiederherstellen“ unter „Sichern & Wiederherstellen“.',
      'After the firmware update, 3 accounts are missing from the stick: “{count}”, “{names}”, “a, b”. They can be brought back from a backup: with “Restore backup” under “Backup & Restore”.',
    ],
  ];
  for (const [name, missing, de, en] of cases) {
    it(name, () => {
      inLanguage('de', () => {
        const parts = missingAccountsMessage({ missing });
        assert.equal(joined(parts), de);
        assert.deepEqual(isolatedNames(parts), missing, 'each name a piece of its own, and nothing else');
      });
      inLanguage('en', () => {
        const parts = missingAccountsMessage({ missing });
        assert.equal(joined(parts), en);
        assert.deepEqual(isolatedNames(parts), missing);
      });
    });
  }

  test('only names count: what is no text is left out before singular or plural is chosen', () => {
    assert.deepEqual(missingNames({ missing: ['Mail', 3, null, 'Bank'] }), ['Mail', 'Bank']);
    inLanguage('en', () => {
      assert.match(
        joined(missingAccountsMessage({ missing: [7, 'Mail', {}] })),
        /^After the firmware update, the account “Mail” is missing/,
      );
    });
  });
});
