// Bad calls of the npm package and the error each must give, the same through every form that
// has the call: the WebAssembly wrapper's blend and merge (npm/test, in Node), and the WebGL and
// WebGPU compositors' blend and merge and their image calls (tests/webgl, in Chromium). Each case
// runs on fresh arrays, which a refused call must leave as they were. Plain ES, for Node and the
// browser alike.

const BYTES = "a Uint8Array, Uint8ClampedArray, ImageData or module buffer";
const ALPHA = `${BYTES} (an alpha plane) or an integer from 0 to 255 (one alpha for all pixels)`;
const MODE = 'an index from 0 to 2, a key ("vLit") or an English name ("Vivid Light")';
const BLEND_OPTIONS = "mode, channels, pixelStride, count, mask, maskStride, opacity";
const MERGE_OPTIONS =
  "mode, channels, pixelStride, count, topAlpha, topAlphaStride, baseAlpha, baseAlphaStride, out";
const MODES = "vLit (Vivid Light), lLit (Linear Light), pLit (Pin Light)";

// The arrays of one case: RGBA runs of 4 pixels, rows of a given size (with a Uint8Array as data
// where `plain`), and every array made, to compare afterwards.
function fixtures() {
  const arrays = [];
  const made = (array) => (arrays.push(array), array);
  const bytes = (n, seed = 1) =>
    made(Uint8Array.from({ length: n }, (_, i) => (i * 37 + seed * 101) & 255));
  return {
    arrays,
    base: bytes(16, 1),
    top: bytes(16, 2),
    bytes,
    rows: (width, height, length = width * height * 4, plain = false) => ({
      width,
      height,
      data: made(plain ? new Uint8Array(length) : new Uint8ClampedArray(length)),
    }),
  };
}

// A case: the call, its arguments made from a case's fixtures, and the error it must give. The
// run calls' own: blend(base, top, options) and merge(top, base, options) on 4 RGBA pixels, and
// the image calls': blendImages and mergeImages(top, base, options) on 2 × 2 images; options may
// be made from the fixtures too.
const c = (call, args, type, message) => ({ call, args, type, message });
const made = (options, f) => (typeof options === "function" ? options(f) : options);
const b = (type, message, options) =>
  c("blend", (f) => [f.base, f.top, made(options, f)], type, message);
const m = (type, message, options) =>
  c("merge", (f) => [f.top, f.base, made(options, f)], type, message);
const image = (call) => (type, message, options) =>
  c(call, (f) => [f.rows(2, 2), f.rows(2, 2), made(options, f)], type, message);
const bi = image("blendImages");
const mi = image("mergeImages");
const T = "TypeError";
const R = "RangeError";

