import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { withId, withoutId } from '../../ui/form-state.js';

describe('the ids of aria-describedby', () => {
  // [case, list before, id, with it, without it]
  const cases = [
    ['no list yet', null, 'e', 'e', ''],
    ['an empty list', '', 'e', 'e', ''],
    ['a hint already there stays first', 'hint', 'e', 'hint e', 'hint'],
    ['never twice', 'hint e', 'e', 'hint e', 'hint'],
    ['only the exact id leaves', 'e-hint e other', 'e', 'e-hint e other', 'e-hint other'],
    ['odd blanks between ids', '  a   b ', 'e', 'a b e', 'a b'],
  ];
  for (const [name, list, id, added, removed] of cases) {
    it(name, () => {
      assert.equal(withId(list, id), added);
      assert.equal(withoutId(list, id), removed);
    });
  }
});
