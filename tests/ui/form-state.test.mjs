import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { holdsChanges, utf8Length, withId, withoutId } from '../../ui/form-state.js';

const EMPTY = { name: '', username: '', password: '', autoType: false };
const MAIL = { name: 'Mail', username: 'katrin', password: 'Pw-1', autoType: true };

describe('holdsChanges', () => {
  // [case, loaded (null: add mode), current, holds changes]
  const cases = [
    ['add mode, empty', null, EMPTY, false],
    ['add mode, only the box ticked', null, { ...EMPTY, autoType: true }, false],
    ['add mode, a name typed', null, { ...EMPTY, name: 'N' }, true],
    ['add mode, a user name typed', null, { ...EMPTY, username: 'u' }, true],
    ['add mode, a password typed or generated', null, { ...EMPTY, password: 'x' }, true],
    // A blank is a change: the user typed it.
    ['add mode, only a blank', null, { ...EMPTY, name: ' ' }, true],
    ['edit mode, as loaded', MAIL, { ...MAIL }, false],
    ['edit mode, the name changed', MAIL, { ...MAIL, name: 'mail' }, true],
    ['edit mode, the user name changed', MAIL, { ...MAIL, username: 'katrin2' }, true],
    ['edit mode, the password changed', MAIL, { ...MAIL, password: 'Pw-2' }, true],
    ['edit mode, the box changed', MAIL, { ...MAIL, autoType: false }, true],
    ['edit mode, a field emptied', MAIL, { ...MAIL, password: '' }, true],
  ];
  for (const [name, loaded, current, want] of cases) {
    it(name, () => assert.equal(holdsChanges(loaded, current), want));
  }
});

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

describe('utf8Length, the stick\'s count of a name', () => {
  const cases = [
    ['', 0],
    ['GitHub', 6],
    ['Bäckerei', 9],
    ['€', 3],
    ['😀', 4],
    ['\ud800', 3],
    ['ÄÖÜäöüß', 14],
  ];
  for (const [text, bytes] of cases) it(`${JSON.stringify(text)} → ${bytes}`, () => assert.equal(utf8Length(text), bytes));
});
