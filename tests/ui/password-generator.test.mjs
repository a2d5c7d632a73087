import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { describe, it, test } from 'node:test';

import { fakeStorage } from './fake-storage.mjs';

import {
  AMBIGUOUS,
  CHARSETS,
  DEFAULT_SETTINGS,
  PWGEN_STORAGE_KEY,
  buildAlphabet,
  buildClassAlphabets,
  clampLength,
  generatePassword,
  loadSettings,
  parseSettings,
  randomIndex,
  saveSettings,
  shuffle,
} from '../../ui/password-generator.js';

// Node 18 has no global Web Crypto; the page's module looks it up there.
if (!globalThis.crypto) globalThis.crypto = webcrypto;

const random = () => webcrypto.getRandomValues(new Uint32Array(1))[0];

// A random source that hands out the given draws in order and fails when
// asked for more.
function scripted(draws) {
  const queue = [...draws];
  const source = () => {
    assert.ok(queue.length > 0, 'more draws taken than scripted');
    return queue.shift();
  };
  source.left = () => queue.length;
  return source;
}

// The layout option has its own tests below; the others judge the pool without it.
const settings = (overrides) => ({ ...DEFAULT_SETTINGS, directOnly: false, ...overrides });
const NO_CLASSES = { upper: false, lower: false, digits: false, special: false };

describe('clampLength', () => {
  const cases = [
    [15, 15],
    [4, 4],
    [63, 63],
    [3.5, 4],
    [4.5, 5],
    [62.5, 63],
    [2.5, 4],
    [0, 4],
    [-7, 4],
    [64, 63],
    [100, 63],
    [1e12, 63],
    ['20', 20],
    ['', 4],
    ['abc', 15],
    [NaN, 15],
    [Infinity, 15],
    [-Infinity, 15],
    [undefined, 15],
    [null, 15],
    [true, 15],
  ];
  for (const [value, want] of cases) {
    it(`${typeof value === 'string' ? JSON.stringify(value) : String(value)} → ${want}`, () => {
      assert.equal(clampLength(value), want);
    });
  }
});

describe('alphabets', () => {
  test('only digits without look-alikes leaves 3, 4, 7 and 9', () => {
    const digitsOnly = settings({ ...NO_CLASSES, digits: true, excludeAmbiguous: true });
    assert.equal(buildAlphabet(digitsOnly), '3479');
    assert.deepEqual(buildClassAlphabets(digitsOnly), ['3479']);
    for (let i = 0; i < 50; i++) assert.match(generatePassword(digitsOnly, random), /^[3479]{15}$/);
  });

  test('classes come in their fixed order, without the look-alikes', () => {
    const classes = buildClassAlphabets(settings({ excludeAmbiguous: true }));
    assert.equal(classes.length, 4);
    assert.equal(classes.join(''), buildAlphabet(settings({ excludeAmbiguous: true })));
    for (const ch of AMBIGUOUS) assert.ok(!classes.join('').includes(ch), ch);
    assert.ok(classes[0].startsWith('ACD') && classes[1].startsWith('abc') && classes[2] === '3479');
  });

  test('typed exclusions remove characters, non-ASCII ones included', () => {
    const lowerOnly = settings({ ...NO_CLASSES, lower: true, excludeChars: 'aäb😀cz' });
    assert.equal(buildAlphabet(lowerOnly), 'defghijklmnopqrstuvwxy');
  });

  test('a class excluded completely is dropped', () => {
    const s = settings({ upper: false, lower: false, special: false, excludeChars: CHARSETS.digits });
    assert.deepEqual(buildClassAlphabets(s), []);
    assert.deepEqual(
      buildClassAlphabets(settings({ excludeChars: CHARSETS.digits })),
      [CHARSETS.upper, CHARSETS.lower, CHARSETS.special],
    );
  });

  test('nothing usable gives no password', () => {
    for (const s of [settings(NO_CLASSES), settings({ ...NO_CLASSES, digits: true, excludeChars: '0123456789' })]) {
      assert.equal(buildAlphabet(s), '');
      assert.equal(generatePassword(s, random), null);
    }
  });
});

