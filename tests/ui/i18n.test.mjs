import assert from 'node:assert/strict';
import { describe, it, test } from 'node:test';

import { fakeStorage } from './fake-storage.mjs';

import {
  LANG_STORAGE_KEY,
  MARKUP_KEYS,
  applyStaticTranslations,
  catalogue,
  currentLanguage,
  detectLanguage,
  initLanguage,
  setLanguage,
  t,
  tParts,
} from '../../ui/i18n.js';


// Switch without touching any storage.
function use(lang) {
  assert.equal(setLanguage(lang, null), true);
}

function placeholders(text) {
  return new Set([...text.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]));
}

describe('catalogue', () => {
  const deKeys = Object.keys(catalogue.de);
  const enKeys = Object.keys(catalogue.en);

  test('both languages have the same keys', () => {
    assert.deepEqual([...enKeys].sort(), [...deKeys].sort());
  });

  test('each English text has the placeholders of its German twin', () => {
    for (const key of deKeys) {
      assert.deepEqual(placeholders(catalogue.en[key]), placeholders(catalogue.de[key]), key);
    }
  });

  test('markup appears only in the two markup texts', () => {
    // A tag or an entity; "&%$" in a placeholder is plain text.
    const markup = /<|&\w+;/;
    const withMarkup = deKeys.filter((key) => markup.test(catalogue.de[key]) || markup.test(catalogue.en[key]));
    assert.deepEqual(withMarkup.sort(), [...MARKUP_KEYS].sort());
  });

  test('no text is empty', () => {
    for (const lang of ['de', 'en']) {
      for (const [key, text] of Object.entries(catalogue[lang])) assert.ok(text.trim().length > 0, `${lang}.${key}`);
    }
  });
});

describe('t', () => {
  test('fills a placeholder in both languages', () => {
    use('de');
    assert.equal(t('statusAccountDeleted', { index: 7 }), 'Account #7 gelöscht.');
    use('en');
    assert.equal(t('statusAccountDeleted', { index: 7 }), 'Account #7 deleted.');
    use('de');
  });

  test('falls back to German, then to the key itself', () => {
    catalogue.de.onlyGermanForTest = 'Nur deutsch {n}';
    try {
      use('en');
      assert.equal(t('onlyGermanForTest', { n: 1 }), 'Nur deutsch 1');
      assert.equal(t('noSuchKey'), 'noSuchKey');
      // Names of Object's own methods are not texts.
      assert.equal(t('toString'), 'toString');
      assert.equal(t('constructor'), 'constructor');
    } finally {
      delete catalogue.de.onlyGermanForTest;
      use('de');
    }
  });

  const cases = [
    {
      name: 'a placeholder without a parameter stays',
      key: 'statusStickSetupRestoreDone',
      params: { ok: 3 },
      want: 'Stick eingerichtet, Backup wiederhergestellt: 3 OK, {failed} Fehler.',
    },
    {
      name: 'an extra parameter is ignored',
      key: 'statusAccountDeleted',
      params: { index: 2, name: 'x' },
      want: 'Account #2 gelöscht.',
    },
    {
      name: 'every occurrence is replaced',
      key: 'capacityLabel',
      params: { used: 5, max: 5 },
      want: '5 / 5',
    },
    {
      name: 'replacement patterns in a value stay literal',
      key: 'statusNoSearchMatch',
      params: { needle: "$& $1 $$ $` $'" },
      want: "Kein Eintrag enthält „$& $1 $$ $` $'“.",
    },
    {
      name: 'a value that looks like another placeholder is not replaced again',
      key: 'statusStickSetupRestoreDone',
      params: { ok: '{failed}', failed: 0 },
      want: 'Stick eingerichtet, Backup wiederhergestellt: {failed} OK, 0 Fehler.',
    },
    {
      name: 'a value containing its own placeholder does not loop',
      key: 'statusNoSearchMatch',
      params: { needle: '{needle}' },
      want: 'Kein Eintrag enthält „{needle}“.',
    },
    {
      name: 'non-text values are shown as text',
      key: 'statusAccountsLoaded',
      params: { count: 0 },
      want: '0 Account(s) geladen.',
    },
    { name: 'no parameters returns the text as is', key: 'capacityLabel', params: undefined, want: '{used} / {max}' },
  ];
  for (const { name, key, params, want } of cases) {
    it(name, () => {
      use('de');
      assert.equal(t(key, params), want);
    });
  }
});

