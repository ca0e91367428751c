// The wrapper against the plug-in's own entry points: each call through blend and merge must give
// the bytes of a direct call with the same arguments laid out by hand in module memory, for both
// modules, through copies and through module buffers, and bad arguments must throw before the
// module runs. The package directory is LIGHTBLEND_PACKAGE (default build/npm/package).
import assert from "node:assert/strict";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { Worker } from "node:worker_threads";
import { resolve } from "node:path";

// Node has no ImageData; a minimal one, as browsers define it, for the wrapper's checks.
globalThis.ImageData ??= class ImageData {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Uint8ClampedArray(width * height * 4);
  }
};

const directory = resolve(process.env.LIGHTBLEND_PACKAGE ?? "build/npm/package");
const lightblend = await import(pathToFileURL(`${directory}/lightblend.js`).href);
const { scalarModule, simd128Module } = await import(pathToFileURL(`${directory}/modules.js`).href);
const KINDS = ["scalar", "simd128"];
const instances = Object.fromEntries(
  await Promise.all(KINDS.map(async (kind) => [kind, await lightblend.load({ module: kind })])),
);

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

test("blend gives the bytes of a direct call, for every module, mode and layout", () => {
  for (const kind of KINDS) {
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
        const result = instances[kind].blend(base, top, options);
        assert.equal(result, base);
        assert.deepEqual(base, expected, `${kind} mode ${mode} ${JSON.stringify(c)}`);
      }
    }
  }
});

test("merge gives the bytes of a direct call, with interleaved and separate alpha planes", () => {
  for (const kind of KINDS) {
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
        assert.equal(instances[kind].merge(top, base, options), out);
        assert.deepEqual(
          out,
          expected,
          `${kind} mode ${mode} channels ${channels} stride ${pixelStride}`,
        );
      }
    }
  }
});

test("overlapping arguments keep overlapping: top is base, a mask inside base, merge in place", () => {
  for (const kind of KINDS) {
    const lb = instances[kind];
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
  const lb = instances.simd128;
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
  const top = new ImageData(2, 1);
  const base = new ImageData(2, 1);
  top.data.set([200, 128, 0, 255, 10, 250, 128, 200]);
  base.data.set([100, 50, 200, 0, 240, 5, 128, 60]);
  const merged = lightblend.merge(top, base, { mode: "Vivid Light" });
  assert.ok(merged instanceof ImageData);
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
});

test("modes lists index, key, English name and decoded display name", () => {
  for (const kind of KINDS) {
    assert.deepEqual(
      instances[kind].modes().map((m) => ({ ...m })),
      [
        { index: 0, key: "vLit", name: "Vivid Light", displayName: "ビビットライト" },
        { index: 1, key: "lLit", name: "Linear Light", displayName: "リニアライト" },
        { index: 2, key: "pLit", name: "Pin Light", displayName: "ピンライト" },
      ],
    );
  }
  const lb = instances.scalar;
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
  assert.equal(lightblend.module, lightblend.simd128Supported() ? "simd128" : "scalar");
});

test("bad arguments throw a TypeError or RangeError and touch nothing", () => {
  const base = random(16);
  const top = random(16);
  const untouched = base.slice();
  const lb = instances.scalar;
  const cases = [
    [() => lb.blend(base, top), TypeError, /options must be an object/],
    [() => lb.blend(base, top, 3), TypeError, /options must be an object/],
    [() => lb.blend(base, top, {}), TypeError, /mode must be an index/],
    [() => lb.blend(base, top, { mode: null }), TypeError, /mode must be an index/],
    [() => lb.blend(base, top, { mode: 3 }), RangeError, /mode must be from 0 to 2/],
    [
      () => lb.blend(base, top, { mode: "VLIT" }),
      RangeError,
      /unknown mode "VLIT"; the modes are vLit/,
    ],
    [() => lb.blend(base, top, { mode: "vivid  light" }), RangeError, /unknown mode/],
    [() => lb.blend([1, 2, 3], top, { mode: 0 }), TypeError, /base must be a Uint8Array/],
    [() => lb.blend(base, new Uint16Array(16), { mode: 0 }), TypeError, /top must be/],
    [
      () => lb.blend(base, top, { mode: 0, channels: 2 }),
      RangeError,
      /channels must be 1 \(grey\) or 3/,
    ],
    [() => lb.blend(base, top, { mode: 0, channels: 4 }), RangeError, /channels/],
    [
      () => lb.blend(base, top, { mode: 0, pixelStride: 0 }),
      RangeError,
      /pixelStride must be from 1/,
    ],
    [
      () => lb.blend(base, top, { mode: 0, pixelStride: 1.5 }),
      TypeError,
      /pixelStride must be an integer/,
    ],
    [
      () => lb.blend(base, top, { mode: 0, opacity: 256 }),
      RangeError,
      /opacity must be from 0 to 255/,
    ],
    [
      () => lb.blend(base, top, { mode: 0, opacity: 1, mask: base }),
      TypeError,
      /a mask or an opacity/,
    ],
    [
      () => lb.blend(base, top, { mode: 0, count: 5 }),
      RangeError,
      /base holds 16 bytes, and the call needs 19/,
    ],
    [
      () => lb.blend(base, top.subarray(2), { mode: 0 }),
      RangeError,
      /top holds 14 bytes, and the call needs 15/,
    ],
    [
      () => lb.blend(base, top, { mode: 0, mask: random(3) }),
      RangeError,
      /mask holds 3 bytes, and the call needs 4/,
    ],
    [
      () => lb.blend(base, top, { mode: 0, mask: random(4), maskStride: -1 }),
      RangeError,
      /maskStride/,
    ],
    [
      () => lb.merge(top, base, { mode: 0, out: new Uint8Array(15) }),
      RangeError,
      /out holds 15 bytes/,
    ],
    [
      () => lb.merge(top, base, { mode: 0, topAlpha: random(3) }),
      RangeError,
      /topAlpha holds 3 bytes/,
    ],
    [
      () => lb.merge(top, base.subarray(0, 15), { mode: 0 }),
      RangeError,
      /baseAlpha holds 12 bytes, and the call needs 13/,
    ],
    [() => lb.merge(top, base, { mode: 0, baseAlpha: "x" }), TypeError, /baseAlpha must be/],
    [() => lb.merge(top, base, { mode: 0, count: -1 }), RangeError, /count must be from 0/],
    [() => lb.alloc(-1), RangeError, /length/],
  ];
  for (const [call, type, message] of cases) {
    assert.throws(
      call,
      (error) => error instanceof type && message.test(error.message),
      String(call),
    );
  }
  assert.deepEqual(base, untouched);
  return assert.rejects(lightblend.load({ mode: 0, module: "sse2" }), RangeError);
});

test("the package loads and runs in a worker", async () => {
  const url = pathToFileURL(`${directory}/lightblend.js`).href;
  const worker = new Worker(
    `import("${url}").then(({ blend, module }) => {
       const base = new Uint8Array([100, 50, 200, 77]);
       blend(base, new Uint8Array([200, 128, 0, 5]), { mode: 0, opacity: 128 });
       require("node:worker_threads").parentPort.postMessage([module, [...base]]);
     });`,
    { eval: true },
  );
  const [module, bytes] = await new Promise((done, fail) => {
    worker.once("message", done);
    worker.once("error", fail);
  });
  await worker.terminate();
  assert.equal(module, lightblend.module);
  assert.deepEqual(bytes, [165, 50, 100, 77]);
});
