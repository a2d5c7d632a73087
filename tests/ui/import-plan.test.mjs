import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { catalogue, setLanguage, t } from '../../ui/i18n.js';
import { ACTIONS, previewModel, resultEntries, rowView } from '../../ui/import-plan.js';

// A row of a plan as the core sends it; `fields` overrides.
const row = (action, fields = {}) => ({
  zeile: 2,
  name: 'github.com',
  stored_name: action === 'skip' || action === 'refuse' ? '' : 'github.com',
  username: 'alice',
  action,
  meldung: `reason for ${action}`,
  hints: [],
  ...fields,
});

const plan = (rows, fields = {}) => ({
  handle: '0123456789abcdef0123456789abcdef',
  format: 'bitwarden',
  format_label: 'Bitwarden',
  encoding: 'utf-8',
  notes: [],
  free: 250,
  count: rows.filter((r) => r.action === 'add' || r.action === 'rename').length,
  expires_s: 600,
  rows,
  ...fields,
});

function inBoth(check) {
  for (const lang of ['de', 'en']) {
    setLanguage(lang, null);
    check(lang);
  }
  setLanguage('de', null);
}

describe('previewModel: the confirm button and the counts', () => {
  // [case, actions of the plan's rows, count on the button, counts shown]
  const cases = [
    [
      'one of each',
      ['add', 'rename', 'skip', 'refuse', 'no_room'],
      2,
      { add: 1, rename: 1, skip: 1, refuse: 1, no_room: 1 },
    ],
    ['a single account to write', ['add', 'skip', 'skip'], 1, { add: 1, skip: 2 }],
    ['renamed rows are written too', ['rename', 'rename', 'rename'], 3, { rename: 3 }],
    ['nothing to write', ['skip', 'refuse', 'no_room'], 0, { skip: 1, refuse: 1, no_room: 1 }],
    ['a file without rows', [], 0, {}],
    ['an action the page does not know is shown, never counted', ['add', 'merge'], 1, { add: 1 }],
  ];
  for (const [name, actions, count, shown] of cases) {
    it(name, () => {
      const model = previewModel(plan(actions.map((action) => row(action))));
      assert.deepEqual(model.confirm, {
        key: count === 1 ? 'importPreviewConfirmOne' : 'importPreviewConfirmOther',
        params: { count },
        disabled: count === 0,
      });
      assert.equal(model.nothingKey, count === 0 ? 'importPreviewNothing' : null);
      assert.deepEqual(
        model.counts.map(({ action, count: n }) => [action, n]),
        Object.entries(shown),
      );
      assert.equal(model.rows.length, actions.length, 'every row is shown');
    });
  }

  test('the counts keep the order of the actions, not of the file', () => {
    const model = previewModel(plan(['no_room', 'refuse', 'skip', 'rename', 'add'].map((a) => row(a))));
    assert.deepEqual(
      model.counts.map((c) => c.action),
      ACTIONS,
    );
  });

  // [count, German, English]
  const labels = [
    [0, '0 Accounts importieren', 'Import 0 accounts'],
    [1, '1 Account importieren', 'Import 1 account'],
    [2, '2 Accounts importieren', 'Import 2 accounts'],
    [256, '256 Accounts importieren', 'Import 256 accounts'],
  ];
  for (const [count, de, en] of labels) {
    it(`the button reads right for ${count}`, () => {
      const rows = Array.from({ length: count }, (_, i) => row('add', { zeile: i + 2, name: `Konto ${i}` }));
      const { confirm } = previewModel(plan(rows));
      inBoth((lang) => assert.equal(t(confirm.key, confirm.params), lang === 'de' ? de : en));
    });
  }

  test('each action has a label in both languages, and the count line reads as label and number', () => {
    const model = previewModel(plan(ACTIONS.map((action) => row(action))));
    for (const { key } of model.counts) {
      assert.ok(Object.hasOwn(catalogue.de, key) && Object.hasOwn(catalogue.en, key), key);
    }
    inBoth((lang) => {
      const skipped = model.counts.find((c) => c.action === 'skip');
      assert.equal(
        t('importPreviewCount', { label: t(skipped.key), count: skipped.count }),
        lang === 'de' ? 'Übersprungen: 1' : 'Skipped: 1',
      );
    });
  });
});

