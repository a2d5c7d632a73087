// What the page needs to know about a form's fields, without a DOM, so Node
// imports it: whether the account form holds something the user would lose,
// and the id lists of aria-describedby that a field's message joins and
// leaves.

// `loaded` is the account as the edit loaded it ({ name, username,
// password, autoType }), or null in add mode; `current` the form's fields in
// the same shape. In add mode the box alone is no work to lose: ticking it
// is one click, typing the three fields is not.
export function holdsChanges(loaded, current) {
  if (loaded === null) return current.name !== '' || current.username !== '' || current.password !== '';
  return (
    current.name !== loaded.name ||
    current.username !== loaded.username ||
    current.password !== loaded.password ||
    current.autoType !== loaded.autoType
  );
}

function idsOf(list) {
  return (list ?? '').split(/\s+/).filter((id) => id !== '');
}

// An id list with `id` in it once, the ids already there kept in order.
export function withId(list, id) {
  const ids = idsOf(list);
  return (ids.includes(id) ? ids : [...ids, id]).join(' ');
}

// An id list without `id`, the others kept.
export function withoutId(list, id) {
  return idsOf(list)
    .filter((other) => other !== id)
    .join(' ');
}

// The stick counts a name in UTF-8 bytes: an umlaut takes two of them.
export const NAME_MAX_BYTES = 31;

export function utf8Length(text) {
  let bytes = 0;
  for (const ch of String(text ?? '')) {
    const codePoint = ch.codePointAt(0);
    // A lone surrogate is sent as U+FFFD, three bytes.
    if (codePoint < 0x80) bytes += 1;
    else if (codePoint < 0x800) bytes += 2;
    else if (codePoint < 0x10000) bytes += 3;
    else bytes += 4;
  }
  return bytes;
}
