// The GPU forms' proof sets, run in the browser against the native library's bytes that the
// test serves (tests/webgl/reference.cpp, wasm/reference.cpp): every (mode, m, t, b) of blend,
// every exact half of merge and the near halves, the tool's rules on images (every (alpha, mask)
// pair of the layer weight, every (ta, ba) pair with colours, random images of odd sizes), and
// run calls in every layout. Reports mismatches by set, and the same sets through the planted
// faults' packages, which must fail. WebGL2 first, then WebGPU where the browser gives an
// adapter: its calls return promises, which every set awaits. Before the sets, the bad calls of
// tests/npm/bad_calls.mjs through the package's WebAssembly functions and each GPU form.
import {imageCases, outcomes, RUN_CASES} from './bad_calls.mjs';
import {runCases, runThrough} from './run_cases.mjs';
import {digest} from './wasm/cases.mjs';

const bytesAt = async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer());

// Up to `keep` mismatching places of `actual` against `expected`, described by `what`, and their
// number.
function compare(actual, expected, what, keep = 5) {
  const found = [];
  let count = 0;
  if (actual.length !== expected.length)
    return {count: 1, found: [`${actual.length} bytes, not ${expected.length}`]};
  for (let i = 0; i < expected.length; ++i) {
    if (actual[i] !== expected[i]) {
      if (found.length < keep) found.push(`${what(i)}: ${actual[i]}, the native ${expected[i]}`);
      ++count;
    }
  }
  return {count, found};
}

async function everyBlend(gpu) {
  const expected = await bytesAt('/data/blend.bin');
  const n = 1 << 24;
  const top = new Uint8Array(n), mask = new Uint8Array(n), base = new Uint8Array(n);
  for (let i = 0; i < n; ++i) {
    mask[i] = i >>> 16;
    top[i] = (i >> 8) & 255;
  }
  const result = {count: 0, found: [], cases: 0};
  for (let mode = 0; mode < 3; ++mode) {
    for (let i = 0; i < n; ++i) base[i] = i & 255;
    await gpu.blend(base, top, {mode, channels: 1, pixelStride: 1, mask, maskStride: 1});
    const {count, found} = compare(
        base, expected.subarray(mode * n, (mode + 1) * n),
        (i) => `mode ${mode}, m ${i >>> 16}, t ${(i >> 8) & 255}, b ${i & 255}`);
    result.count += count;
    result.found.push(...found);
    result.cases += n;
  }
  return result;
}

// Records (mode, ta, ba, t, b) through merge, grey with every plane apart, mode by mode.
async function halves(gpu, manifest) {
  const records = await bytesAt('/data/halves.bin');
  const expected = await bytesAt('/data/halves-out.bin');
  const total = records.length / 5;
  const sets = {
    halves: {count: 0, found: [], cases: 0},
    nearHalves: {count: 0, found: [], cases: 0}
  };
  for (let mode = 0; mode < 3; ++mode) {
    const index = [];
    for (let i = 0; i < total; ++i)
      if (records[5 * i] === mode) index.push(i);
    const planes = [1, 2, 3, 4].map((f) => Uint8Array.from(index, (i) => records[5 * i + f]));
    const [topAlpha, baseAlpha, top, base] = planes;
    const out =
        await gpu.merge(top, base, {mode, channels: 1, pixelStride: 1, topAlpha, baseAlpha});
    index.forEach((i, j) => {
      const set = i < manifest.halves ? sets.halves : sets.nearHalves;
      ++set.cases;
      for (let c = 0; c < 2; ++c) {
        if (out[2 * j + c] !== expected[2 * i + c]) {
          if (set.found.length < 5) {
            const r = records.subarray(5 * i, 5 * i + 5);
            set.found.push(
                `mode ${r[0]}, ta ${r[1]}, ba ${r[2]}, t ${r[3]}, b ${r[4]}, byte ${c}: ` +
                `${out[2 * j + c]}, the native ${expected[2 * i + c]}`);
          }
          ++set.count;
        }
      }
    });
  }
  return sets;
}

