// Password generator (placeholder): pure module, no DOM.
export const DEFAULT_SETTINGS = Object.freeze({ length: 20, upper: true, lower: true, digits: true, symbols: true });
