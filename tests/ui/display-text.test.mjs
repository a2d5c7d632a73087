import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { DIRECTION_CONTROLS, displaySegments, displayText } from '../../ui/display-text.js';

// [case, name as the stick holds it, as shown]
const cases = [
  ['a plain name stays', 'Bank Online', 'Bank Online'],
  ['an empty name', '', ''],
  ['letters of a right-to-left script are no controls', 'שלום Mail', 'שלום Mail'],
  ['an override that reverses the rest', '\u202Eliam.exe', '[RLO]liam.exe'],
  ['an override closed again', 'a\u202Ebc\u202Cd', 'a[RLO]bc[PDF]d'],
  ['marks at both ends', '\u200EMail\u200F', '[LRM]Mail[RLM]'],
  ['isolates and their end', '\u2066x\u2069 \u2067y\u2069 \u2068z\u2069', '[LRI]x[PDI] [RLI]y[PDI] [FSI]z[PDI]'],
  ['embeddings and the left-to-right override', '\u202Aa\u202Bb\u202Dc', '[LRE]a[RLE]b[LRO]c'],
  ['the Arabic letter mark', 'x\u061Cy', 'x[ALM]y'],
  ['two controls in a row', '\u202E\u202E', '[RLO][RLO]'],
  // Neighbours of the ranges, and other invisible characters, are no direction controls.
  ['neighbours of the ranges stay', '\u200D\u2029\u202F\u2065\u206A', '\u200D\u2029\u202F\u2065\u206A'],
  ["other control characters are not this module's", 'Steuer\u0001zeichen\u007F', 'Steuer\u0001zeichen\u007F'],
  ['a name that spells a marker itself', '[RLO]Mail', '[RLO]Mail'],
  ['characters outside the BMP', '\u{1F511}\u202E\u{1F511}', '\u{1F511}[RLO]\u{1F511}'],
];

describe('displayText', () => {
  for (const [name, raw, shown] of cases) {
    it(name, () => {
      assert.equal(displayText(raw), shown);
    });
  }

  test('every direction control becomes its own marker and nothing else', () => {
    for (const [control, short] of Object.entries(DIRECTION_CONTROLS)) {
      assert.equal(displayText(`a${control}b`), `a[${short}]b`, short);
    }
    const shown = displayText(Object.keys(DIRECTION_CONTROLS).join(''));
    assert.doesNotMatch(shown, /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/);
  });

  test('a value that is not a string is shown as text', () => {
    assert.equal(displayText(42), '42');
  });
});

describe('displaySegments', () => {
  test('joined, the segments are the displayed text', () => {
    for (const [name, raw, shown] of cases) {
      assert.equal(displaySegments(raw).map((segment) => segment.text).join(''), shown, name);
    }
  });

  test('markers come apart from the text, so a literal "[RLO]" does not pass for one', () => {
    assert.deepEqual(displaySegments('[RLO]a\u202Eb\u2069'), [
      { text: '[RLO]a', marker: false },
      { text: '[RLO]', marker: true },
      { text: 'b', marker: false },
      { text: '[PDI]', marker: true },
    ]);
  });

  test('a name without controls is one plain segment, an empty one none', () => {
    assert.deepEqual(displaySegments('Mail'), [{ text: 'Mail', marker: false }]);
    assert.deepEqual(displaySegments(''), []);
  });
});