describe('tParts', () => {
  // A page puts each { param, value } piece into an element of its own, so
  // the pieces must be exactly the filled text, cut at the filled values.
  const cases = [
    {
      name: 'a name inside a sentence',
      key: 'confirmDeleteAccount',
      params: { name: '\u202Eabc' },
      want: [
        'Account „',
        { param: 'name', value: '\u202Eabc' },
        '“ wirklich vom Stick löschen? Das lässt sich nur über ein Backup rückgängig machen.',
      ],
    },
    {
      name: 'values at both ends, text only between them',
      key: 'capacityLabel',
      params: { used: 3, max: 256 },
      want: [{ param: 'used', value: '3' }, ' / ', { param: 'max', value: '256' }],
    },
    {
      name: 'a placeholder without a parameter stays in the text',
      key: 'statusStickSetupRestoreDone',
      params: { failed: 1 },
      want: ['Stick eingerichtet, Backup wiederhergestellt: {ok} OK, ', { param: 'failed', value: '1' }, ' Fehler.'],
    },
    {
      name: 'a value that looks like a placeholder is one piece',
      key: 'statusNoSearchMatch',
      params: { needle: '{needle}' },
      want: ['Kein Eintrag enthält „', { param: 'needle', value: '{needle}' }, '“.'],
    },
    { name: 'no parameters: the text whole', key: 'capacityLabel', params: undefined, want: ['{used} / {max}'] },
    { name: 'an unknown key is its own text', key: 'noSuchKey', params: { name: 'x' }, want: ['noSuchKey'] },
  ];
  for (const { name, key, params, want } of cases) {
    it(name, () => {
      use('de');
      assert.deepEqual(tParts(key, params), want);
    });
  }
});

describe('detectLanguage', () => {
  const cases = [
    { stored: null, preferred: 'de-AT', want: 'de' },
    { stored: null, preferred: 'DE-de', want: 'de' },
    { stored: null, preferred: 'fr-FR', want: 'en' },
    { stored: null, preferred: 'en-GB', want: 'en' },
    { stored: null, preferred: undefined, want: 'de' },
    { stored: null, preferred: '', want: 'de' },
    { stored: 'en', preferred: 'de-DE', want: 'en' },
    { stored: 'de', preferred: 'en-US', want: 'de' },
    { stored: 'fr', preferred: 'en-US', want: 'en' },
    { stored: 'EN', preferred: 'de-DE', want: 'de' },
  ];
  for (const { stored, preferred, want } of cases) {
    it(`stored ${stored}, preferred ${preferred} → ${want}`, () => {
      assert.equal(detectLanguage(stored, preferred), want);
    });
  }
});

describe('initLanguage', () => {
  test('the stored choice survives a restart whatever the preferred language', () => {
    assert.equal(initLanguage(fakeStorage({ [LANG_STORAGE_KEY]: 'en' }), 'de-DE'), 'en');
    assert.equal(currentLanguage(), 'en');
  });

  test('a storage that throws leaves the preferred language', () => {
    assert.equal(initLanguage(fakeStorage({}, true), 'de-CH'), 'de');
    assert.equal(initLanguage(fakeStorage({}, true), 'it'), 'en');
  });

  test('no storage and no preferred language gives German', () => {
    assert.equal(initLanguage(null, null), 'de');
  });
});

describe('setLanguage', () => {
  test('stores the choice', () => {
    const storage = fakeStorage();
    assert.equal(setLanguage('en', storage), true);
    assert.equal(currentLanguage(), 'en');
    assert.equal(storage.map.get(LANG_STORAGE_KEY), 'en');
    use('de');
  });

  test('ignores other languages', () => {
    use('de');
    const storage = fakeStorage();
    for (const lang of ['fr', 'EN', '', null, undefined]) {
      assert.equal(setLanguage(lang, storage), false);
    }
    assert.equal(currentLanguage(), 'de');
    assert.equal(storage.map.size, 0);
  });

  test('switches even when the choice cannot be stored', () => {
    assert.equal(setLanguage('en', fakeStorage({}, true)), true);
    assert.equal(currentLanguage(), 'en');
    use('de');
  });
});

