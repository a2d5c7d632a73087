// How a text from the stick, a file or the core is shown. Invisible
// direction controls in an account name can reverse what follows them, so
// that one name passes for another or a question reads backwards; shown,
// each of them becomes its short name in brackets. What is sent back to the
// stick is always the text as it came. No DOM here, so Node imports it.

// The direction controls with the short names Unicode gives them.
export const DIRECTION_CONTROLS = Object.freeze({
  '\u061C': 'ALM',
  '\u200E': 'LRM',
  '\u200F': 'RLM',
  '\u202A': 'LRE',
  '\u202B': 'RLE',
  '\u202C': 'PDF',
  '\u202D': 'LRO',
  '\u202E': 'RLO',
  '\u2066': 'LRI',
  '\u2067': 'RLI',
  '\u2068': 'FSI',
  '\u2069': 'PDI',
});

const CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function markerOf(control) {
  return `[${DIRECTION_CONTROLS[control]}]`;
}

// The text in pieces, in order: plain runs and markers, so that a page can
// set the markers apart from a name that merely contains "[RLO]".
export function displaySegments(text) {
  const value = String(text);
  const segments = [];
  let last = 0;
  for (const found of value.matchAll(CONTROL)) {
    if (found.index > last) segments.push({ text: value.slice(last, found.index), marker: false });
    segments.push({ text: markerOf(found[0]), marker: true });
    last = found.index + found[0].length;
  }
  if (last < value.length) segments.push({ text: value.slice(last), marker: false });
  return segments;
}

// The same as one string, for places that take only text (a tooltip).
export function displayText(text) {
  return String(text).replace(CONTROL, markerOf);
}
