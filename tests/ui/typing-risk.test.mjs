import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it, test } from 'node:test';

import { setLanguage, t } from '../../ui/i18n.js';
import { LAYOUT_TABLE, TYPED_BY_EVERY_LAYOUT } from '../../ui/layout-table.js';
import { atRiskCharacters, hasRisk, riskWarning, typingRisk } from '../../ui/typing-risk.js';

// The same table runs in the C++ tests, so the window and the CLI warn alike.
const SHARED_CASES = JSON.parse(readFileSync(new URL('../typing_risk_cases.json', import.meta.url), 'utf8'));

describe('the warning, as the CLI prints it too', () => {
  for (const lang of ['de', 'en']) {
    for (const { layout, text, [lang]: want } of SHARED_CASES) {
      it(`${lang}: ${JSON.stringify(text)} with ${layout}`, () => {
        setLanguage(lang, null);
        assert.equal(riskWarning(typingRisk(text, layout), layout, t, lang), want);
      });
    }
  }
});

describe('classifier', () => {
  const cases = [
    { layout: 'de', text: '@', category: 'altgr' },
    { layout: 'de', text: '^', category: 'dead' },
    { layout: 'de', text: '<', category: 'extra' },
    { layout: 'fr', text: '#', category: 'altgr' },
    { layout: 'gb', text: '\\', category: 'extra' },
    { layout: 'cz', text: '&', category: 'altgr' },
    { layout: 'us-intl', text: "'", category: 'altgr' },
    { layout: 'us', text: '@\\^{~`<#', category: null },
    { layout: 'de', text: 'Az09 !%()+,-./:=?_', category: null },
    // Unknown: judged against what every layout types directly.
    { layout: 'xx', text: '@', category: 'unknown' },
    { layout: '', text: '#', category: 'unknown' },
    { layout: 'xx', text: '!', category: null },
    // Beyond printable ASCII, whatever the layout.
    { layout: 'de', text: 'ä', category: 'other' },
    { layout: 'us', text: '€', category: 'other' },
    { layout: 'us', text: '\t', category: 'other' },
  ];
  for (const { layout, text, category } of cases) {
    it(`${JSON.stringify(text)} with ${JSON.stringify(layout)}: ${category ?? 'typed directly'}`, () => {
      const risk = typingRisk(text, layout);
      assert.equal(hasRisk(risk), category !== null);
      if (category !== null) assert.deepEqual(risk[category], [...text]);
    });
  }

  test('each character is named once, in the order it first appears', () => {
    assert.deepEqual(typingRisk('}@{@}x€€', 'de'), {
      known: true, altgr: ['}', '@', '{'], dead: [], extra: [], missing: [], unknown: [], other: ['€'],
    });
  });

  test('layout ids are compared without ASCII case, as the CLI does', () => {
    assert.deepEqual(typingRisk('@', 'DE').altgr, ['@']);
    assert.equal(typingRisk('@', 'DE').known, true);
    assert.equal(typingRisk('@', 'u\u212A').known, false, 'the Kelvin sign is no k');
  });

  test('a layout id from the prototype chain is not a layout', () => {
    assert.equal(typingRisk('@', 'constructor').known, false);
    assert.equal(typingRisk('@', '__proto__').known, false);
  });
});

describe('the generated table', () => {
  test('the layouts a stick reports are all there', () => {
    const ids = ['us', 'us-intl', 'gb', 'de', 'fr', 'es', 'it', 'ch', 'ch-fr', 'se', 'fi', 'dk', 'no', 'be', 'nl',
      'pt', 'pl', 'cz', 'hu'];
    for (const id of ids) assert.ok(Object.hasOwn(LAYOUT_TABLE, id), id);
  });

  test('what every layout types directly is at risk in none of them', () => {
    for (const [id, entry] of Object.entries(LAYOUT_TABLE)) {
      for (const ch of TYPED_BY_EVERY_LAYOUT) assert.ok(!atRiskCharacters(id).includes(ch), `${id}: ${ch}`);
      assert.equal(entry.xkb.length > 0, true);
    }
    // Every other printable character is at risk somewhere, so the unknown set is the union.
    const union = new Set(Object.keys(LAYOUT_TABLE).flatMap((id) => [...atRiskCharacters(id)]));
    assert.deepEqual([...atRiskCharacters(null)].sort(), [...union].sort());
  });
});