// Just enough of a document for the static pass: attribute and class
// selectors, attributes, a class list.
function fakeElement(attrs, classes = []) {
  const attributes = new Map(Object.entries(attrs));
  const classSet = new Set(classes);
  return {
    attributes,
    textContent: 'Markup text',
    innerHTML: '',
    placeholder: '',
    title: '',
    getAttribute: (name) => (attributes.has(name) ? attributes.get(name) : null),
    setAttribute: (name, value) => attributes.set(name, String(value)),
    classList: {
      contains: (name) => classSet.has(name),
      toggle: (name, on) => (on ? classSet.add(name) : classSet.delete(name), on),
    },
  };
}

function fakeDocument(elements) {
  return {
    title: '',
    documentElement: { lang: 'de' },
    querySelectorAll(selector) {
      const attr = /^\[([\w-]+)\]$/.exec(selector);
      if (attr) return elements.filter((el) => el.attributes.has(attr[1]));
      const cls = /^\.([\w-]+)$/.exec(selector);
      if (cls) return elements.filter((el) => el.classList.contains(cls[1]));
      throw new Error(`selector not supported by the fake: ${selector}`);
    },
  };
}

describe('applyStaticTranslations', () => {
  function page() {
    const els = {
      text: fakeElement({ 'data-i18n': 'btnAdd' }),
      markup: fakeElement({ 'data-i18n-html': 'hintBackupWarning' }),
      notMarkup: fakeElement({ 'data-i18n-html': 'btnSave' }),
      field: fakeElement({ 'data-i18n-placeholder': 'placeholderSearch' }),
      symbol: fakeElement({ 'data-i18n-title': 'btnCopyPassword' }),
      langDe: fakeElement({ 'data-lang': 'de' }, ['lang-btn', 'active']),
      langEn: fakeElement({ 'data-lang': 'en' }, ['lang-btn']),
    };
    return { els, doc: fakeDocument(Object.values(els)) };
  }

  test('writes every binding in the current language', () => {
    const { els, doc } = page();
    use('en');
    applyStaticTranslations(doc);
    assert.equal(els.text.textContent, 'Add');
    assert.equal(els.markup.innerHTML, catalogue.en.hintBackupWarning);
    assert.equal(els.field.placeholder, 'Search the list...');
    assert.equal(els.symbol.title, 'Copy password to clipboard');
    assert.equal(els.symbol.getAttribute('aria-label'), 'Copy password to clipboard');
    assert.equal(els.symbol.textContent, 'Markup text', 'a symbol button keeps its symbol');
    assert.equal(doc.title, 'Sorvik');
    assert.equal(doc.documentElement.lang, 'en');
    assert.equal(els.langEn.classList.contains('active'), true);
    assert.equal(els.langEn.getAttribute('aria-pressed'), 'true');
    assert.equal(els.langDe.classList.contains('active'), false);
    assert.equal(els.langDe.getAttribute('aria-pressed'), 'false');
    use('de');
  });

  test('a key that is not a markup text goes in as plain text', () => {
    const { els, doc } = page();
    use('de');
    applyStaticTranslations(doc);
    assert.equal(els.notMarkup.innerHTML, '');
    assert.equal(els.notMarkup.textContent, 'Speichern');
  });

  test('setLanguage runs the pass on the page', () => {
    const { els, doc } = page();
    globalThis.document = doc;
    try {
      use('en');
      assert.equal(els.text.textContent, 'Add');
      use('de');
      assert.equal(els.text.textContent, 'Hinzufügen');
      assert.equal(doc.documentElement.lang, 'de');
      assert.equal(els.langDe.getAttribute('aria-pressed'), 'true');
    } finally {
      delete globalThis.document;
    }
  });
});
