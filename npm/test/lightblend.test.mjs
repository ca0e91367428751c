// The wrapper against the plug-in's own entry points: each call through blend and merge must give
// the bytes of a direct call with the same arguments laid out by hand in module memory, for both
// modules and both loaders (the ES module and its CommonJS form), through copies and through
// module buffers, and bad arguments must throw before the module runs. The package directory is
// LIGHTBLEND_PACKAGE (default build/npm/package).
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { Worker } from "node:worker_threads";
import { resolve } from "node:path";

import { RUN_CASES, expected, outcomes } from "../../tests/npm/bad_calls.mjs";

// Node has no ImageData; a minimal one, as browsers define it, for the wrapper's checks.
globalThis.ImageData ??= class ImageData {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Uint8ClampedArray(width * height * 4);
  }
};

const directory = resolve(process.env.LIGHTBLEND_PACKAGE ?? "build/npm/package");
// require() finds the CommonJS form through package.json's "exports", as the package names itself.
const requireInPackage = createRequire(`${directory}/package.json`);
const LOADERS = {
  import: await import(pathToFileURL(`${directory}/lightblend.js`).href),
  require: requireInPackage("lightblend"),
};
await LOADERS.require.ready();
const { scalarModule, simd128Module } = await import(pathToFileURL(`${directory}/modules.js`).href);
const KINDS = ["scalar", "simd128"];
// An instance of each module through each loader: load() for import, loadSync() for require.
const INSTANCES = [];
for (const kind of KINDS) {
  INSTANCES.push({ loader: "import", kind, lb: await LOADERS.import.load({ module: kind }) });
  INSTANCES.push({ loader: "require", kind, lb: LOADERS.require.loadSync({ module: kind }) });
}

// A raw instance of a module, for reference calls with hand-placed arguments.
async function rawModule(kind) {
  const bytes = Buffer.from(kind === "scalar" ? scalarModule : simd128Module, "base64");
  const { instance } = await WebAssembly.instantiate(bytes);
  const exports = instance.exports;
  exports.memory.grow(16);
  return exports;
}
const raws = Object.fromEntries(await Promise.all(KINDS.map(async (k) => [k, await rawModule(k)])));

let seed = 12345;
function random(n) {
  const bytes = new Uint8Array(n);
  for (let i = 0; i < n; ++i) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    bytes[i] = seed >>> 24;
  }
  return bytes;
}

// One buffer in raw memory holding every argument at its own offset; returns the memory after
// the call so the whole of it can be compared.
function rawCall(raw, name, parts, args) {
  const at = raw.__heap_base.value + 64;
  const memory = new Uint8Array(raw.memory.buffer);
  let offset = at;
  const addresses = parts.map((part) => {
    memory.set(part, offset);
    const address = offset;
    offset += part.length + 16;
    return address;
  });
  raw[name](...args(addresses));
  return parts.map((part, i) => memory.slice(addresses[i], addresses[i] + part.length));
}

const BLEND_CASES = [
  { channels: 3, pixelStride: 4, count: 37, mask: true },
  { channels: 3, pixelStride: 3, count: 5, opacity: 77 },
  { channels: 1, pixelStride: 1, count: 300, mask: true, maskStride: 2 },
  { channels: 1, pixelStride: 2, count: 9, opacity: 255 },
  { channels: 3, pixelStride: 7, count: 64, mask: true, maskStride: 0 },
];

