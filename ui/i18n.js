// Text catalogue (placeholder): German and English texts by key.
export const LANGUAGES = ['de', 'en'];

const catalogue = {
  de: { port: 'Port', statusPortsLoaded: 'Ports geladen.' },
  en: { port: 'Port', statusPortsLoaded: 'Ports loaded.' },
};

let current = 'de';

export function setLanguage(lang) {
  current = LANGUAGES.includes(lang) ? lang : 'de';
}

export function t(key) {
  return catalogue[current][key] ?? key;
}
