// The window's keyboard rules, apart from the page: which key press is a
// shortcut, and where the arrow keys move in a row of choices. Pure, so
// Node runs it without a page.

const SHORTCUTS = { f: 'search', q: 'close', w: 'close', r: 'refresh' };

// The letter a key stands for on a Latin layout; on others (Cyrillic, Greek)
// the key's position says it.
function latinLetter(event) {
  const key = String(event.key ?? '');
  if (/^[a-z]$/i.test(key)) return key.toLowerCase();
  const found = /^Key([A-Z])$/.exec(String(event.code ?? ''));
  return found ? found[1].toLowerCase() : '';
}

// 'search', 'close', 'refresh' or null. Only Ctrl with a letter: AltGr
// arrives as Ctrl+Alt on some systems and types characters.
export function shortcutOf(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
  return SHORTCUTS[latinLetter(event)] ?? null;
}

const STEPS = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

// The position focus moves to from `at` among `count` choices, or null when
// the key does not move. `keys` names the arrow keys that count (a bar takes
// all four, a column of rows only up and down); `wrap` goes round at the
// ends; `page` is how far Page Up and Page Down go (0: not at all).
export function rovingStep(key, at, count, { keys = Object.keys(STEPS), wrap = false, page = 0 } = {}) {
  if (count <= 0) return null;
  let next;
  if (keys.includes(key) && key in STEPS) next = at + STEPS[key];
  else if (key === 'Home') return 0;
  else if (key === 'End') return count - 1;
  else if (page > 0 && key === 'PageDown') next = at + page;
  else if (page > 0 && key === 'PageUp') next = at - page;
  else return null;
  if (wrap) return (next + count) % count;
  return Math.min(count - 1, Math.max(0, next));
}
