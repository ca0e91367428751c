// Both modules give the native library's bytes on every case in headless Chromium: the page
// runs the same cases and compares digests of its buffers with those of the native bytes.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {digest} from './cases.mjs';
import {casesWithExpected, moduleDir, moduleFiles} from './reference.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const browser = process.env.LIGHTBLEND_CHROMIUM ?? 'chromium';

function serve(manifest, onResult) {
  const files = {
    '/': ['browser.html', 'text/html'],
    '/cases.mjs': ['cases.mjs', 'text/javascript'],
    '/runner.mjs': ['runner.mjs', 'text/javascript'],
  };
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
    const module = moduleFiles.find((file) => request.url === `/modules/${file}`);
    if (request.url === '/manifest.json') {
      send(JSON.stringify(manifest), 'application/json');
    } else if (module) {
      send(fs.readFileSync(path.join(moduleDir, module)), 'application/wasm');
    } else if (files[request.url]) {
      send(fs.readFileSync(path.join(here, files[request.url][0])), files[request.url][1]);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('every case gives the native bytes in headless Chromium', async () => {
  const digests = [];
  for (const {expected} of casesWithExpected()) digests.push(digest(expected));
  let finish;
  const result = new Promise((resolve) => (finish = resolve));
  const server = await serve({modules: moduleFiles, digests}, finish);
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
    const outcome = await Promise.race([result, exited]);
    assert.deepEqual(outcome.failures, [], `in ${outcome.userAgent ?? browser}`);
    assert.equal(outcome.cases, digests.length);
  } finally {
    clearTimeout(timeout);
    if (chromium.exitCode === null) {
      chromium.kill();
      await exited;
    }
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
});