test("blend gives the bytes of a direct call, for every module, loader, mode and layout", () => {
  for (const { loader, kind, lb } of INSTANCES) {
    for (const mode of [0, 1, 2]) {
      for (const c of BLEND_CASES) {
        const run = (c.count - 1) * c.pixelStride + c.channels;
        // Spare bytes after the run and in the gaps must come back as they were.
        const base = random(run + 5);
        const top = random(run + 3);
        const mask = c.mask
          ? random((c.count - 1) * (c.maskStride ?? 1) + 1)
          : Uint8Array.of(c.opacity);
        const maskStride = c.mask ? (c.maskStride ?? 1) : 0;
        const [expected] = rawCall(raws[kind], "blend", [base, top, mask], ([b, t, m]) => [
          b,
          t,
          m,
          c.pixelStride,
          maskStride,
          c.channels,
          c.count,
          mode,
        ]);
        const options = { mode, channels: c.channels, pixelStride: c.pixelStride, count: c.count };
        if (c.mask) Object.assign(options, { mask, maskStride });
        else options.opacity = c.opacity;
        const result = lb.blend(base, top, options);
        assert.equal(result, base);
        assert.deepEqual(base, expected, `${loader} ${kind} mode ${mode} ${JSON.stringify(c)}`);
      }
    }
  }
});

test("merge gives the bytes of a direct call, with interleaved and separate alpha planes", () => {
  for (const { loader, kind, lb } of INSTANCES) {
    for (const mode of [0, 1, 2]) {
      for (const [channels, pixelStride, count, separate] of [
        [3, 4, 33, false],
        [1, 2, 70, false],
        [3, 3, 8, true],
        [1, 1, 17, true],
      ]) {
        // Interleaved alpha is the byte after the channels, so the last pixel holds one more.
        const run = (count - 1) * pixelStride + channels + (separate ? 0 : 1);
        const top = random(run);
        const base = random(run);
        const topAlpha = separate ? random(count) : top.subarray(channels);
        const baseAlpha = separate ? random(count) : base.subarray(channels);
        const alphaStride = separate ? 1 : pixelStride;
        const out = random(count * (channels + 1) + 4);
        const parts = separate ? [out, top, base, topAlpha, baseAlpha] : [out, top, base];
        const [expected] = rawCall(raws[kind], "merge", parts, (a) => [
          a[0],
          a[1],
          a[2],
          separate ? a[3] : a[1] + channels,
          separate ? a[4] : a[2] + channels,
          pixelStride,
          alphaStride,
          alphaStride,
          channels,
          count,
          mode,
        ]);
        const options = { mode, channels, pixelStride, out };
        if (separate) Object.assign(options, { topAlpha, baseAlpha, count });
        assert.equal(lb.merge(top, base, options), out);
        assert.deepEqual(
          out,
          expected,
          `${loader} ${kind} mode ${mode} channels ${channels} stride ${pixelStride}`,
        );
      }
    }
  }
});

test("overlapping arguments keep overlapping: top is base, a mask inside base, merge in place", () => {
  for (const { kind, lb } of INSTANCES) {
    const pixels = random(4 * 50);
    const [same] = rawCall(raws[kind], "blend", [pixels], ([p]) => [p, p, p + 3, 4, 4, 3, 50, 2]);
    const copy = pixels.slice();
    lb.blend(copy, copy, { mode: 2, mask: copy.subarray(3), maskStride: 4 });
    assert.deepEqual(copy, same);
    // Base one pixel on from top: each write changes the top pixel read next.
    const [shifted] = rawCall(raws[kind], "blend", [pixels], ([p]) => [
      p + 4,
      p,
      p + 3,
      4,
      4,
      3,
      49,
      0,
    ]);
    const chained = pixels.slice();
    lb.blend(chained.subarray(4), chained, {
      mode: 0,
      mask: chained.subarray(3),
      maskStride: 4,
      count: 49,
    });
    assert.deepEqual(chained, shifted);

    const top = random(4 * 50);
    const [inPlace] = rawCall(raws[kind], "merge", [pixels, top], ([b, t]) => [
      b,
      t,
      b,
      t + 3,
      b + 3,
      4,
      4,
      4,
      3,
      50,
      1,
    ]);
    const base = pixels.slice();
    lb.merge(top, base, { mode: "lLit", out: base });
    assert.deepEqual(base, inPlace);
  }
});

