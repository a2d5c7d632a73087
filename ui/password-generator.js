// The page's password generator: character classes, exclusions, uniform
// random choice and the stored settings. Pure at import time; the random
// source and local storage are looked up only when a function runs.
import { atRiskCharacters } from './typing-risk.js';

export const CHARSETS = Object.freeze({
  upper: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',
  lower: 'abcdefghijklmnopqrstuvwxyz',
  digits: '0123456789',
  special: '!@#$%&*_-+=?.,:()[]{}/<>~',
});

// ";" separates the fields of the stick's add command; "^" is a dead key on
// a German keyboard, so the stick could not type it.
export const ALWAYS_EXCLUDED = ';^';
export const AMBIGUOUS = '0OoIl1S5B8G6Z2\'"';

export const MIN_LENGTH = 4;
// The stick's field limit.
export const MAX_LENGTH = 63;
// Fits almost every service; 63 runs into many services' own limits.
export const DEFAULT_LENGTH = 15;

export const DEFAULT_SETTINGS = Object.freeze({
  length: DEFAULT_LENGTH,
  upper: true,
  lower: true,
  digits: true,
  special: true,
  excludeAmbiguous: false,
  excludeChars: '',
  // Only what the stick's layout types with a plain key (see typing-risk.js).
  directOnly: true,
});

export const PWGEN_STORAGE_KEY = 'sorvik-pwgen';

// Numbers and numeric text (a form field's value, an old stored entry)
// count; an empty text is 0 and so gives the minimum. Anything else gives
// the default.
export function clampLength(value) {
  const number = typeof value === 'string' ? Number(value) : value;
  if (typeof number !== 'number' || !Number.isFinite(number)) return DEFAULT_LENGTH;
  return Math.min(MAX_LENGTH, Math.max(MIN_LENGTH, Math.round(number)));
}

function enabledClasses(settings) {
  return Object.keys(CHARSETS).filter((name) => Boolean(settings[name]));
}

// `layout` is the stick's layout id, or null while it is not known: then
// the direct-only option leaves out what any layout would type wrong.
function excludedSet(settings, layout) {
  // By code point: a typed exclusion may hold characters outside the BMP.
  return new Set([
    ...ALWAYS_EXCLUDED,
    ...(settings.excludeAmbiguous ? AMBIGUOUS : ''),
    ...String(settings.excludeChars ?? ''),
    ...(settings.directOnly ? atRiskCharacters(layout) : ''),
  ]);
}

export function buildAlphabet(settings, layout = null) {
  const excluded = excludedSet(settings, layout);
  const pool = new Set();
  for (const name of enabledClasses(settings)) {
    for (const ch of CHARSETS[name]) {
      if (!excluded.has(ch)) pool.add(ch);
    }
  }
  return [...pool].join('');
}

export function buildClassAlphabets(settings, layout = null) {
  const excluded = excludedSet(settings, layout);
  return enabledClasses(settings)
    .map((name) => [...CHARSETS[name]].filter((ch) => !excluded.has(ch)).join(''))
    .filter((chars) => chars.length > 0);
}

function cryptoRandom() {
  return globalThis.crypto.getRandomValues(new Uint32Array(1))[0];
}

// Uniform over 0..limit-1: draws at or above the largest multiple of limit
// below 2^32 are redrawn, so no index is favoured by the modulo.
export function randomIndex(limit, random = cryptoRandom) {
  if (!Number.isInteger(limit) || limit < 1 || limit > 2 ** 32) {
    throw new RangeError(`randomIndex: limit ${limit} is not in 1..2^32`);
  }
  const bound = Math.floor(2 ** 32 / limit) * limit;
  let draw = random();
  while (draw >= bound) draw = random();
  return draw % limit;
}

// Fisher–Yates from the end; shuffles in place.
export function shuffle(chars, random = cryptoRandom) {
  for (let i = chars.length - 1; i >= 1; i--) {
    const j = randomIndex(i + 1, random);
    [chars[i], chars[j]] = [chars[j], chars[i]];
  }
  return chars;
}

// null when the settings leave no usable character.
export function generatePassword(settings, random = cryptoRandom, layout = null) {
  const alphabet = [...buildAlphabet(settings, layout)];
  if (alphabet.length === 0) return null;
  const length = clampLength(settings.length);
  const chosen = [];
  // One of each class first, as many services demand; a length too short
  // for all classes leaves the last ones out.
  for (const classChars of buildClassAlphabets(settings, layout)) {
    if (chosen.length >= length) break;
    const chars = [...classChars];
    chosen.push(chars[randomIndex(chars.length, random)]);
  }
  while (chosen.length < length) chosen.push(alphabet[randomIndex(alphabet.length, random)]);
  return shuffle(chosen, random).join('');
}

// Field by field, so that an older or damaged entry still loads.
function normalize(raw) {
  return {
    length: clampLength(raw.length),
    upper: raw.upper !== false,
    lower: raw.lower !== false,
    digits: raw.digits !== false,
    special: raw.special !== false,
    excludeAmbiguous: raw.excludeAmbiguous === true,
    excludeChars: typeof raw.excludeChars === 'string' ? raw.excludeChars : '',
    // Settings stored before the option existed get it on, as new ones do.
    directOnly: raw.directOnly !== false,
  };
}

export function parseSettings(text) {
  if (text == null) return { ...DEFAULT_SETTINGS };
  let raw;
  try {
    raw = JSON.parse(text);
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return { ...DEFAULT_SETTINGS };
  return normalize(raw);
}

function defaultStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function loadSettings(storage = defaultStorage()) {
  let text = null;
  try {
    text = storage?.getItem(PWGEN_STORAGE_KEY) ?? null;
  } catch {
    text = null;
  }
  return parseSettings(text);
}

// Returns whether the settings could be stored.
export function saveSettings(settings, storage = defaultStorage()) {
  try {
    if (!storage) return false;
    storage.setItem(PWGEN_STORAGE_KEY, JSON.stringify(normalize(settings)));
    return true;
  } catch {
    return false;
  }
}
