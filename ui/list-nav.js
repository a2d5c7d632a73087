// Where the letter bar lands and what the capacity label says. Pure, so
// Node runs it without a page.

// Letters that no decomposition takes apart but that a reader files under
// a base letter all the same.
const FOLDED = new Map([
  ['Æ', 'A'],
  ['Ø', 'O'],
  ['Œ', 'O'],
  ['Ł', 'L'],
  ['Đ', 'D'],
  ['Ð', 'D'],
]);

// The upper-case base letter a name is filed under: Ä and á under A, ß
// under S. Anything else is its first character, upper-cased; '' for an
// empty name.
export function baseLetter(name) {
  const first = name.codePointAt(0);
  if (first === undefined) return '';
  const stripped = String.fromCodePoint(first).normalize('NFD').replace(/\p{M}/gu, '');
  const upper = (stripped === '' ? String.fromCodePoint(first) : stripped).toUpperCase();
  const letter = String.fromCodePoint(upper.codePointAt(0));
  return FOLDED.get(letter) ?? letter;
}

// The position of the row a jump symbol lands on: the first name filed
// under it, else the first one filed after it (character-code order), else
// -1 (the view stays where it is).
export function jumpTarget(names, symbol) {
  let after = -1;
  for (let at = 0; at < names.length; at += 1) {
    const base = baseLetter(names[at]);
    if (base === symbol) return at;
    if (after < 0 && base !== '' && base > symbol) after = at;
  }
  return after;
}

// The capacity label's catalogue key and values: what the stick holds, or,
// while a filter hides some, how many of them are shown.
export function capacityText({ shown, count, max, filtering }) {
  if (filtering) return { key: 'capacityFiltered', params: { shown, count } };
  return { key: 'capacityLabel', params: { used: count, max } };
}