describe('previewModel: the lines above the table', () => {
  // [case, plan fields, German format line, English format line]
  const formats = [
    ['a known format', {}, 'Erkannt: Bitwarden', 'Detected: Bitwarden'],
    [
      "the stick's own lines, labelled by the core",
      { format: 'stick', format_label: 'Sorvik-Format' },
      'Erkannt: Sorvik-Format',
      'Detected: Sorvik-Format',
    ],
    ['no label: the format id', { format: 'keepassxc', format_label: '' }, 'Erkannt: keepassxc', 'Detected: keepassxc'],
  ];
  for (const [name, fields, de, en] of formats) {
    it(name, () => {
      const { format } = previewModel(plan([], fields));
      inBoth((lang) => assert.equal(t(format.key, format.params), lang === 'de' ? de : en));
    });
  }

  test('a file read as Windows-1252 says so, after the format', () => {
    const { format } = previewModel(plan([], { encoding: 'windows-1252' }));
    assert.equal(format.key, 'importPreviewFormatWindows1252');
    inBoth((lang) => {
      const line = t(format.key, format.params);
      assert.ok(line.startsWith(lang === 'de' ? 'Erkannt: Bitwarden. ' : 'Detected: Bitwarden. '), line);
      assert.match(line, /Windows-1252/);
    });
  });

  // [case, free, German, English]
  const free = [
    ['no slot left', 0, 'Auf dem Stick ist kein Platz mehr frei.', 'There is no free slot left on the stick.'],
    ['one slot', 1, 'Auf dem Stick ist noch Platz für 1 Account.', 'The stick has room for 1 more account.'],
    ['many', 250, 'Auf dem Stick ist noch Platz für 250 Accounts.', 'The stick has room for 250 more accounts.'],
  ];
  for (const [name, slots, de, en] of free) {
    it(`free slots: ${name}`, () => {
      const line = previewModel(plan([], { free: slots })).free;
      inBoth((lang) => assert.equal(t(line.key, line.params), lang === 'de' ? de : en));
    });
  }

  test('no free slots known: no line', () => {
    for (const slots of [null, undefined, -1, 2.5, '3']) {
      assert.equal(previewModel(plan([], { free: slots })).free, null, String(slots));
    }
  });

  test('file notes pass through; the handle is kept for the confirmed run', () => {
    const model = previewModel(plan([], { notes: ['Spalte „name“ doppelt', 7, null] }));
    assert.deepEqual(model.notes, ['Spalte „name“ doppelt']);
    assert.equal(model.handle, '0123456789abcdef0123456789abcdef');
  });

  test('a plan without the optional parts still gives a whole model', () => {
    const model = previewModel({ handle: 'h', rows: [row('add', { hints: undefined, zeile: undefined })] });
    assert.deepEqual(model.notes, []);
    assert.equal(model.free, null);
    assert.deepEqual(model.format, { key: 'importPreviewFormat', params: { format: '' } });
    assert.deepEqual(model.rows[0].hints, []);
    assert.equal(model.rows[0].line, null);
    assert.equal(model.confirm.disabled, false);
  });
});

