import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { test } from 'node:test';

// The main script needs a DOM and cannot be imported here; a module that
// does not even parse (a name declared twice, an import clash) would leave
// the window blank, so every page module is at least checked as a module.
const UI = new URL('../../ui/', import.meta.url);

for (const name of readdirSync(UI).filter((file) => file.endsWith('.js'))) {
  test(`${name} parses as an ES module`, () => {
    const checked = spawnSync(process.execPath, ['--check', '--input-type=module'], {
      input: readFileSync(new URL(name, UI)),
      encoding: 'utf8',
    });
    assert.equal(checked.status, 0, checked.stderr);
  });
}
