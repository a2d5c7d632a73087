import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { CoreError, STOPPED_IDS, coreError, isCancelled, isStopped } from '../../ui/core-error.js';

describe('coreError', () => {
  // [case, rejection of window.sorvik.invoke, message, id]
  const cases = [
    [
      'with its key',
      { message: 'Keine Antwort vom Stick.', id: 'link_timeout' },
      'Keine Antwort vom Stick.',
      'link_timeout',
    ],
    ['a message of no catalogue entry', { message: 'Interner Fehler', id: null }, 'Interner Fehler', null],
    ['an id that is no text', { message: 'x', id: 7 }, 'x', null],
    ['an empty id', { message: 'x', id: '' }, 'x', null],
    ['a bare message, as a window without ids sends it', 'Port belegt.', 'Port belegt.', null],
    // Recognised by its key only: the words alone are not enough.
    ['the cancelled text without its key', 'Abgebrochen.', 'Abgebrochen.', null],
    [
      'its key wins over the text',
      { message: 'Abgebrochen.', id: 'backup_stopped' },
      'Abgebrochen.',
      'backup_stopped',
    ],
    // A name quoted in a message is shown with its direction controls as markers.
    [
      'direction controls are shown',
      { message: 'Konto „\u202Eabc“ fehlt.', id: 'x' },
      'Konto „[RLO]abc“ fehlt.',
      'x',
    ],
    ['not a text at all', undefined, 'undefined', null],
    ['an error of the page itself', new TypeError('boom'), 'boom', null],
  ];
  for (const [name, reason, message, id] of cases) {
    it(name, () => {
      const error = coreError(reason);
      assert.ok(error instanceof CoreError);
      assert.deepEqual([error.message, error.id], [message, id]);
    });
  }

  test('a CoreError passes through as it is', () => {
    const error = new CoreError('x', 'cancelled');
    assert.equal(coreError(error), error);
  });
});

test('a stopped run and a cancelled dialog are told by their key', () => {
  for (const id of STOPPED_IDS) assert.ok(isStopped(coreError({ message: 'm', id })), id);
  assert.equal(isStopped(coreError({ message: 'm', id: 'cancelled' })), false);
  assert.equal(isStopped(coreError('Backup angehalten')), false);
  assert.equal(isCancelled(coreError({ message: 'Abgebrochen.', id: 'cancelled' })), true);
  assert.equal(isCancelled(coreError({ message: 'm', id: 'csv_stopped' })), false);
  assert.equal(isStopped(undefined), false);
});
