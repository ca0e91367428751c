// ns/px of blend and merge on 4096-pixel rows of every mode and layout, random and layer-like,
// for the SIMD128 and the scalar module (through their entry points) and for the native SSE2 and
// AVX2 paths (wasm_bench_native), batch by batch in turn, so that a slow spell of the machine
// weighs on all of them alike. Prints a Markdown table (medians), then the ratios the README
// quotes.
//
//   node wasm/bench.mjs [--rounds N] [--only TEXT]     (scripts/bench-wasm pins and builds it)
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';

import {BLEND, CALL_INTS, MERGE, randomBytes} from './test/cases.mjs';
import {moduleDir, writeCases} from './test/reference.mjs';
import {instantiate} from './test/runner.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const rounds = Number(option('--rounds', 9));
const only = option('--only', '');
const budgetMs = 2;  // a batch's length, roughly

const LAYOUTS = [
  {name: 'grey', channels: 1, stride: 1}, {name: 'grey+a', channels: 1, stride: 2, interleaved: true},
  {name: 'rgb', channels: 3, stride: 3}, {name: 'rgbx', channels: 3, stride: 4},
];
const MODE_NAMES = ['vivid', 'linear', 'pin'];

// Flat stretches of 0 or 255 joined by short ramps, as a layer's alpha mostly is.
function layerLikePlane(random, n) {
  const plane = new Uint8Array(n);
  let i = 0, level = 0;
  while (i < n) {
    const flat = 20 + random.below(180);
    for (let j = 0; j < flat && i < n; ++j) plane[i++] = level;
    const next = level === 0 ? 255 : 0;
    for (let step = 1; step <= 8 && i < n; ++step) {
      plane[i++] = level + Math.trunc(((next - level) * step) / 9);
    }
    level = next;
  }
  return plane;
}

// One call on a buffer: top, base, the two alpha planes (blend's mask is the top alpha), out.
function makeRow(op, mode, layout, typical, count) {
  const random = randomBytes(count * 31 + layout.stride + (typical ? 7 : 0));
  const {channels, stride, interleaved} = layout;
  const run = count * stride;
  const top = 0, base = run, planes = 2 * run, out = planes + 2 * count;
  const buffer = random.fill(new Uint8Array(out + count * (channels + 1)));
  const plane = () => (typical ? layerLikePlane(random, count) : random.fill(new Uint8Array(count)));
  const ta = plane(), ba = plane();
  let taAt = planes, baAt = planes + count, planeStride = 1;
  if (interleaved) {
    for (let i = 0; i < count; ++i) {
      buffer[top + i * stride + 1] = ta[i];
      buffer[base + i * stride + 1] = ba[i];
    }
    [taAt, baAt, planeStride] = [top + 1, base + 1, stride];
  } else {
    buffer.set(ta, taAt);
    buffer.set(ba, baAt);
  }
  const call = new Int32Array(CALL_INTS);
  call.set(op === 'blend'
               ? [BLEND, base, top, taAt, stride, planeStride, channels, count, mode]
               : [MERGE, out, top, base, taAt, baAt, stride, planeStride, planeStride, channels,
                  count, mode]);
  return {name: `${op} ${MODE_NAMES[mode]} ${layout.name} ${typical ? 'typical' : 'random'}`,
          buffer, calls: call, pixels: count};
}