describe('rowView', () => {
  // [case, row from the core, view]
  const cases = [
    [
      'added under its own name: no stored name shown',
      row('add'),
      { storedName: null, action: 'add', actionKey: 'importActionAdd' },
    ],
    [
      'renamed: the stored name shown',
      row('rename', { stored_name: 'github.com (alice)' }),
      { storedName: 'github.com (alice)', action: 'rename', actionKey: 'importActionRename' },
    ],
    [
      'skipped: the core gives no stored name',
      row('skip'),
      { storedName: null, action: 'skip', actionKey: 'importActionSkip' },
    ],
    ['refused', row('refuse'), { storedName: null, action: 'refuse', actionKey: 'importActionRefuse' }],
    [
      'no room, under a shortened name',
      row('no_room', { stored_name: 'github.co' }),
      { storedName: 'github.co', action: 'no_room', actionKey: 'importActionNoRoom' },
    ],
    ['an unknown action', row('merge'), { storedName: null, action: 'unknown', actionKey: null }],
    ['a name of Object itself is no action', row('toString'), { storedName: null, action: 'unknown', actionKey: null }],
  ];
  for (const [name, given, want] of cases) {
    it(name, () => {
      assert.deepEqual(rowView(given), {
        line: 2,
        name: 'github.com',
        user: 'alice',
        meldung: given.meldung,
        hints: [],
        typing: null,
        ...want,
      });
    });
  }

  test('texts from the file stay exactly as they came, hints in order', () => {
    const view = rowView(
      row('rename', {
        name: '\u202Eevil',
        stored_name: '\u202Eevil (a)',
        username: ' a ',
        hints: ['Das Passwort enthält „&“', 'Zweiter Hinweis'],
      }),
    );
    assert.deepEqual(
      [view.name, view.storedName, view.user, view.hints],
      ['\u202Eevil', '\u202Eevil (a)', ' a ', ['Das Passwort enthält „&“', 'Zweiter Hinweis']],
    );
  });
});

describe('resultEntries', () => {
  // [case, result lines, listed as [line, name, stored as, refused]]
  const cases = [
    ['lines taken as they were stay out', [{ zeile: 2, name: 'a', ok: true, meldung: 'ok' }], []],
    ['a refused line is listed', [{ zeile: 3, name: 'b', ok: false, meldung: 'x' }], [[3, 'b', null, true]]],
    [
      'a line stored under another name is listed with that name',
      [{ zeile: 4, name: 'github.com', ok: true, meldung: 'ok', gespeichert_als: 'github.com (alice)' }],
      [[4, 'github.com', 'github.com (alice)', false]],
    ],
    [
      'a stored name equal to the file name is no news',
      [{ zeile: 5, name: 'c', ok: true, meldung: 'ok', gespeichert_als: 'c' }],
      [],
    ],
    [
      'file order kept',
      [
        { zeile: 2, name: 'x', ok: true, meldung: '', gespeichert_als: 'x (1)' },
        { zeile: 3, name: 'y', ok: true, meldung: '' },
        { zeile: 4, name: '', ok: false, meldung: 'kaputt' },
      ],
      [
        [2, 'x', 'x (1)', false],
        [4, '', null, true],
      ],
    ],
  ];
  for (const [name, zeilen, listed] of cases) {
    it(name, () => {
      const result = { uebernommen: 0, uebersprungen: 0, zeilen };
      assert.deepEqual(
        resultEntries(result).map((e) => [e.line, e.name, e.storedAs, e.refused]),
        listed,
      );
    });
  }

  test('the reason comes along', () => {
    const [entry] = resultEntries({ zeilen: [{ zeile: 9, name: 'n', ok: false, meldung: 'Name zu lang.' }] });
    assert.equal(entry.meldung, 'Name zu lang.');
  });
});

describe('rows the stick may type wrong', () => {
  // [case, row fields, layout, expected marks]
  const cases = [
    ['layout not known: nothing marked', { username: 'a@b', password_at_risk: true }, null, null],
    ['nothing at risk', { username: 'katrin' }, 'de', null],
    ['user name with AltGr', { username: 'k@x' }, 'de', { altgr: ['@'], password: false }],
    ['only the password', { username: 'katrin', password_at_risk: true }, 'de', { user: null, password: true }],
    ['the same user name is fine with us', { username: 'k@x' }, 'us', null],
    ['a flag that is not true marks nothing', { username: 'katrin', password_at_risk: 'yes' }, 'de', null],
  ];
  for (const [name, fields, layout, want] of cases) {
    it(name, () => {
      const { typing } = rowView({ ...row('add'), ...fields }, layout);
      if (want === null) return assert.equal(typing, null);
      assert.equal(typing.password, want.password);
      if ('user' in want) assert.equal(typing.user, want.user);
      else assert.deepEqual(typing.user.altgr, want.altgr);
    });
  }

  test('the preview passes the layout to every row', () => {
    const model = previewModel(plan([{ ...row('add'), username: 'a{b' }, row('skip')]), 'de');
    assert.deepEqual(model.rows.map((view) => view.typing !== null), [true, false]);
  });
});
