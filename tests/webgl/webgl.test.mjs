// The npm package's GPU forms, WebGL2 and WebGPU, give the native library's bytes where they
// run: headless Chromium on SwiftShader (a CPU rasteriser whose integer arithmetic is that of
// the standards). The native
// programs write the proof sets and their bytes (tests/webgl/reference.cpp, and
// wasm/reference.cpp for the run calls of run_cases.mjs); the page (proofs.mjs) runs them
// through the package built from this tree, and through two copies with a fault planted, which
// must fail. Before them, the page makes the bad calls of tests/npm/bad_calls.mjs through the
// package's WebAssembly functions and each GPU form, which must give the table's errors.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {digest} from '../../wasm/test/cases.mjs';
import {removeProfile} from '../../wasm/test/chromium.mjs';
import {casesWithExpected, moduleDir} from '../../wasm/test/reference.mjs';
import {expected, imageCases, RUN_CASES} from '../npm/bad_calls.mjs';

import {runCases} from './run_cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const browser = process.env.LIGHTBLEND_CHROMIUM ?? 'chromium';
const referenceProgram =
    process.env.LIGHTBLEND_WEBGL_REFERENCE ?? path.join(root, 'build/native/webgl_reference');

// What each planted fault changes in the built package, and the file it is in.
const FAULTS = {
  // Every exact half rounded the other way, in both forms.
  half: [
    ['webgl_shaders.js', 'if (halfRoundsUp(', 'if (!halfRoundsUp('],
    ['webgpu_shaders.js', 'select(0u, 1u, halfRoundsUp(', 'select(1u, 0u, halfRoundsUp(']
  ],
  // The layer weight of alpha 200 and mask byte 100 one too high, at every opacity.
  weight: [[
    'gpu_common.js', 'weight(alpha, opacity, mask);',
    'weight(alpha, opacity, mask) + (alpha === 200 && mask === 100 ? 1 : 0);'
  ]],
};

const TYPES = {
  '.mjs': 'text/javascript',
  '.js': 'text/javascript',
  '.html': 'text/html',
  '.json': 'application/json',
  '.bin': 'application/octet-stream'
};