/** The run calls, blend and merge. */
export const RUN_CASES = [
  c("blend", (f) => [f.base, f.top], T, "options must be an object, not undefined"),
  b(T, "options must be an object, not 3", 3),
  b(T, `mode must be ${MODE}, not undefined`, {}),
  b(T, `mode must be ${MODE}, not null`, { mode: null }),
  b(T, `mode must be ${MODE}, not 1.5`, { mode: 1.5 }),
  b(R, "mode must be from 0 to 2, not 3", { mode: 3 }),
  m(R, `unknown mode "7"; the modes are ${MODES}`, { mode: "7" }),
  b(R, `unknown mode "VLIT"; the modes are ${MODES}`, { mode: "VLIT" }),
  b(R, `unknown mode "vivid  light"; the modes are ${MODES}`, { mode: "vivid  light" }),
  // A misspelt option would otherwise leave its default in force without a word.
  b(T, `blend has no option "opacty"; its options are ${BLEND_OPTIONS}`, { mode: 0, opacty: 3 }),
  b(T, `blend has no option "topAlpha"; its options are ${BLEND_OPTIONS}`, {
    mode: 0,
    topAlpha: 3,
  }),
  m(T, `merge has no option "opacity"; its options are ${MERGE_OPTIONS}`, { mode: 0, opacity: 3 }),
  c("blend", (f) => [[1, 2, 3], f.top, { mode: 0 }], T, `base must be ${BYTES}, not Array`),
  c(
    "blend",
    (f) => [f.base, new Uint16Array(16), { mode: 0 }],
    T,
    `top must be ${BYTES}, not Uint16Array`,
  ),
  c("merge", (f) => [f.top, "7", { mode: 0 }], T, `base must be ${BYTES}, not "7"`),
  // Rows with a Uint8Array are an image call's, not a run's.
  c(
    "blend",
    (f) => [f.rows(2, 2, 16, true), f.top, { mode: 0 }],
    T,
    `base must be ${BYTES}, not Object`,
  ),
  // Each option of the wrong type: the message says what the option takes.
  b(T, 'opacity must be an integer from 0 to 255, not "7"', { mode: 0, opacity: "7" }),
  b(T, "opacity must be an integer from 0 to 255, not Uint8Array", {
    mode: 0,
    opacity: Uint8Array.of(7),
  }),
  b(T, 'channels must be 1 (grey) or 3 (colour), not "7"', { mode: 0, channels: "7" }),
  m(T, "channels must be 1 (grey) or 3 (colour), not 1.5", { mode: 0, channels: 1.5 }),
  b(T, 'pixelStride must be an integer from 1 to 2147483647, not "7"', {
    mode: 0,
    pixelStride: "7",
  }),
  b(T, "pixelStride must be an integer from 1 to 2147483647, not 1.5", {
    mode: 0,
    pixelStride: 1.5,
  }),
  b(T, 'count must be an integer from 0 to 2147483647, not "7"', { mode: 0, count: "7" }),
  b(T, `mask must be ${BYTES}, not "7"`, { mode: 0, mask: "7" }),
  b(T, 'maskStride must be an integer from 0 to 2147483647, not "7"', (f) => ({
    mode: 0,
    mask: f.base,
    maskStride: "7",
  })),
  m(T, `topAlpha must be ${ALPHA}, not "7"`, { mode: 0, topAlpha: "7" }),
  m(T, `baseAlpha must be ${ALPHA}, not "7"`, { mode: 0, baseAlpha: "7" }),
  m(T, "baseAlpha must be an integer from 0 to 255, not 1.5", { mode: 0, baseAlpha: 1.5 }),
  m(T, 'topAlphaStride must be an integer from 0 to 2147483647, not "7"', {
    mode: 0,
    topAlphaStride: "7",
  }),
  m(T, "baseAlphaStride must be an integer from 0 to 2147483647, not null", {
    mode: 0,
    baseAlphaStride: null,
  }),
  m(T, `out must be ${BYTES}, not "7"`, { mode: 0, out: "7" }),
  b(T, "give a mask or an opacity, not both", (f) => ({ mode: 0, opacity: 1, mask: f.base })),
  // Values out of range, and arrays too short for the call.
  b(R, "channels must be 1 (grey) or 3 (colour), not 2", { mode: 0, channels: 2 }),
  b(R, "channels must be 1 (grey) or 3 (colour), not 4", { mode: 0, channels: 4 }),
  b(R, "pixelStride must be from 1 to 2147483647, not 0", { mode: 0, pixelStride: 0 }),
  b(R, "opacity must be from 0 to 255, not 256", { mode: 0, opacity: 256 }),
  b(R, "mask must be from 0 to 255, not 300", { mode: 0, mask: 300 }),
  m(R, "topAlpha must be from 0 to 255, not -1", { mode: 0, topAlpha: -1 }),
  b(R, "maskStride must be from 0 to 2147483647, not -1", (f) => ({
    mode: 0,
    mask: f.bytes(4),
    maskStride: -1,
  })),
  m(R, "count must be from 0 to 2147483647, not -1", { mode: 0, count: -1 }),
  b(R, "base holds 16 bytes, and the call needs 19", { mode: 0, count: 5 }),
  c(
    "blend",
    (f) => [f.base, f.top.subarray(2), { mode: 0 }],
    R,
    "top holds 14 bytes, and the call needs 15",
  ),
  b(R, "mask holds 3 bytes, and the call needs 4", (f) => ({ mode: 0, mask: f.bytes(3) })),
  b(R, "mask holds 6 bytes, and the call needs 7", (f) => ({
    mode: 0,
    mask: f.bytes(6),
    maskStride: 2,
  })),
  m(R, "out holds 15 bytes, and the call needs 16", (f) => ({ mode: 0, out: f.bytes(15) })),
  m(R, "topAlpha holds 3 bytes, and the call needs 4", (f) => ({ mode: 0, topAlpha: f.bytes(3) })),
  m(R, "topAlpha holds 15 bytes, and the call needs 16", {
    mode: 0,
    channels: 1,
    pixelStride: 1,
    count: 16,
  }),
  c(
    "merge",
    (f) => [f.top, f.base.subarray(0, 15), { mode: 0 }],
    R,
    "baseAlpha holds 12 bytes, and the call needs 13",
  ),
  // ImageData's size must agree with its bytes, or every row would move.
  c(
    "blend",
    (f) => [f.rows(2, 2, 12), f.top, { mode: 0 }],
    R,
    "base is ImageData of 2 × 2 pixels, so its data must hold 16 bytes, not 12",
  ),
  c(
    "merge",
    (f) => [f.rows(1, 2, 12), f.base, { mode: 0 }],
    R,
    "top is ImageData of 1 × 2 pixels, so its data must hold 8 bytes, not 12",
  ),
  m(R, "out is ImageData of 2 × 1 pixels, so its data must hold 8 bytes, not 16", (f) => ({
    mode: 0,
    out: f.rows(2, 1, 16),
  })),
  b(R, "mask is ImageData of 1 × 1 pixels, so its data must hold 4 bytes, not 3", (f) => ({
    mode: 0,
    mask: f.rows(1, 1, 3),
  })),
  c(
    "blend",
    (f) => [f.rows(-1, -1, 4), f.top, { mode: 0 }],
    T,
    "base is ImageData-shaped, and its width must be an integer from 0 up, not -1",
  ),
  c(
    "blend",
    (f) => [f.rows(1, 0.5, 2), f.top, { mode: 0 }],
    T,
    "base is ImageData-shaped, and its height must be an integer from 0 up, not 0.5",
  ),
  c(
    "blend",
    (f) => [f.base, { data: new Uint8ClampedArray(4) }, { mode: 0 }],
    T,
    "top is ImageData-shaped, and its width must be an integer from 0 up, not undefined",
  ),
];

