import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { describe, test } from 'node:test';

// The panels need a DOM and cannot be imported here; a module that does not
// even parse (a name declared twice), or that imports a name its neighbour
// does not export, would leave the window blank. So every page module, in
// ui/ and below, is checked as a module, and the imports between them are
// checked against the exports, without running anything.
const UI = new URL('../../ui/', import.meta.url);

function modulesUnder(folder, prefix = '') {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    if (entry.isDirectory()) return modulesUnder(new URL(`${entry.name}/`, folder), `${prefix}${entry.name}/`);
    return entry.name.endsWith('.js') ? [`${prefix}${entry.name}`] : [];
  });
}

const MODULES = modulesUnder(UI).sort();
const source = (name) => readFileSync(new URL(name, UI), 'utf8');

// The import statements of a module: [{ names, from }], names as exported.
function importsOf(text) {
  return [...text.matchAll(/^import\s*(?:\{([^}]*)\}\s*from\s*)?'([^']+)';/gm)].map((found) => ({
    names: (found[1] ?? '')
      .split(',')
      .map((name) => name.trim().split(/\s+as\s+/)[0])
      .filter((name) => name !== ''),
    from: found[2],
  }));
}

function exportsOf(text) {
  const declared = /^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+([\w$]+)/gm;
  return new Set([...text.matchAll(declared)].map((found) => found[1]));
}

// "page/frame.js" imports "../i18n.js": "i18n.js".
function resolve(from, specifier) {
  return new URL(specifier, new URL(from, UI)).href.slice(UI.href.length);
}

test('the page has its modules in ui/ and ui/page/', () => {
  for (const name of ['main.js', 'i18n.js', 'progress-view.js', 'page/frame.js', 'page/list.js', 'page/settings.js']) {
    assert.ok(MODULES.includes(name), name);
  }
});

describe('each module parses as an ES module', () => {
  for (const name of MODULES) {
    test(name, () => {
      const checked = spawnSync(process.execPath, ['--check', '--input-type=module'], {
        input: source(name),
        encoding: 'utf8',
      });
      assert.equal(checked.status, 0, checked.stderr);
    });
  }
});

describe('each import names a module and names it exports', () => {
  for (const name of MODULES) {
    test(name, () => {
      for (const { names, from } of importsOf(source(name))) {
        assert.match(from, /^\.\.?\/.*\.js$/, `${name}: only the page's own modules, by relative path`);
        const target = resolve(name, from);
        assert.ok(existsSync(new URL(target, UI)), `${name}: ${from} does not exist`);
        const exported = exportsOf(source(target));
        for (const imported of names) {
          assert.ok(exported.has(imported), `${name}: ${target} does not export ${imported}`);
        }
      }
    });
  }
});

describe('the import graph', () => {
  const graph = new Map(MODULES.map((name) => [name, importsOf(source(name)).map(({ from }) => resolve(name, from))]));

  test('has no cycle', () => {
    const done = new Set();
    const visit = (name, path) => {
      assert.ok(!path.includes(name), `cycle: ${[...path, name].join(' -> ')}`);
      if (done.has(name)) return;
      for (const next of graph.get(name) ?? []) visit(next, [...path, name]);
      done.add(name);
    };
    for (const name of MODULES) visit(name, []);
  });

  // The DOM helpers and the one keydown listener serve every part of the page.
  const SHARED = new Set(['page/dom.js', 'page/keys.js']);

  test('the frame and the pure modules import no panel', () => {
    for (const name of MODULES.filter((module) => !module.startsWith('page/') || module === 'page/frame.js')) {
      if (name === 'main.js') continue;
      const panels = graph.get(name).filter((target) => target.startsWith('page/') && !SHARED.has(target));
      assert.deepEqual(panels, [], name);
    }
  });
});

// One keydown listener on the document: two could both act on one key.
test('only the key module listens for keys', () => {
  const listening = MODULES.filter((name) => /addEventListener\(\s*['"]key(down|up|press)['"]/.test(source(name)));
  assert.deepEqual(listening, ['page/keys.js']);
});

test('only the frame calls the window', () => {
  const callers = MODULES.filter((name) => /sorvik\s*\.\s*invoke\s*\(/.test(source(name)));
  assert.deepEqual(callers, ['page/frame.js']);
});

test('every element a module looks up by id is in the page', () => {
  const ids = new Set([...source('index.html').matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]));
  for (const name of MODULES) {
    for (const [, id] of source(name).matchAll(/byId\('([^']+)'\)/g)) assert.ok(ids.has(id), `${name}: #${id}`);
  }
});
