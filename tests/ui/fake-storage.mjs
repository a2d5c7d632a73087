// Local storage as the page sees it; `broken` makes every access throw, as a
// disabled storage does.
export function fakeStorage(entries = {}, broken = false) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem(key) {
      if (broken) throw new Error('storage disabled');
      return map.has(key) ? map.get(key) : null;
    },
    setItem(key, value) {
      if (broken) throw new Error('storage disabled');
      map.set(key, String(value));
    },
  };
}