const IMAGES = {
  webgl:
    "ImageData or { width, height, data }, a texture from texture(), a canvas, an ImageBitmap, an image element or a video frame",
  webgpu: "ImageData or { width, height, data }",
};
const BLEND_IMAGE_OPTIONS = "mode, opacity, mask, output, out";
const MERGE_IMAGE_OPTIONS = "mode, output, out";
// A message (or type) that differs by form: what the form takes, or where it puts results.
const byForm = (webgl, webgpu) => ({ webgl, webgpu });

const IMAGE_CASES = [
  c(
    "blendImages",
    (f) => [f.rows(2, 2), f.rows(2, 2)],
    T,
    "options must be an object, not undefined",
  ),
  mi(T, `mode must be ${MODE}, not undefined`, {}),
  bi(R, `unknown mode "VLIT"; the modes are ${MODES}`, { mode: "VLIT" }),
  bi(T, `blendImages has no option "opacty"; its options are ${BLEND_IMAGE_OPTIONS}`, {
    mode: 0,
    opacty: 3,
  }),
  mi(T, `mergeImages has no option "opacity"; its options are ${MERGE_IMAGE_OPTIONS}`, {
    mode: 0,
    opacity: 3,
  }),
  mi(T, `mergeImages has no option "mask"; its options are ${MERGE_IMAGE_OPTIONS}`, (f) => ({
    mode: 0,
    mask: f.rows(2, 2),
  })),
  bi(T, 'opacity must be an integer from 0 to 255, not "7"', { mode: 0, opacity: "7" }),
  bi(R, "opacity must be from 0 to 255, not 256", { mode: 0, opacity: 256 }),
  mi(
    R,
    byForm(
      'output must be "pixels", "canvas" or "texture", not "file"',
      'output must be "pixels", not "file"',
    ),
    { mode: 0, output: "file" },
  ),
  bi(
    T,
    byForm(
      'output must be "pixels", "canvas" or "texture", not 1',
      'output must be "pixels", not 1',
    ),
    { mode: 0, output: 1 },
  ),
  bi(
    byForm(T, R),
    byForm('out is for output "pixels", not "canvas"', 'output must be "pixels", not "canvas"'),
    (f) => ({ mode: 0, output: "canvas", out: f.bytes(16) }),
  ),
  mi(T, `out must be ${BYTES}, not Array`, { mode: 0, out: [0, 0] }),
  mi(R, "out holds 15 bytes, and the call needs 16", (f) => ({ mode: 0, out: f.bytes(15) })),
  bi(R, "out holds 8 bytes, and the call needs 16", (f) => ({ mode: 0, out: f.rows(1, 2) })),
  bi(R, "out is ImageData of 2 × 2 pixels, so its data must hold 16 bytes, not 15", (f) => ({
    mode: 0,
    out: f.rows(2, 2, 15),
  })),
  // Each image's size agrees with its data, and all are of one size.
  c(
    "blendImages",
    (f) => [f.rows(2, 2, 12), f.rows(2, 2), { mode: 0 }],
    R,
    "top is ImageData of 2 × 2 pixels, so its data must hold 16 bytes, not 12",
  ),
  c(
    "mergeImages",
    (f) => [f.rows(2, 2), f.rows(2, 2, 4, true), { mode: 0 }],
    R,
    "base is ImageData of 2 × 2 pixels, so its data must hold 16 bytes, not 4",
  ),
  bi(
    R,
    "mask is ImageData of 2 × 2 pixels, so its data must hold 16 bytes (or 4, one a pixel), not 5",
    (f) => ({ mode: 0, mask: f.rows(2, 2, 5) }),
  ),
  bi(R, "mask is 4 × 1 pixels, but top is 2 × 2", (f) => ({
    mode: 0,
    mask: f.rows(4, 1, 4, true),
  })),
  c(
    "mergeImages",
    (f) => [f.rows(2, 2), f.rows(1, 4), { mode: 0 }],
    R,
    "base is 1 × 4 pixels, but top is 2 × 2",
  ),
  c(
    "mergeImages",
    (f) => [f.rows(0, 3), f.rows(0, 3), { mode: 0 }],
    R,
    "top is 0 × 3 pixels, and an image call takes one pixel or more",
  ),
  c(
    "blendImages",
    (f) => [f.rows(2.5, 2, 20), f.rows(2, 2), { mode: 0 }],
    T,
    "top is ImageData-shaped, and its width must be an integer from 0 up, not 2.5",
  ),
  c(
    "blendImages",
    (f) => [undefined, f.rows(2, 2), { mode: 0 }],
    T,
    byForm(
      `top must be ${IMAGES.webgl}, not undefined`,
      `top must be ${IMAGES.webgpu}, not undefined`,
    ),
  ),
  c(
    "mergeImages",
    (f) => [f.rows(2, 2), f.bytes(16), { mode: 0 }],
    T,
    byForm(
      `base must be ${IMAGES.webgl}, not Uint8Array`,
      `base must be ${IMAGES.webgpu}, not Uint8Array`,
    ),
  ),
  bi(T, byForm(`mask must be ${IMAGES.webgl}, not 7`, `mask must be ${IMAGES.webgpu}, not 7`), {
    mode: 0,
    mask: 7,
  }),
];

