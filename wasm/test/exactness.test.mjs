// Both modules give the native library's bytes on every case, on each path forced and through
// the entry points.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {instantiate, runCase, waysToRun} from './runner.mjs';
import {casesWithExpected, firstDifference, moduleDir, moduleFiles} from './reference.mjs';

test('every case gives the native bytes in Node', async () => {
  const runs = [];
  for (const file of moduleFiles) {
    const module = await instantiate(fs.readFileSync(path.join(moduleDir, file)));
    for (const way of waysToRun(module)) runs.push({label: `${file}, ${way.name}`, module, way});
  }
  for (const {kase, expected} of casesWithExpected()) {
    for (const {label, module, way} of runs) {
      const actual = runCase(module, kase, way.path);
      const at = firstDifference(actual, expected);
      assert.equal(at, -1, `${kase.name} on ${label}: byte ${at} is ${actual[at]}, ` +
                               `the native library's ${expected[at]}`);
    }
  }
});