// Serves the files under each prefix of `trees` ({'/url/': dir}) and `files` ({'/url': file}),
// and passes what the page posts to /result to onResult.
function serve(trees, files, onResult) {
  const server = http.createServer((request, response) => {
    if (request.method === 'POST' && request.url === '/result') {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        response.end();
        onResult(JSON.parse(body));
      });
      return;
    }
    let file = files[request.url];
    for (const [prefix, dir] of Object.entries(trees)) {
      if (!file && request.url.startsWith(prefix)) {
        file = path.join(dir, path.normalize(request.url.slice(prefix.length)));
      }
    }
    if (!file || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] ?? 'text/plain'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Chromium as the proofs need it: WebGL2 on SwiftShader through ANGLE, WebGPU (which headless
// Chromium offers only with --enable-unsafe-webgpu, on SwiftShader too), and none of its
// network traffic.
function chromiumArguments(profile, url) {
  const flags = [
    '--headless=new',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-quic',
    '--enable-unsafe-webgpu',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  return [...flags, url];
}

async function reportOfPage(trees, files) {
  let finish;
  const result = new Promise((resolve) => (finish = resolve));
  const server = await serve(trees, files, finish);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lightblend-chromium-'));
  const chromium = spawn(
      browser, chromiumArguments(profile, `http://127.0.0.1:${server.address().port}/`),
      {stdio: 'ignore'});
  const exited = new Promise(
      (resolve) => chromium.on(
          'exit',
          (code) => resolve({failure: `${browser} exited (${code}) before the page reported`})));
  const timeout = setTimeout(() => finish({failure: 'the page did not report in time'}), 300_000);
  try {
    return await Promise.race([result, exited]);
  } finally {
    clearTimeout(timeout);
    if (chromium.exitCode === null) {
      chromium.kill();
      await exited;
    }
    server.close();
    await removeProfile(profile);
  }
}

// The package built from this tree into `dir`, and a copy with each fault planted beside it.
function buildPackages(dir) {
  const built = path.join(dir, 'package');
  execFileSync(process.execPath, [path.join(root, 'npm/build.mjs'), moduleDir, built]);
  for (const [name, edits] of Object.entries(FAULTS)) {
    const copy = path.join(dir, `faulty-${name}`);
    fs.cpSync(built, copy, {recursive: true});
    for (const [file, from, to] of edits) {
      const source = fs.readFileSync(path.join(copy, file), 'utf8');
      assert.ok(
          source.includes(from), `the ${name} fault finds ${JSON.stringify(from)} in ${file}`);
      fs.writeFileSync(path.join(copy, file), source.replace(from, to));
    }
  }
}

// Each bad call gives the table's error through the form, and writes nothing.
function checkBadCalls(checks, form) {
  assert.deepEqual(checks.runs, expected(RUN_CASES), `${form}'s run calls`);
  assert.deepEqual(checks.images, expected(imageCases(form)), `${form}'s image calls`);
}

// Every set of a form's report matches the native bytes, every call but some random run calls
// ran on the GPU, and each planted fault fails exactly where it lies.
function checkProofs(report, manifest) {
  const {sets} = report;
  assert.equal(sets.blend.cases, 3 * 2 ** 24);
  assert.equal(sets.halves.cases, manifest.halves);
  assert.equal(sets.nearHalves.cases, manifest.nearHalves);
  for (const [name, set] of Object.entries(sets)) {
    assert.ok(set.cases > 0, `${name} ran no case`);
    assert.deepEqual({name, count: set.count, found: set.found}, {name, count: 0, found: []});
  }
  // The random run calls whose arguments overlap so that the DLL's order decides their bytes
  // go to the WebAssembly build; nothing else does.
  assert.equal(report.imageFallbacks, 0);
  assert.equal(sets.runs.otherFallbacks, 0);
  assert.ok(sets.runs.randomFallbacks > 0, 'no random run call overlaps');
  assert.equal(report.faults.half.halves.count, manifest.halves);
  assert.equal(report.faults.half.nearHalves.count, 0);
  assert.ok(report.faults.weight.count > 0);
  assert.ok(
      report.faults.weight.found.every((place) => / pixel \(100, 200\), /.test(place)),
      report.faults.weight.found.join('\n'));
}

test('the GPU forms give the native bytes in headless Chromium on SwiftShader', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lightblend-webgl-'));
  try {
    const data = path.join(dir, 'data');
    execFileSync(referenceProgram, [data], {stdio: 'inherit'});
    const manifest = JSON.parse(fs.readFileSync(path.join(data, 'manifest.json'), 'utf8'));
    const runDigests = [...casesWithExpected(runCases)].map(({expected}) => digest(expected));
    buildPackages(dir);
    const page = path.join(dir, 'index.html');
    fs.writeFileSync(
        page,
        '<!doctype html><meta charset="utf-8"><title>lightblend WebGL proofs' +
            '</title><script type="module" src="proofs.mjs"></script>\n');
    const manifestFile = path.join(dir, 'manifest.json');
    fs.writeFileSync(manifestFile, JSON.stringify({manifest, runDigests}));
    const report = await reportOfPage(
        {
          '/data/': data,
          '/package/': path.join(dir, 'package'),
          '/faulty-half/': path.join(dir, 'faulty-half'),
          '/faulty-weight/': path.join(dir, 'faulty-weight'),
          '/wasm/': path.join(root, 'wasm/test')
        },
        {
          '/': page,
          '/manifest.json': manifestFile,
          '/proofs.mjs': path.join(here, 'proofs.mjs'),
          '/run_cases.mjs': path.join(here, 'run_cases.mjs'),
          '/bad_calls.mjs': path.join(root, 'tests/npm/bad_calls.mjs'),
          // run_cases.mjs imports the WebAssembly tests' cases by their path in the tree.
          '/wasm/test/cases.mjs': path.join(root, 'wasm/test/cases.mjs'),
        });
    assert.equal(report.failure, undefined);
    assert.match(report.renderer, /SwiftShader/);
    t.diagnostic(
        `${report.renderer}; tables ${report.tableBytes} bytes of merge's doubles, ` +
        `all tables built and loaded in ${Math.round(report.tableMilliseconds)} ms; ` +
        `ms by set: ${JSON.stringify(report.timings)}`);
    assert.deepEqual(report.checks.wasm, expected(RUN_CASES), 'the WebAssembly form\'s run calls');
    checkBadCalls(report.checks, 'webgl');
    checkProofs(report, manifest);
    // WebGPU where Chromium gives an adapter.
    if (report.webgpu.unavailable) {
      t.diagnostic(`WebGPU: ${report.webgpu.unavailable}`);
    } else {
      t.diagnostic(
          `WebGPU on ${report.webgpu.adapter}: tables built and loaded in ` +
          `${Math.round(report.webgpu.tableMilliseconds)} ms; ms by set: ` +
          `${JSON.stringify(report.webgpu.timings)}`);
      checkBadCalls(report.webgpu.checks, 'webgpu');
      checkProofs(report.webgpu, manifest);
    }
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});