test("module buffers go to the module without copies and survive memory growth", () => {
  const lb = LOADERS.require.loadSync({ module: "simd128" });
  const count = 1000;
  const base = random(count * 4);
  const top = random(count * 4);
  const expected = base.slice();
  lb.blend(expected, top, { mode: 1, opacity: 200 });

  const baseBuffer = lb.alloc(base.length);
  const topBuffer = lb.alloc(top.length);
  baseBuffer.bytes.set(base);
  topBuffer.bytes.set(top);
  const before = lb.memory.buffer.byteLength;
  const large = lb.alloc(before * 2);
  assert.ok(lb.memory.buffer.byteLength > before);
  lb.blend(baseBuffer, topBuffer.bytes, { mode: 1, opacity: 200 });
  assert.deepEqual(baseBuffer.bytes, expected);
  assert.deepEqual(topBuffer.bytes, top);

  const out = lb.merge(topBuffer, baseBuffer, { mode: 0 });
  assert.deepEqual(out, lb.merge(top, expected, { mode: 0 }));
  [baseBuffer, topBuffer, large].forEach((b) => b.free());
  assert.throws(() => baseBuffer.bytes, TypeError);
  // Freed space is reused: allocating as much again does not grow memory.
  const size = lb.memory.buffer.byteLength;
  lb.alloc(before * 2).free();
  assert.equal(lb.memory.buffer.byteLength, size);
  // So is the space a large copy took.
  const image = random(8 << 20);
  lb.blend(image, image, { mode: 0, opacity: 1 });
  const grown = lb.memory.buffer.byteLength;
  lb.alloc(image.length).free();
  assert.equal(lb.memory.buffer.byteLength, grown);
});

test("ImageData is RGBA: merge makes a new ImageData, blend works in place", () => {
  for (const [loader, lightblend] of Object.entries(LOADERS)) {
    const top = new ImageData(2, 1);
    const base = new ImageData(2, 1);
    top.data.set([200, 128, 0, 255, 10, 250, 128, 200]);
    base.data.set([100, 50, 200, 0, 240, 5, 128, 60]);
    const merged = lightblend.merge(top, base, { mode: "Vivid Light" });
    assert.ok(merged instanceof ImageData, loader);
    assert.deepEqual([...merged.data.subarray(4)], [36, 205, 128, 212]);
    // A fully transparent base under an opaque top gives the top itself.
    assert.deepEqual([...merged.data.subarray(0, 4)], [200, 128, 0, 255]);
    lightblend.blend(base, top, { mode: "pLit", opacity: 0 });
    assert.deepEqual([...base.data], [100, 50, 200, 0, 240, 5, 128, 60]);
    // Anything of ImageData's shape is taken as one, and merge answers in kind.
    const shaped = { width: 1, height: 1, data: new Uint8ClampedArray([240, 5, 128, 60]) };
    const result = lightblend.merge({ width: 1, height: 1, data: top.data.slice(4) }, shaped, {
      mode: 0,
    });
    assert.deepEqual(result, {
      width: 1,
      height: 1,
      data: new Uint8ClampedArray([36, 205, 128, 212]),
    });
  }
});

test("modes lists index, key, English name and decoded display name", () => {
  for (const { lb } of INSTANCES) {
    assert.deepEqual(
      lb.modes().map((m) => ({ ...m })),
      [
        { index: 0, key: "vLit", name: "Vivid Light", displayName: "ビビットライト" },
        { index: 1, key: "lLit", name: "Linear Light", displayName: "リニアライト" },
        { index: 2, key: "pLit", name: "Pin Light", displayName: "ピンライト" },
      ],
    );
  }
  const lb = INSTANCES[0].lb;
  for (const [mode, index] of [
    [2, 2],
    ["pLit", 2],
    ["pin light", 2],
    ["LINEAR_LIGHT", 1],
    ["vivid-light", 0],
    ["VividLight", 0],
  ]) {
    assert.equal(lb.modeIndex(mode), index, String(mode));
  }
});

