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

// What a caller instantiates the modules with and binds: nothing to import, and the memory, the
// first free byte above the static data, the five entry points, the modes' English names, the
// path table and what the WebGL form tabulates.
test('both modules import nothing and export the interface', () => {
  const expected = [
    'memory:memory', '__heap_base:global', 'get_blend_func_count:function',
    'get_blend_func_key:function', 'get_blend_func_name:function', 'blend:function',
    'merge:function', 'lightblend_mode_english_name:function', 'lightblend_path_count:function',
    'lightblend_path_name:function', 'lightblend_blend_on_path:function', 'lightblend_merge_on_path:function',
    'lightblend_alpha_weights:function', 'lightblend_layer_weight:function',
  ].sort();
  for (const file of moduleFiles) {
    const module = new WebAssembly.Module(fs.readFileSync(path.join(moduleDir, file)));
    assert.deepEqual(WebAssembly.Module.imports(module), [], file);
    assert.deepEqual(WebAssembly.Module.exports(module).map((e) => `${e.name}:${e.kind}`).sort(),
                     expected, file);
  }
});
