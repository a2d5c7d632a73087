// What the progress dialog shows for a progress event of a long run
// ({ phase, done, total } from the window), and the throttle that lets at
// most one event per frame reach the page. No DOM here, so Node imports it.

// Runs that count accounts or lines: the bar and "done / total".
const COUNTED_PHASES = Object.freeze(['accounts_read', 'accounts_written', 'lines']);

// Firmware flashing: each step is a sentence; only the copying may be
// counted, in bytes, so it shows a percentage.
const PHASE_TEXT_KEYS = Object.freeze({
  restarting: 'progressPhaseRestarting',
  waiting_for_drive: 'progressPhaseWaiting',
  copying: 'progressPhaseCopying',
});

const isCount = (n) => Number.isSafeInteger(n) && n >= 0;

// { bar, count, phaseKey } for an event the page knows, else null (the
// dialog stays as it is). bar: { value, max } or null for the bar that
// only shows that something happens (nothing counted: total 0); count: a
// catalogue key with its parameters, or null; phaseKey: the sentence.
export function progressView(event) {
  if (event === null || typeof event !== 'object') return null;
  const { phase, done, total } = event;
  const counted = COUNTED_PHASES.includes(phase);
  if (!counted && !Object.hasOwn(PHASE_TEXT_KEYS, phase)) return null;
  if (!isCount(done) || !isCount(total)) return null;
  const phaseKey = counted ? null : PHASE_TEXT_KEYS[phase];
  if (total === 0) return { bar: null, count: null, phaseKey };
  // A report past the end (a line counted twice) fills the bar, no more.
  const value = Math.min(done, total);
  const count = counted
    ? { key: 'progressCount', params: { done: value, total } }
    : { key: 'progressPercent', params: { percent: Math.floor((value * 100) / total) } };
  return { bar: { value, max: total }, count, phaseKey };
}

// Calls `apply` with the latest of the events pushed since the last frame,
// once per frame that `schedule` (requestAnimationFrame) grants: a run that
// reports hundreds of lines a second costs one layout per frame. After
// `cancel` nothing more is applied, not even an event already waiting.
export function latestPerFrame(apply, schedule) {
  let latest = null;
  let waiting = false;
  let cancelled = false;
  return {
    push(event) {
      if (cancelled) return;
      latest = event;
      if (waiting) return;
      waiting = true;
      schedule(() => {
        waiting = false;
        const next = latest;
        latest = null;
        if (!cancelled && next !== null) apply(next);
      });
    },
    cancel() {
      cancelled = true;
      latest = null;
    },
  };
}
