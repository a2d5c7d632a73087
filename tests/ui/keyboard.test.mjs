import assert from 'node:assert/strict';
import { test } from 'node:test';

import { rovingStep, shortcutOf } from '../../ui/keyboard.js';

test('shortcuts are Ctrl with a letter, on any layout', () => {
  const ctrl = (key, code, extra = {}) => ({ key, code, ctrlKey: true, ...extra });
  const cases = [
    [ctrl('f', 'KeyF'), 'search'],
    [ctrl('F', 'KeyF'), 'search'], // caps lock
    [ctrl('q', 'KeyQ'), 'close'],
    [ctrl('w', 'KeyW'), 'close'],
    [ctrl('r', 'KeyR'), 'refresh'],
    // A Cyrillic layout: the key's position names the letter.
    [ctrl('а', 'KeyF'), 'search'],
    [ctrl('x', 'KeyX'), null],
    [{ key: 'f', code: 'KeyF' }, null],
    // AltGr arrives as Ctrl+Alt and types characters.
    [ctrl('q', 'KeyQ', { altKey: true }), null],
    [ctrl('F', 'KeyF', { shiftKey: true }), null],
    [ctrl('r', 'KeyR', { metaKey: true }), null],
  ];
  for (const [event, want] of cases) assert.equal(shortcutOf(event), want, JSON.stringify(event));
});

test('the arrow keys move among choices', () => {
  const rows = { keys: ['ArrowUp', 'ArrowDown'], page: 5 };
  const cases = [
    // key, at, count, options, next
    ['ArrowDown', 0, 10, rows, 1],
    ['ArrowDown', 9, 10, rows, 9], // a column of rows stops at its ends
    ['ArrowUp', 0, 10, rows, 0],
    ['ArrowRight', 3, 10, rows, null], // not a row key
    ['Home', 7, 10, rows, 0],
    ['End', 2, 10, rows, 9],
    ['PageDown', 2, 10, rows, 7],
    ['PageDown', 7, 10, rows, 9],
    ['PageUp', 3, 10, rows, 0],
    ['Enter', 3, 10, rows, null],
    ['ArrowDown', 0, 0, rows, null],
    // The letter bar takes all four arrows and goes round.
    ['ArrowRight', 26, 27, { wrap: true }, 0],
    ['ArrowLeft', 0, 27, { wrap: true }, 26],
    ['ArrowDown', 4, 27, { wrap: true }, 5],
    ['PageDown', 4, 27, { wrap: true }, null],
  ];
  for (const [key, at, count, options, want] of cases) {
    assert.equal(rovingStep(key, at, count, options), want, `${key} from ${at} of ${count}`);
  }
});
