import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { latestPerFrame, progressView } from '../../ui/progress-view.js';

const counted = (value, max, done = value, total = max) => ({
  bar: { value, max },
  count: { key: 'progressCount', params: { done, total } },
  phaseKey: null,
});

describe('progressView', () => {
  // [case, event, what the dialog shows (null: it stays as it is)]
  const cases = [
    ['accounts read for a backup', { phase: 'accounts_read', done: 12, total: 256 }, counted(12, 256)],
    ['accounts written by a restore', { phase: 'accounts_written', done: 1, total: 3 }, counted(1, 3)],
    ['lines of a CSV import', { phase: 'lines', done: 40, total: 40 }, counted(40, 40)],
    ['none done yet', { phase: 'lines', done: 0, total: 7 }, counted(0, 7)],
    ['a count past the end fills the bar', { phase: 'lines', done: 9, total: 7 }, counted(7, 7)],
    [
      'nothing to count: the moving bar, no count',
      { phase: 'accounts_written', done: 0, total: 0 },
      { bar: null, count: null, phaseKey: null },
    ],
    [
      'the stick restarting into its boot loader',
      { phase: 'restarting', done: 0, total: 0 },
      { bar: null, count: null, phaseKey: 'progressPhaseRestarting' },
    ],
    [
      'waiting for the drive',
      { phase: 'waiting_for_drive', done: 0, total: 0 },
      { bar: null, count: null, phaseKey: 'progressPhaseWaiting' },
    ],
    [
      'copying, not counted',
      { phase: 'copying', done: 0, total: 0 },
      { bar: null, count: null, phaseKey: 'progressPhaseCopying' },
    ],
    [
      'copying, counted in bytes: a whole percentage, rounded down',
      { phase: 'copying', done: 1999, total: 4000 },
      {
        bar: { value: 1999, max: 4000 },
        count: { key: 'progressPercent', params: { percent: 49 } },
        phaseKey: 'progressPhaseCopying',
      },
    ],
    [
      'copying done',
      { phase: 'copying', done: 4000, total: 4000 },
      {
        bar: { value: 4000, max: 4000 },
        count: { key: 'progressPercent', params: { percent: 100 } },
        phaseKey: 'progressPhaseCopying',
      },
    ],
    ['a phase the page does not know', { phase: 'defragmenting', done: 1, total: 2 }, null],
    ['a name of Object itself is no phase', { phase: 'toString', done: 1, total: 2 }, null],
    ['a negative count', { phase: 'lines', done: -1, total: 2 }, null],
    ['a fraction', { phase: 'lines', done: 0.5, total: 2 }, null],
    ['a count as text', { phase: 'lines', done: '1', total: 2 }, null],
    ['no total', { phase: 'lines', done: 1 }, null],
    ['an endless total', { phase: 'lines', done: 1, total: Infinity }, null],
    ['no event', null, null],
    ['not an object', 'lines', null],
  ];
  for (const [name, event, shown] of cases) {
    it(name, () => assert.deepEqual(progressView(event), shown));
  }
});

// A frame clock the test advances by hand.
function frames() {
  const waiting = [];
  return {
    schedule: (callback) => waiting.push(callback),
    pending: () => waiting.length,
    next() {
      for (const callback of waiting.splice(0)) callback();
    },
  };
}

describe('latestPerFrame', () => {
  test('of several events in one frame only the latest is applied, once', () => {
    const clock = frames();
    const applied = [];
    const updates = latestPerFrame((event) => applied.push(event), clock.schedule);
    updates.push(1);
    updates.push(2);
    updates.push(3);
    assert.equal(clock.pending(), 1);
    clock.next();
    assert.deepEqual(applied, [3]);
  });

  test('each frame applies what came since the one before', () => {
    const clock = frames();
    const applied = [];
    const updates = latestPerFrame((event) => applied.push(event), clock.schedule);
    updates.push('a');
    clock.next();
    clock.next();
    updates.push('b');
    updates.push('c');
    clock.next();
    assert.deepEqual(applied, ['a', 'c']);
    assert.equal(clock.pending(), 0);
  });

  test('after cancel nothing is applied, not even what was waiting', () => {
    const clock = frames();
    const applied = [];
    const updates = latestPerFrame((event) => applied.push(event), clock.schedule);
    updates.push('late');
    updates.cancel();
    updates.push('later');
    clock.next();
    assert.deepEqual(applied, []);
    assert.equal(clock.pending(), 0);
  });
});