// WebGL's own: texture() takes what the image calls take but textures.
const TEXTURE_CASES = [
  c(
    "texture",
    (f) => [f.rows(2, 2, 12)],
    R,
    "source is ImageData of 2 × 2 pixels, so its data must hold 16 bytes (or 4, one a pixel), not 12",
  ),
  c(
    "texture",
    () => ["7"],
    T,
    'source must be ImageData or { width, height, data }, a canvas, an ImageBitmap, an image element or a video frame, not "7"',
  ),
];

/** The image cases of a GPU form ("webgl" or "webgpu"), their messages and types its own. */
export function imageCases(form) {
  const own = (value) => (typeof value === "string" ? value : value[form]);
  const cases = form === "webgl" ? [...IMAGE_CASES, ...TEXTURE_CASES] : IMAGE_CASES;
  return cases.map((kase) => ({ ...kase, type: own(kase.type), message: own(kase.message) }));
}

/** What each case should give: its error's type and message (which all begin "lightblend: "). */
export const expected = (cases) =>
  cases.map(({ type, message }) => ({ type, message: `lightblend: ${message}` }));

/**
 * What each case gives through `form`, an object with the calls (which may return promises): its
 * error's type and message, with `wrote` where an array was changed, or `returned` where the
 * call was not refused.
 */
export async function outcomes(form, cases) {
  const results = [];
  for (const { call, args } of cases) {
    const f = fixtures();
    const argumentsOfCall = args(f);
    const before = f.arrays.map((array) => array.slice());
    let result;
    try {
      await form[call](...argumentsOfCall);
      result = { returned: true };
    } catch (error) {
      result = { type: error.constructor.name, message: error.message };
    }
    const wrote = f.arrays.some((array, i) => array.some((byte, j) => byte !== before[i][j]));
    if (wrote) result.wrote = true;
    results.push(result);
  }
  return results;
}