test("both loaders export the same functions and share the module choice", () => {
  const { import: esm, require: cjs } = LOADERS;
  assert.deepEqual(Object.keys(cjs).sort(), Object.keys(esm).sort());
  assert.equal(requireInPackage.resolve("lightblend"), `${directory}/lightblend.cjs`);
  for (const lightblend of [esm, cjs]) {
    assert.equal(lightblend.module, lightblend.simd128Supported() ? "simd128" : "scalar");
  }
  // The shared instance is loaded once.
  assert.equal(cjs.ready(), cjs.ready());
});

test("bad arguments throw a TypeError or RangeError and touch nothing", async () => {
  // The table the GPU forms are held to as well (tests/webgl), through every instance and the
  // shared functions of each loader.
  const forms = [...INSTANCES.map(({ loader, kind, lb }) => [`${loader} ${kind}`, lb])];
  for (const [loader, lightblend] of Object.entries(LOADERS)) forms.push([loader, lightblend]);
  for (const [name, form] of forms) {
    assert.deepEqual(await outcomes(form, RUN_CASES), expected(RUN_CASES), name);
  }
  // The wrapper's own: module buffers.
  for (const { loader, kind, lb } of INSTANCES) {
    const freed = lb.alloc(4);
    freed.free();
    for (const [call, type, message] of [
      [() => lb.alloc(-1), RangeError, "length must be from 0 to 2147483647, not -1"],
      [() => lb.alloc("7"), TypeError, 'length must be an integer from 0 to 2147483647, not "7"'],
      [() => lb.blend(freed, random(4), { mode: 0 }), TypeError, "this buffer has been freed"],
      [() => freed.free(), TypeError, "this buffer has been freed"],
    ]) {
      assert.throws(
        call,
        { name: type.name, message: `lightblend: ${message}` },
        `${loader} ${kind}`,
      );
    }
  }
});

test("load and loadSync take one option, module, checked as the operations' are", async () => {
  for (const lightblend of Object.values(LOADERS)) {
    for (const [options, type, message] of [
      [
        { mode: 0, module: "scalar" },
        TypeError,
        /load has no option "mode"; its options are module$/,
      ],
      [{ module: "sse2" }, RangeError, /module must be "auto", "simd128" or "scalar", not "sse2"/],
      [{ module: 3 }, TypeError, /module must be "auto", "simd128" or "scalar", not 3/],
      [null, TypeError, /options must be an object, not null/],
    ]) {
      const fits = (error) => error instanceof type && message.test(error.message);
      await assert.rejects(lightblend.load(options), fits);
      assert.throws(() => lightblend.loadSync(options), fits);
    }
    assert.equal(lightblend.loadSync().module, lightblend.module);
  }
});

// The worker's own copy of the package: an import has it loaded, a require() only after ready().
const WORKER_LOADS = {
  import: (file) => `import(${JSON.stringify(pathToFileURL(file).href)}).then((lightblend) => {`,
  require: (file) => `const lightblend = require(${JSON.stringify(file.replace(/\.js$/, ".cjs"))});
     let early;
     try { lightblend.blend(new Uint8Array(4), new Uint8Array(4), { mode: 0 }); }
     catch (error) { early = error.message; }
     lightblend.ready().then(() => {`,
};

test("the package loads and runs in a worker, through each loader", async () => {
  for (const [loader, opening] of Object.entries(WORKER_LOADS)) {
    const worker = new Worker(
      `${opening(`${directory}/lightblend.js`)}
         const { blend, module } = lightblend;
         const base = new Uint8Array([100, 50, 200, 77]);
         blend(base, new Uint8Array([200, 128, 0, 5]), { mode: 0, opacity: 128 });
         require("node:worker_threads").parentPort.postMessage({
           module, bytes: [...base], early: typeof early === "undefined" ? undefined : early,
         });
       });`,
      { eval: true },
    );
    const { module, bytes, early } = await new Promise((done, fail) => {
      worker.once("message", done);
      worker.once("error", fail);
    });
    await worker.terminate();
    assert.equal(module, LOADERS[loader].module, loader);
    assert.deepEqual(bytes, [165, 50, 100, 77]);
    if (loader === "require") assert.match(early, /await lightblend.ready\(\) first/);
  }
});
