// The window's one keydown listener. Shortcuts come first; any other key
// goes to the part of the page it was pressed in (the letter bar, the
// table, the search, the progress dialog), which registers its handler at
// start-up. One listener, so no two parts can both act on one key.
import { shortcutOf } from '../keyboard.js';

const shortcuts = new Map();
const regions = [];

// `run()` for a shortcut named by shortcutOf.
export function onShortcut(name, run) {
  shortcuts.set(name, run);
}

// `handler(event)` for keys pressed inside `element`.
export function onKeysIn(element, handler) {
  regions.push([element, handler]);
}

function modalOpen() {
  return document.querySelector('dialog[open]') !== null;
}

function onKeyDown(event) {
  if (event.defaultPrevented || event.isComposing) return;
  const shortcut = shortcutOf(event);
  if (shortcut !== null) {
    // The page has no use for the web view's own meaning of these keys.
    event.preventDefault();
    // Behind an open dialog only closing the window makes sense; the title
    // bar's close button works there too.
    if (shortcut === 'close' || !modalOpen()) shortcuts.get(shortcut)?.();
    return;
  }
  for (const [element, handler] of regions) {
    if (element.contains(event.target)) {
      handler(event);
      return;
    }
  }
}

export function startKeys() {
  onShortcut('close', () => window.close());
  document.addEventListener('keydown', onKeyDown);
}
