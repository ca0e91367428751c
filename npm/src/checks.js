// The package's argument checks, for each of its forms: the WebAssembly wrapper (lightblend.js)
// and the GPU forms (webgl.js, webgpu.js) take every call's arguments through these functions,
// in the same order, so that a bad call is refused alike, with the same error and message,
// whichever form it reaches, and before anything is written. A wrong type is a TypeError saying
// what the argument takes; a value out of range, or an array too short for the call, a
// RangeError naming the argument and the bytes needed.
import { isModuleBuffer } from "./memory.js";

export function describe(value) {
  if (typeof value === "string") return JSON.stringify(value);
  if (value === null || typeof value !== "object") return String(value);
  return value.constructor?.name ?? "an object";
}

// "a", "b" or "c".
function oneOf(choices) {
  const quoted = choices.map((choice) => JSON.stringify(choice));
  const last = quoted.pop();
  return quoted.length ? `${quoted.join(", ")} or ${last}` : last;
}

export const INT32_MAX = 0x7fffffff;

// The options of each call: any other key is a mistake (a misspelt `opacity` would otherwise
// leave the run at full opacity without a word). The GPU forms' image calls take the same
// options in both forms; the outputs each form gives are in IMAGE_FORMS below.
const RUN_OPTIONS = ["mode", "channels", "pixelStride", "count"];
const callOf = (name, options) => ({ name, options: new Set(options) });
export const CALLS = {
  load: callOf("load", ["module"]),
  blend: callOf("blend", [...RUN_OPTIONS, "mask", "maskStride", "opacity"]),
  merge: callOf("merge", [
    ...RUN_OPTIONS,
    "topAlpha",
    "topAlphaStride",
    "baseAlpha",
    "baseAlphaStride",
    "out",
  ]),
  blendImages: callOf("blendImages", ["mode", "opacity", "mask", "output", "out"]),
  mergeImages: callOf("mergeImages", ["mode", "output", "out"]),
};

// The checks below run on every call, so each keeps its messages in a function of their own:
// what is never run then costs the call nothing, and the checks stay small enough for the
// engine to compile into their caller.

// A TypeError: `what` must be `takes`, not `value`.
function wrongType(what, takes, value) {
  return new TypeError(`lightblend: ${what} must be ${takes}, not ${describe(value)}`);
}

function unknownOption(call, key) {
  return new TypeError(
    `lightblend: ${call.name} has no option ${JSON.stringify(key)}; its options are ${[...call.options].join(", ")}`,
  );
}

export function requireOptions(options, call) {
  if (options === null || typeof options !== "object") {
    throw wrongType("options", "an object", options);
  }
  const known = call.options;
  for (const key in options) {
    if (!known.has(key) && Object.hasOwn(options, key)) throw unknownOption(call, key);
  }
  return options;
}

function outOfRange(what, low, high, value) {
  return new RangeError(`lightblend: ${what} must be from ${low} to ${high}, not ${value}`);
}

// `takes` says what the value may be, for the message when it is of another type.
function notInteger(value, what, low, high, takes = `an integer from ${low} to ${high}`) {
  if (typeof value !== "number" || !Number.isInteger(value)) return wrongType(what, takes, value);
  return outOfRange(what, low, high, value);
}

export function requireInteger(value, what, low, high, takes) {
  if (Number.isInteger(value) && value >= low && value <= high) return value;
  throw notInteger(value, what, low, high, takes);
}

function optionalInteger(options, name, fallback, low, high = INT32_MAX) {
  const value = options[name];
  return value === undefined ? fallback : requireInteger(value, name, low, high);
}

// One of the strings `choices`: another string is out of range, anything else of the wrong type.
export function requireChoice(value, what, choices) {
  if (choices.includes(value)) return value;
  const message = `lightblend: ${what} must be ${oneOf(choices)}, not ${describe(value)}`;
  throw typeof value === "string" ? new RangeError(message) : new TypeError(message);
}

// The rule lightblend-host and the Python module follow: the English name in any case (ASCII
// letters alone, as theirs), with one space, "-" or "_" between the words, or nothing.
function typesEnglishName(typed, name) {
  const lower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  const words = lower(name).split(/[ _-]/);
  const wanted = lower(typed);
  return wanted.replace(/[ _-]/g, " ") === words.join(" ") || wanted === words.join("");
}

