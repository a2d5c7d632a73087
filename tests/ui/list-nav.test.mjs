import assert from 'node:assert/strict';
import { test } from 'node:test';

import { setLanguage, t } from '../../ui/i18n.js';
import { baseLetter, capacityText, jumpTarget } from '../../ui/list-nav.js';

test('a name is filed under its base letter', () => {
  const cases = [
    ['Ärzte', 'A'],
    ['élan', 'E'],
    ['Öl', 'O'],
    ['über', 'U'],
    ['ßeta', 'S'],
    ['Ørsted', 'O'],
    ['æble', 'A'],
    ['Łódź', 'L'],
    ['bank', 'B'],
    ['7zip', '7'],
    ['!wichtig', '!'],
    ['€uro', '€'],
    ['', ''],
    ['😀 Smile', '😀'],
  ];
  for (const [name, want] of cases) assert.equal(baseLetter(name), want, name);
});

test('a letter lands on its own names first, else on the first one after it', () => {
  const cases = [
    // Ä is found under A even where the stick sorts it after Z.
    [['bank', 'Mail', 'Zoo', 'Ärzte'], 'A', 3],
    [['Amazon', 'Ärzte'], 'A', 0],
    [['Amazon', 'bank', 'Zoo'], 'M', 2],
    [['Amazon', 'bank', 'Mail'], 'Z', -1],
    [['Écoles', 'Zeit'], 'E', 0],
    [['Écoles', 'Zeit'], 'D', 0],
    [['!wichtig', 'Amazon'], '0', 1],
    [['!wichtig'], 'A', -1],
    [['', 'bank'], 'A', 1],
    [['7zip', 'bank'], '0', 0],
    [[], 'A', -1],
  ];
  for (const [names, symbol, want] of cases) assert.equal(jumpTarget(names, symbol), want, `${symbol} in ${names}`);
});

test('the capacity label counts the shown rows only while a filter hides some', () => {
  const cases = [
    [{ shown: 6, count: 256, max: 256, filtering: true }, 'de', '6 von 256'],
    [{ shown: 6, count: 256, max: 256, filtering: true }, 'en', '6 of 256'],
    [{ shown: 256, count: 256, max: 256, filtering: false }, 'de', '256 / 256'],
    [{ shown: 0, count: 0, max: 256, filtering: false }, 'en', '0 / 256'],
  ];
  for (const [counts, lang, want] of cases) {
    const { key, params } = capacityText(counts);
    setLanguage(lang, null);
    assert.equal(t(key, params), want, JSON.stringify(counts));
  }
});
