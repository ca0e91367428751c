// The native library's answers to the cases: the cases written to a file, run by the native
// program wasm_reference, and its buffers read back one by one, in the order of allCases().
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {allCases} from './cases.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const moduleDir = process.env.LIGHTBLEND_WASM_DIR ?? path.join(root, 'build/wasm');
const referenceProgram =
    process.env.LIGHTBLEND_WASM_REFERENCE ?? path.join(root, 'build/native/wasm_reference');

export const moduleFiles = ['lightblend-scalar.wasm', 'lightblend-simd128.wasm'];

// The cases in the format of the native programs (wasm/reference.cpp).
export function writeCases(file, cases = allCases()) {
  const fd = fs.openSync(file, 'w');
  const int = (n) => fs.writeSync(fd, new Uint8Array(Int32Array.of(n).buffer));
  for (const kase of cases) {
    int(kase.buffer.length);
    fs.writeSync(fd, kase.buffer);
    int(kase.calls.length / 12);
    fs.writeSync(fd, new Uint8Array(kase.calls.buffer));
  }
  fs.closeSync(fd);
}

// Yields {kase, expected} for every case of cases() (by default every case of the sets).
export function* casesWithExpected(cases = allCases) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lightblend-wasm-'));
  try {
    const casesFile = path.join(dir, 'cases'), expectedFile = path.join(dir, 'expected');
    writeCases(casesFile, cases());
    execFileSync(referenceProgram, [casesFile, expectedFile], {stdio: 'inherit'});
    fs.rmSync(casesFile);
    const fd = fs.openSync(expectedFile, 'r');
    for (const kase of cases()) {
      const expected = new Uint8Array(kase.buffer.length);
      fs.readSync(fd, expected, 0, expected.length, null);
      yield {kase, expected};
    }
    fs.closeSync(fd);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

export function firstDifference(actual, expected) {
  for (let i = 0; i < expected.length; ++i) {
    if (actual[i] !== expected[i]) return i;
  }
  return -1;
}