/** The index of a mode of `modes` given by index, key ("vLit") or English name ("pin-light"). */
export function modeIndexOf(modes, mode) {
  if (Number.isInteger(mode) && mode >= 0 && mode < modes.length) return mode;
  return modeByName(modes, mode);
}

// A mode given by key or name, or the error for a mode given otherwise.
function modeByName(modes, mode) {
  const last = modes.length - 1;
  if (typeof mode !== "string") {
    const [first] = modes;
    const takes = `an index from 0 to ${last}, a key ("${first.key}") or an English name ("${first.name}")`;
    throw notInteger(mode, "mode", 0, last, takes);
  }
  const found = modes.find((m) => m.key === mode || typesEnglishName(mode, m.name));
  if (!found) {
    const known = modes.map((m) => `${m.key} (${m.name})`).join(", ");
    throw new RangeError(
      `lightblend: unknown mode ${JSON.stringify(mode)}; the modes are ${known}`,
    );
  }
  return found.index;
}

const BYTES = "a Uint8Array, Uint8ClampedArray, ImageData or module buffer";
const ALPHA_PLANE = `${BYTES} (an alpha plane) or an integer from 0 to 255 (one alpha for all pixels)`;

// A browser's ImageData, or anything shaped like one (as canvas libraries for Node make them):
// RGBA rows in a Uint8ClampedArray.
function isImageDataShaped(value) {
  return typeof value === "object" && value !== null && value.data instanceof Uint8ClampedArray;
}

// The pixels of ImageData (or of rows of its shape), once its size agrees with its data: 4 bytes
// a pixel, or 1 too where `oneByte` (a mask). A wrong width or height would otherwise move every
// row.
function imageDataPixels({ width, height, data }, what, oneByte = false) {
  for (const [name, size] of [
    ["width", width],
    ["height", height],
  ]) {
    if (typeof size !== "number" || !Number.isInteger(size) || size < 0) {
      throw new TypeError(
        `lightblend: ${what} is ImageData-shaped, and its ${name} must be an integer from 0 up, not ${describe(size)}`,
      );
    }
  }
  const pixels = width * height;
  if (data.length !== pixels * 4 && !(oneByte && data.length === pixels)) {
    const or = oneByte ? ` (or ${pixels}, one a pixel)` : "";
    throw new RangeError(
      `lightblend: ${what} is ImageData of ${width} × ${height} pixels, so its data must hold ${pixels * 4} bytes${or}, not ${data.length}`,
    );
  }
  return pixels;
}

// The bytes of an argument: Uint8Array, Uint8ClampedArray, ImageData or a module buffer. `takes`
// says what the argument may be, for the message when it is none of them.
export function bytesOf(value, what, takes = BYTES) {
  if (value instanceof Uint8Array || value instanceof Uint8ClampedArray) return value;
  if (isModuleBuffer(value)) return value.bytes;
  if (isImageDataShaped(value)) {
    imageDataPixels(value, what);
    return value.data;
  }
  throw wrongType(what, takes, value);
}

function requireChannels(options) {
  const channels = options.channels;
  if (channels === undefined) return 3;
  if (channels === 1 || channels === 3) return channels;
  const message = `lightblend: channels must be 1 (grey) or 3 (colour), not ${describe(channels)}`;
  throw Number.isInteger(channels) ? new RangeError(message) : new TypeError(message);
}

/** How many bytes `count` items `stride` apart, each `size` bytes, span. */
export function spanOf(count, stride, size) {
  return count === 0 ? 0 : (count - 1) * stride + size;
}

// `skip` bytes of `bytes` lie before what `what` names (an interleaved plane starts past them).
export function requireRoom(bytes, needed, what, skip = 0) {
  if (bytes.length < needed) throw tooShort(bytes, needed, what, skip);
}

function tooShort(bytes, needed, what, skip) {
  return new RangeError(
    `lightblend: ${what} holds ${Math.max(0, bytes.length - skip)} bytes, and the call needs ${needed - skip}`,
  );
}

