// Both modules give the native library's bytes on every case in headless Chromium: the page
// runs the same cases and compares digests of its buffers with those of the native bytes. And
// the npm package gives them in a module worker there.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {BLEND, MERGE, digest, randomBytes} from './cases.mjs';
import {removeProfile} from './chromium.mjs';
import {casesWithExpected, moduleDir, moduleFiles} from './reference.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const browser = process.env.LIGHTBLEND_CHROMIUM ?? 'chromium';

// Serves `files` (URL to [file, type]) and the manifest, and passes what the page posts to
// /result to onResult.
function serve(files, manifest, onResult) {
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
    const send = (bytes, type) => {
      response.writeHead(200, {'Content-Type': type});
      response.end(bytes);
    };
    if (request.url === '/manifest.json') {
      send(JSON.stringify(manifest), 'application/json');
    } else if (files[request.url]) {
      send(fs.readFileSync(files[request.url][0]), files[request.url][1]);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Opens / in headless Chromium and returns what the page reports, or failures saying why not.
async function reportOfPage(files, manifest) {
  let finish;
  const result = new Promise((resolve) => (finish = resolve));
  const server = await serve(files, manifest, finish);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lightblend-chromium-'));
  const chromium = spawn(browser, [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', `--user-data-dir=${profile}`,
    `http://127.0.0.1:${server.address().port}/`,
  ], {stdio: 'ignore'});
  const exited = new Promise((resolve) => chromium.on('exit', (code) => resolve(
      {failures: [`${browser} exited (${code}) before the page reported`]})));
  // Five minutes at most: far more than the cases take.
  const timeout = setTimeout(() => finish({failures: ['the page did not report in time']}),
                             300_000);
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

const scripts = (...names) => Object.fromEntries(
    names.map((name) => [`/${name}`, [path.join(here, name), 'text/javascript']]));

test('every case gives the native bytes in headless Chromium', async () => {
  const digests = [];
  for (const {expected} of casesWithExpected()) digests.push(digest(expected));
  const files = {'/': [path.join(here, 'browser.html'), 'text/html'],
                 ...scripts('cases.mjs', 'runner.mjs')};
  for (const file of moduleFiles) {
    files[`/modules/${file}`] = [path.join(moduleDir, file), 'application/wasm'];
  }
  const outcome = await reportOfPage(files, {modules: moduleFiles, digests});
  assert.deepEqual(outcome.failures, [], `in ${outcome.userAgent ?? browser}`);
  assert.equal(outcome.cases, digests.length);
});

// A Vivid Light blend by an opacity and a merge of the same RGBA images, long enough for the
// vector path's blocks, as the native entry points take them: top, base, then the opacity byte
// or the output.
const PIXELS = 61, RUN = 4 * PIXELS, OPACITY = 200;
function packageCases() {
  const images = randomBytes(2024).fill(new Uint8Array(2 * RUN));
  const blend = new Uint8Array(2 * RUN + 1);
  blend.set(images);
  blend[2 * RUN] = OPACITY;
  const merge = new Uint8Array(3 * RUN);
  merge.set(images);
  return [
    {buffer: blend, calls: Int32Array.of(BLEND, RUN, 0, 2 * RUN, 4, 0, 3, PIXELS, 0, 0, 0, 0)},
    {buffer: merge, calls: Int32Array.of(MERGE, 2 * RUN, 0, RUN, 3, RUN + 3, 4, 4, 4, 3, PIXELS, 0)},
  ];
}

test('the npm package gives the native bytes in a module worker in headless Chromium', async () => {
  const [blended, merged] = [...casesWithExpected(packageCases)].map(({expected}) => expected);
  const images = packageCases()[0].buffer;
  const built = fs.mkdtempSync(path.join(os.tmpdir(), 'lightblend-npm-'));
  try {
    execFileSync(process.execPath, [path.join(root, 'npm/build.mjs'), moduleDir, built]);
    const files = {'/': [path.join(here, 'worker.html'), 'text/html'], ...scripts('worker.mjs')};
    // The package's ES modules, each of which lightblend.js may import.
    for (const file of fs.readdirSync(built).filter((name) => name.endsWith('.js'))) {
      files[`/package/${file}`] = [path.join(built, file), 'text/javascript'];
    }
    const outcome = await reportOfPage(files, {
      top: [...images.subarray(0, RUN)], base: [...images.subarray(RUN, 2 * RUN)],
      opacity: OPACITY,
    });
    assert.deepEqual(outcome.failures ?? [], []);
    assert.equal(outcome.module, 'simd128');
    assert.deepEqual(outcome.blended, [...blended.subarray(RUN, 2 * RUN)]);
    assert.deepEqual(outcome.merged, [...merged.subarray(2 * RUN)]);
  } finally {
    fs.rmSync(built, {recursive: true, force: true});
  }
});