describe('randomIndex', () => {
  // limit 3: the bound is 4294967295, so only the single top value is redrawn.
  const cases = [
    { limit: 3, draws: [4294967295, 5], want: 2 },
    { limit: 3, draws: [4294967294], want: 2 },
    { limit: 3, draws: [4294967295, 4294967295, 0], want: 0 },
    { limit: 10, draws: [4294967290, 4294967289], want: 9 },
    { limit: 1, draws: [4294967295], want: 0 },
    { limit: 2 ** 31 + 1, draws: [2 ** 31 + 1, 2 ** 31], want: 2 ** 31 },
  ];
  for (const { limit, draws, want } of cases) {
    it(`limit ${limit}, draws ${draws.join(', ')} → ${want}`, () => {
      const source = scripted(draws);
      assert.equal(randomIndex(limit, source), want);
      assert.equal(source.left(), 0, 'every scripted draw is taken');
    });
  }

  test('refuses a limit without indices', () => {
    for (const limit of [0, -1, 2.5, NaN]) assert.throws(() => randomIndex(limit, random), RangeError, String(limit));
  });

  test('uses the global crypto source by default', () => {
    for (let i = 0; i < 20; i++) {
      const index = randomIndex(7);
      assert.ok(Number.isInteger(index) && index >= 0 && index < 7);
    }
  });
});

describe('shuffle', () => {
  test('Fisher–Yates from the end with the scripted indices', () => {
    // i=3 swaps with 1 (adcb), i=2 with 0 (cdab), i=1 with 1 (unchanged).
    const chars = ['a', 'b', 'c', 'd'];
    const source = scripted([1, 0, 1]);
    assert.equal(shuffle(chars, source), chars, 'shuffles in place');
    assert.deepEqual(chars, ['c', 'd', 'a', 'b']);
    assert.equal(source.left(), 0);
  });

  test('short lists take no draws', () => {
    assert.deepEqual(shuffle([], scripted([])), []);
    assert.deepEqual(shuffle(['x'], scripted([])), ['x']);
  });
});