// The pixel count: given, or as many whole pixels as `bytes` holds.
function pixelCount(options, bytes, pixelStride, channels) {
  const fitting =
    bytes.length < channels ? 0 : Math.floor((bytes.length - channels) / pixelStride) + 1;
  return optionalInteger(options, "count", fitting, 0);
}

// A per-pixel byte plane: bytes from `offset` on, `stride` apart, or one constant byte (stride 0).
function planeOf(value, stride, what, fallback, takes) {
  if (value === undefined) return fallback;
  if (typeof value === "number") return { value: requireInteger(value, what, 0, 255), stride: 0 };
  return { bytes: bytesOf(value, what, takes), offset: 0, stride, span: 0 };
}

// Sets the span of a plane of bytes, once its array holds `count` pixels of it.
function requirePlaneRoom(plane, count, what) {
  if (plane.bytes === undefined) return;
  plane.span = spanOf(count, plane.stride, 1);
  requireRoom(plane.bytes, plane.offset + plane.span, what, plane.offset);
}

/**
 * A blend call's arguments, checked: the mode's index, the bytes of base and top, the layout
 * (channels, pixelStride, count, and `run`, the bytes the pixels span) and the mask, a plane of
 * bytes ({ bytes, offset, stride, span }) or one opacity ({ value, stride: 0 }).
 */
export function blendArguments(modes, base, top, options) {
  options = requireOptions(options, CALLS.blend);
  const mode = modeIndexOf(modes, options.mode);
  const baseBytes = bytesOf(base, "base");
  const topBytes = bytesOf(top, "top");
  const channels = requireChannels(options);
  const pixelStride = optionalInteger(options, "pixelStride", 4, 1);
  if (options.mask !== undefined && options.opacity !== undefined) {
    throw new TypeError("lightblend: give a mask or an opacity, not both");
  }
  const opacity = optionalInteger(options, "opacity", 255, 0, 255);
  const mask = planeOf(options.mask, optionalInteger(options, "maskStride", 1, 0), "mask", {
    value: opacity,
    stride: 0,
  });
  const count = pixelCount(options, baseBytes, pixelStride, channels);
  const run = spanOf(count, pixelStride, channels);
  requireRoom(baseBytes, run, "base");
  requireRoom(topBytes, run, "top");
  requirePlaneRoom(mask, count, "mask");
  return { mode, baseBytes, topBytes, channels, pixelStride, mask, count, run };
}

// Merge's output where the call gives none: ImageData for ImageData in colour, whole, else an
// array of base's kind.
function newOutput(base, packed, channels, count) {
  if (isImageDataShaped(base) && channels === 3 && count === base.width * base.height) {
    if (typeof ImageData !== "undefined" && base instanceof ImageData)
      return new ImageData(base.width, base.height);
    return { width: base.width, height: base.height, data: new Uint8ClampedArray(packed) };
  }
  return base instanceof Uint8ClampedArray ? new Uint8ClampedArray(packed) : new Uint8Array(packed);
}

/**
 * A merge call's arguments, checked: as blend's, with the two alpha planes (by default the byte
 * after each pixel's channels) and the output, `out` (given, or new) and its bytes, `packed`
 * long.
 */
export function mergeArguments(modes, top, base, options) {
  options = requireOptions(options, CALLS.merge);
  const mode = modeIndexOf(modes, options.mode);
  const topBytes = bytesOf(top, "top");
  const baseBytes = bytesOf(base, "base");
  const channels = requireChannels(options);
  const pixelStride = optionalInteger(options, "pixelStride", 4, 1);
  const topAlpha = planeOf(
    options.topAlpha,
    optionalInteger(options, "topAlphaStride", 1, 0),
    "topAlpha",
    { bytes: topBytes, offset: channels, stride: pixelStride, span: 0 },
    ALPHA_PLANE,
  );
  const baseAlpha = planeOf(
    options.baseAlpha,
    optionalInteger(options, "baseAlphaStride", 1, 0),
    "baseAlpha",
    { bytes: baseBytes, offset: channels, stride: pixelStride, span: 0 },
    ALPHA_PLANE,
  );
  const count = pixelCount(options, baseBytes, pixelStride, channels);
  const run = spanOf(count, pixelStride, channels);
  requireRoom(baseBytes, run, "base");
  requireRoom(topBytes, run, "top");
  requirePlaneRoom(topAlpha, count, "topAlpha");
  requirePlaneRoom(baseAlpha, count, "baseAlpha");
  const packed = count * (channels + 1);
  const out = options.out ?? newOutput(base, packed, channels, count);
  const outBytes = bytesOf(out, "out");
  requireRoom(outBytes, packed, "out");
  return {
    mode,
    topBytes,
    baseBytes,
    channels,
    pixelStride,
    topAlpha,
    baseAlpha,
    count,
    run,
    packed,
    out,
    outBytes,
  };
}