// The image cases whose names `chosen` takes, through blendImages and mergeImages from RGBA rows;
// `how` picks other sources and outputs for some.
async function images(gpu, manifest, chosen, how = 'rows') {
  const files = new Map();
  const file = async (name) => {
    if (!files.has(name)) files.set(name, await bytesAt(`/data/${name}`));
    return files.get(name);
  };
  const result = {count: 0, found: [], cases: 0};
  for (const kase of manifest.images.filter((k) => chosen(k.name))) {
    const {width, height} = kase;
    const rows = async (name) => (name ? {width, height, data: await file(name)} : undefined);
    let [top, base, mask] = [await rows(kase.top), await rows(kase.base), await rows(kase.mask)];
    const made = [];
    if (how === 'bitmaps') {
      // ImageBitmaps of straight RGBA, as a page makes them from ImageData.
      const bitmap = (image) => createImageBitmap(
          new ImageData(new Uint8ClampedArray(image.data), width, height),
          {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
      top = await bitmap(top);
      base = await bitmap(base);
    } else if (how === 'textures') {
      [top, base] = [gpu.texture(top), gpu.texture(base)];
      made.push(top, base);
      if (mask) made.push(mask = gpu.texture(mask));
    }
    const options = {mode: kase.mode, opacity: kase.opacity, mask};
    const call = (extra) => kase.operation === 'blend' ?
        gpu.blendImages(top, base, {...options, ...extra}) :
        gpu.mergeImages(top, base, {mode: kase.mode, ...extra});
    let pixels;
    if (how === 'textures') {
      call({output: 'canvas'});
      pixels = gpu.readPixels();
      const texture = call({output: 'texture'});
      const again = readTexture(gpu, texture);
      texture.delete();
      const same = compare(again, pixels, (i) => `${kase.name}: the texture's byte ${i}`, 1);
      result.count += same.count;
      result.found.push(...same.found);
    } else if (how === 'out') {
      const out = new Uint8ClampedArray(width * height * 4);
      pixels = await call({out});
      if (pixels !== out) {
        ++result.count;
        result.found.push(`${kase.name}: the call returned another array than out`);
      }
    } else {
      pixels = await call({});
    }
    for (const texture of made) texture.delete();
    const {count, found} = compare(pixels, await file(kase.expected), (i) => {
      const p = i >> 2;
      return `${kase.name}: pixel (${p % width}, ${Math.floor(p / width)}), byte ${i & 3}`;
    });
    result.count += count;
    result.found.push(...found);
    result.cases += width * height;
  }
  return result;
}

// An RGBA8UI texture's bytes, read as a caller of the context would.
function readTexture(gpu, {texture, width, height}) {
  const gl = gpu.canvas.getContext('webgl2');
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  const words = new Uint32Array(width * height * 4);
  gl.readPixels(0, 0, width, height, gl.RGBA_INTEGER, gl.UNSIGNED_INT, words);
  gl.deleteFramebuffer(framebuffer);
  return Uint8Array.from(words);
}

// The run cases, and how many calls of the random ones and of the others went to the
// WebAssembly build.
async function runs(gpu, digests) {
  const result = {count: 0, found: [], cases: 0, randomFallbacks: 0, otherFallbacks: 0};
  let index = 0;
  for (const kase of runCases()) {
    const fallbacks = gpu.fallbacks;
    const bytes = await runThrough(gpu, kase);
    result[kase.name.startsWith('random') ? 'randomFallbacks' : 'otherFallbacks'] +=
        gpu.fallbacks - fallbacks;
    if (digest(bytes) !== digests[index]) {
      if (result.found.length < 5) result.found.push(kase.name);
      ++result.count;
    }
    ++result.cases;
    ++index;
  }
  return result;
}

// What each bad call gives through a GPU form ("webgl" or "webgpu"): its run calls, its image
// calls.
async function badCalls(gpu, form) {
  return {runs: await outcomes(gpu, RUN_CASES), images: await outcomes(gpu, imageCases(form))};
}

async function timed(timings, name, work) {
  const started = performance.now();
  const result = await work();
  timings[name] = Math.round(performance.now() - started);
  return result;
}

// The same sets through lightblend/webgpu, or why there is none.
async function webgpuProofs(manifest, runDigests, named, oddSizes) {
  const adapter = await navigator.gpu?.requestAdapter();
  if (!adapter) return {unavailable: navigator.gpu ? 'no adapter' : 'no navigator.gpu'};
  const timings = {};
  const {createGpuCompositor} = await import('./package/webgpu.js');
  const gpu = await timed(timings, 'create', () => createGpuCompositor());
  const checks = await timed(timings, 'bad calls', () => badCalls(gpu, 'webgpu'));
  const sets = {};
  sets.blend = await timed(timings, 'blend', () => everyBlend(gpu));
  Object.assign(sets, await timed(timings, 'halves', () => halves(gpu, manifest)));
  sets.weights = await timed(timings, 'weights', () => images(gpu, manifest, named('weights')));
  sets.pairs = await timed(timings, 'pairs', () => images(gpu, manifest, named('pairs')));
  sets.images = await timed(timings, 'images', () => images(gpu, manifest, oddSizes));
  sets.imageOut =
      await timed(timings, 'imageOut', () => images(gpu, manifest, named('61x7'), 'out'));
  const imageFallbacks = gpu.fallbacks;
  sets.runs = await timed(timings, 'runs', () => runs(gpu, runDigests));
  const faults = {};
  faults.half = await timed(
      timings, 'faulty half',
      async () =>
          halves(await (await import('./faulty-half/webgpu.js')).createGpuCompositor(), manifest));
  faults.weight = await timed(
      timings, 'faulty weight',
      async () => images(
          await (await import('./faulty-weight/webgpu.js')).createGpuCompositor(), manifest,
          named('weights')));
  const info = adapter.info ?? {};
  return {
    adapter: `${info.vendor ?? ''} ${info.architecture ?? ''} ${info.description ?? ''}`.trim(),
    tableMilliseconds: gpu.tableMilliseconds,
    imageFallbacks,
    checks,
    sets,
    faults,
    timings
  };
}

const report = (result) => fetch('/result', {method: 'POST', body: JSON.stringify(result)});
try {
  const {manifest, runDigests} = await (await fetch('/manifest.json')).json();
  const timings = {};
  const {createCompositor} = await import('./package/webgl.js');
  const canvas = document.createElement('canvas');
  const gpu = await timed(timings, 'create', () => createCompositor(canvas));
  const gl = canvas.getContext('webgl2');
  const debug = gl.getExtension('WEBGL_debug_renderer_info');
  const checks = await timed(
      timings, 'bad calls',
      async () => ({
        wasm: await outcomes(await import('./package/lightblend.js'), RUN_CASES),
        ...await badCalls(gpu, 'webgl'),
      }));
  const sets = {};
  sets.blend = await timed(timings, 'blend', () => everyBlend(gpu));
  Object.assign(sets, await timed(timings, 'halves', () => halves(gpu, manifest)));
  const named = (start) => (name) => name.startsWith(start);
  const oddSizes = (name) => /^\d+x\d+-/.test(name);
  sets.weights = await timed(timings, 'weights', () => images(gpu, manifest, named('weights')));
  sets.pairs = await timed(timings, 'pairs', () => images(gpu, manifest, named('pairs')));
  sets.images = await timed(timings, 'images', () => images(gpu, manifest, oddSizes));
  // The other sources and outputs, on odd sizes.
  sets.imageTextures =
      await timed(timings, 'imageTextures', () => images(gpu, manifest, oddSizes, 'textures'));
  sets.imageBitmaps =
      await timed(timings, 'imageBitmaps', () => images(gpu, manifest, named('61x7'), 'bitmaps'));
  sets.imageOut =
      await timed(timings, 'imageOut', () => images(gpu, manifest, named('61x7'), 'out'));
  const imageFallbacks = gpu.fallbacks;
  sets.runs = await timed(timings, 'runs', () => runs(gpu, runDigests));
  // The planted faults: a half rounded the other way, a layer weight one too high.
  const faults = {};
  for (const fault of ['half', 'weight']) {
    const faulty = await (await import(`./faulty-${fault}/webgl.js`)).createCompositor();
    faults[fault] = fault === 'half' ?
        await timed(timings, 'faulty half', () => halves(faulty, manifest)) :
        await timed(timings, 'faulty weight', () => images(faulty, manifest, named('weights')));
  }
  report({
    userAgent: navigator.userAgent,
    renderer: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER),
    tableBytes: gpu.tableBytes,
    tableMilliseconds: gpu.tableMilliseconds,
    imageFallbacks,
    checks,
    sets,
    faults,
    timings,
    webgpu: await webgpuProofs(manifest, runDigests, named, oddSizes),
  });
} catch (error) {
  report({failure: `the page failed: ${error}\n${error.stack}`});
}