// Repeats a row's call through a module's entry points; the row's buffer copied in once.
function wasmRunner(module, row) {
  const at = (module.__heap_base.value + 63) & ~63;
  const pages = Math.ceil((at + row.buffer.length - module.memory.buffer.byteLength) / 65536);
  if (pages > 0) module.memory.grow(pages);
  new Uint8Array(module.memory.buffer, at, row.buffer.length).set(row.buffer);
  const c = row.calls;
  const call = c[0] === BLEND
                   ? module.blend.bind(null, at + c[1], at + c[2], at + c[3], c[4], c[5], c[6],
                                       c[7], c[8])
                   : module.merge.bind(null, at + c[1], at + c[2], at + c[3], at + c[4], at + c[5],
                                       c[6], c[7], c[8], c[9], c[10], c[11]);
  return (calls) => {
    const start = performance.now();
    for (let i = 0; i < calls; ++i) call();
    return ((performance.now() - start) * 1e6) / calls / row.pixels;
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const rows = [];
for (const op of ['blend', 'merge']) {
  for (const mode of [0, 1, 2]) {
    for (const layout of LAYOUTS) {
      for (const typical of [false, true]) {
        const row = makeRow(op, mode, layout, typical, 4096);
        if (row.name.includes(only)) rows.push(row);
      }
    }
  }
}

const modules = {
  SIMD128: await instantiate(fs.readFileSync(path.join(moduleDir, 'lightblend-simd128.wasm'))),
  'scalar wasm': await instantiate(fs.readFileSync(path.join(moduleDir, 'lightblend-scalar.wasm'))),
};
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lightblend-bench-'));
const rowsFile = path.join(dir, 'rows');
writeCases(rowsFile, rows);
const nativeProgram =
    process.env.LIGHTBLEND_WASM_BENCH_NATIVE ?? path.join(root, 'build/native/wasm_bench_native');
const native = spawn(nativeProgram, [rowsFile], {stdio: ['pipe', 'pipe', 'inherit']});
const lines = readline.createInterface({input: native.stdout})[Symbol.asyncIterator]();
const nextLine = async () => (await lines.next()).value;
const nativeNames = (await nextLine()).split(' ');

// Calls per batch for about budgetMs, from a first timing of one call.
const batchFor = (nsPerPixel, pixels) =>
    Math.max(1, Math.round((budgetMs * 1e6) / Math.max(nsPerPixel * pixels, 1)));

const columns = [...Object.keys(modules), ...nativeNames];
// Every row's call once before any is timed: the engine compiles a function at its first call.
for (const row of rows) Object.values(modules).forEach((module) => wasmRunner(module, row)(1));
const results = [];
for (const row of rows) {
  const runners = Object.values(modules).map((module) => wasmRunner(module, row));
  // A first stretch of calls, so that the timings start from the engine's steady state.
  for (const run of runners) {
    for (const start = performance.now(); performance.now() - start < 20;) run(8);
  }
  const wasmBatches = runners.map((run) => batchFor(run(8), row.pixels));
  native.stdin.write(`${rows.indexOf(row)} 8\n`);
  const nativeFirst = (await nextLine()).split(' ').map(Number);
  const nativeBatch = batchFor(Math.min(...nativeFirst), row.pixels);
  const samples = columns.map(() => []);
  for (let round = 0; round < rounds; ++round) {
    runners.forEach((run, i) => samples[i].push(run(wasmBatches[i])));
    native.stdin.write(`${rows.indexOf(row)} ${nativeBatch}\n`);
    (await nextLine()).split(' ').map(Number).forEach((ns, i) => samples[runners.length + i].push(ns));
  }
  results.push({row, best: samples.map((s) => Math.min(...s)), median: samples.map(median)});
}
native.stdin.end();
fs.rmSync(dir, {recursive: true, force: true});

const cell = (x) => x.toFixed(x < 10 ? 2 : 1);
// One line per operation, mode and layout: the random row's medians, then the layer-like row's.
const header = columns.map((c) => `${c}`);
console.log(`| 4096 px | random: ${header.join(' | ')} | layer-like: ${header.join(' | ')} |`);
console.log(`|---|${[...columns, ...columns].map(() => '---:').join('|')}|`);
const sse2 = columns.indexOf('SSE2');
const toSse2 = [], overScalar = [];
for (let r = 0; r < results.length; ++r) {
  const {row, median: m} = results[r];
  toSse2.push(m[0] / m[sse2]);
  overScalar.push(m[1] / m[0]);
  const pair = results[r + 1];
  if (pair && pair.row.name === row.name.replace(' random', ' typical')) {
    console.log(`| ${row.name.replace(' random', '')} | ${m.map(cell).join(' | ')} | ` +
                `${pair.median.map(cell).join(' | ')} |`);
  } else if (!row.name.endsWith(' typical')) {
    console.log(`| ${row.name} | ${m.map(cell).join(' | ')} |`);
  }
}
console.log(`\nns/px, medians of ${rounds} rounds, ${results.length} rows. SIMD128 / SSE2: median ` +
            `${median(toSse2).toFixed(2)}, ${Math.min(...toSse2).toFixed(2)} to ` +
            `${Math.max(...toSse2).toFixed(2)}. Scalar WebAssembly / SIMD128: median ` +
            `${median(overScalar).toFixed(1)}, at least ${Math.min(...overScalar).toFixed(1)}.`);