// What the GPU forms' image calls take for an image (and WebGL's texture() for its source), and
// where their results may go.
const ROWS = "ImageData or { width, height, data }";
const ELEMENTS = "a canvas, an ImageBitmap, an image element or a video frame";
export const IMAGE_FORMS = {
  webgl: {
    images: `${ROWS}, a texture from texture(), ${ELEMENTS}`,
    sources: `${ROWS}, ${ELEMENTS}`,
    outputs: ["pixels", "canvas", "texture"],
  },
  webgpu: { images: ROWS, outputs: ["pixels"] },
};

// RGBA rows as the image calls take them: ImageData, or its shape with a Uint8Array too.
export function isRows(value) {
  return (
    typeof value === "object" &&
    value !== null &&
    (value.data instanceof Uint8Array || value.data instanceof Uint8ClampedArray)
  );
}

/**
 * The size of an image of a GPU form's image call: of RGBA rows, checked (4 bytes a pixel, or 1
 * for a mask); else what `sizeOf` finds of the form's other kinds (a texture, a canvas), if it
 * is one. `takes` says what the image may be. Gives { width, height, bytesPerPixel }, the last
 * for rows alone.
 */
export function imageSize(image, what, mask, takes, sizeOf = () => undefined) {
  if (isRows(image)) {
    const pixels = imageDataPixels(image, what, mask);
    const bytesPerPixel = pixels > 0 && image.data.length === pixels ? 1 : 4;
    return { width: image.width, height: image.height, bytesPerPixel };
  }
  const size = sizeOf(image);
  if (size === undefined) throw wrongType(what, takes, image);
  return size;
}

/**
 * An image call's arguments, checked (blendImages or mergeImages of `form`, one of IMAGE_FORMS):
 * the mode's index, the opacity, the output and `out` (for "pixels"), each image's size
 * (top, base and the mask, if any), all of one size, which `out` holds.
 */
export function imageArguments(call, form, modes, top, base, options, sizeOf) {
  options = requireOptions(options, call);
  const mode = modeIndexOf(modes, options.mode);
  const opacity = optionalInteger(options, "opacity", 255, 0, 255);
  const output =
    options.output === undefined ? "pixels" : requireChoice(options.output, "output", form.outputs);
  const outBytes = options.out === undefined ? undefined : bytesOf(options.out, "out");
  if (outBytes !== undefined && output !== "pixels") {
    throw new TypeError(`lightblend: out is for output "pixels", not ${describe(output)}`);
  }
  const images = [
    [top, "top", false],
    [base, "base", false],
  ];
  if (options.mask !== undefined && options.mask !== null)
    images.push([options.mask, "mask", true]);
  const sizes = images.map(([image, what, mask]) =>
    imageSize(image, what, mask, form.images, sizeOf),
  );
  const [{ width, height }] = sizes;
  sizes.forEach((size, i) => {
    if (size.width !== width || size.height !== height) {
      throw new RangeError(
        `lightblend: ${images[i][1]} is ${size.width} × ${size.height} pixels, but top is ${width} × ${height}`,
      );
    }
  });
  // A texture or canvas of no pixels cannot be drawn.
  if (width === 0 || height === 0) {
    throw new RangeError(
      `lightblend: top is ${width} × ${height} pixels, and an image call takes one pixel or more`,
    );
  }
  if (outBytes !== undefined) requireRoom(outBytes, width * height * 4, "out");
  return { mode, opacity, output, out: options.out, outBytes, width, height, sizes };
}