describe('generatePassword', () => {
  test('length 4 gives exactly one character of each class', () => {
    for (let i = 0; i < 200; i++) {
      const password = generatePassword(settings({ length: 4 }), random);
      assert.equal(password.length, 4);
      for (const chars of Object.values(CHARSETS)) {
        assert.equal([...password].filter((ch) => chars.includes(ch)).length, 1, password);
      }
    }
  });

  test('every class is present at any length', () => {
    for (let i = 0; i < 100; i++) {
      const password = generatePassword(settings({ length: 6 + (i % 58) }), random);
      for (const chars of Object.values(CHARSETS)) assert.ok([...password].some((ch) => chars.includes(ch)), password);
    }
  });

  test('the length is clamped', () => {
    const cases = [
      [100, 63],
      [2, 4],
      ['x', 15],
    ];
    for (const [length, want] of cases) assert.equal(generatePassword(settings({ length }), random).length, want);
  });

  test('never contains ";" or "^"', () => {
    for (let i = 0; i < 300; i++) {
      assert.doesNotMatch(generatePassword(settings({ length: 63 }), random), /[;^]/);
    }
  });

  test('honours typed exclusions', () => {
    const s = settings({ length: 63, excludeChars: 'abcABC123!@#' });
    for (let i = 0; i < 100; i++) assert.doesNotMatch(generatePassword(s, random), /[abcABC123!@#]/);
  });

  test('uses the global crypto source by default', () => {
    assert.equal(generatePassword(DEFAULT_SETTINGS).length, 15);
  });
});

describe('parseSettings', () => {
  const cases = [
    { name: 'nothing stored', text: null, want: {} },
    { name: 'undefined', text: undefined, want: {} },
    { name: 'not JSON', text: '{length: 20', want: {} },
    { name: 'empty text', text: '', want: {} },
    { name: 'JSON null', text: 'null', want: {} },
    { name: 'JSON array', text: '[20, true]', want: {} },
    { name: 'JSON number', text: '20', want: {} },
    { name: 'JSON text', text: '"x"', want: {} },
    { name: 'empty object', text: '{}', want: {} },
    {
      name: 'a complete entry',
      text: JSON.stringify({
        length: 30,
        upper: false,
        lower: false,
        digits: false,
        special: false,
        excludeAmbiguous: true,
        excludeChars: 'xyz',
      }),
      want: { length: 30, ...NO_CLASSES, excludeAmbiguous: true, excludeChars: 'xyz' },
    },
    { name: 'upper as text "no"', text: '{"upper":"no"}', want: { upper: true } },
    { name: 'digits as 0', text: '{"digits":0}', want: { digits: true } },
    { name: 'excludeAmbiguous as 1', text: '{"excludeAmbiguous":1}', want: { excludeAmbiguous: false } },
    { name: 'excludeAmbiguous as "true"', text: '{"excludeAmbiguous":"true"}', want: { excludeAmbiguous: false } },
    { name: 'length 100', text: '{"length":100}', want: { length: 63 } },
    { name: 'length 2.5', text: '{"length":2.5}', want: { length: 4 } },
    { name: 'length not a number', text: '{"length":"abc"}', want: { length: 15 } },
    { name: 'length as numeric text', text: '{"length":"24"}', want: { length: 24 } },
    { name: 'excludeChars not text', text: '{"excludeChars":5}', want: { excludeChars: '' } },
    { name: 'unknown fields dropped', text: '{"symbols":false,"length":20}', want: { length: 20 } },
    { name: 'stored before the layout option: on', text: '{"length":20,"special":false}', want: { length: 20, special: false } },
    { name: 'directOnly off stays off', text: '{"directOnly":false}', want: { directOnly: false } },
    { name: 'directOnly as "no"', text: '{"directOnly":"no"}', want: { directOnly: true } },
  ];
  for (const { name, text, want } of cases) {
    it(name, () => {
      assert.deepEqual(parseSettings(text), { ...DEFAULT_SETTINGS, ...want });
    });
  }

  test('the defaults come as a fresh object the page may change', () => {
    const loaded = parseSettings(null);
    loaded.length = 30;
    assert.equal(DEFAULT_SETTINGS.length, 15);
  });
});

describe('stored settings', () => {

  test('save then load gives the same settings, as exactly the eight fields', () => {
    const storage = fakeStorage();
    const chosen = {
      length: 22,
      upper: true,
      lower: false,
      digits: true,
      special: false,
      excludeAmbiguous: true,
      excludeChars: 'ä€',
      directOnly: false,
    };
    assert.equal(saveSettings({ ...chosen, extra: 'dropped' }, storage), true);
    const stored = JSON.parse(storage.map.get(PWGEN_STORAGE_KEY));
    assert.deepEqual(Object.keys(stored).sort(), Object.keys(DEFAULT_SETTINGS).sort());
    assert.deepEqual(loadSettings(storage), chosen);
  });

  test('a length out of range is stored clamped', () => {
    const storage = fakeStorage();
    saveSettings(settings({ length: 80 }), storage);
    assert.equal(JSON.parse(storage.map.get(PWGEN_STORAGE_KEY)).length, 63);
  });

  test('missing, damaged or unreadable storage loads the defaults', () => {
    assert.deepEqual(loadSettings(fakeStorage()), DEFAULT_SETTINGS);
    assert.deepEqual(loadSettings(fakeStorage({ [PWGEN_STORAGE_KEY]: 'garbage' })), DEFAULT_SETTINGS);
    assert.deepEqual(loadSettings(fakeStorage({}, true)), DEFAULT_SETTINGS);
    assert.deepEqual(loadSettings(null), DEFAULT_SETTINGS);
  });

  test('a storage that throws is reported, not thrown', () => {
    assert.equal(saveSettings(DEFAULT_SETTINGS, fakeStorage({}, true)), false);
    assert.equal(saveSettings(DEFAULT_SETTINGS, null), false);
  });
});

describe('only characters the stick types directly', () => {
  const direct = (overrides) => ({ ...DEFAULT_SETTINGS, length: 63, ...overrides });
  const atRisk = { de: '@[\\]{|}~^`<>', fr: '#@[\\]^`{|}<>' };

  for (const [layout, risky] of Object.entries(atRisk)) {
    test(`10,000 passwords for layout ${layout} hold none of ${risky}`, () => {
      const pattern = new RegExp(`[${risky.replace(/[\\\]^]/g, '\\$&')}]`);
      for (let i = 0; i < 10_000; i++) {
        assert.doesNotMatch(generatePassword(direct(), random, layout), pattern);
      }
      // The pool itself, so that the test cannot pass by luck.
      for (const ch of risky) assert.ok(!buildAlphabet(direct(), layout).includes(ch), ch);
    });
  }

  test('the pool follows the layout; off keeps every special character', () => {
    const size = (layout, overrides) => [...buildAlphabet(direct(overrides), layout)].length;
    const cases = [
      // 62 letters and digits, then the special characters left.
      { layout: 'us', want: 62 + 25 },
      { layout: 'de', want: 62 + 25 - 8 }, // @ [ ] { } ~ < >
      { layout: 'fr', want: 62 + 25 - 8 }, // # @ [ ] { } < >
      // Unknown or not known yet: what every layout in the table types directly.
      { layout: null, want: 62 + 13 },
      { layout: 'xx', want: 62 + 13 },
      { layout: 'de', overrides: { directOnly: false }, want: 62 + 25 },
    ];
    for (const { layout, overrides, want } of cases) assert.equal(size(layout, overrides), want, String(layout));
  });
});
