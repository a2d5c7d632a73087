// What the page needs to know about a form's fields, without a DOM, so Node
// imports it: the id lists of aria-describedby that a field's message joins
// and leaves.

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
