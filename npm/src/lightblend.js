// The plug-in's three blend modes over JavaScript byte arrays, computed by its WebAssembly
// build. The modules are embedded (./modules.js, written by the package build), so nothing is
// fetched or read from disk: the same file works in Node, in browsers and in workers. The package
// build also makes the CommonJS form of this file, lightblend.cjs, which leaves out the last line's
// wait for the shared instance (see build.mjs).
import { scalarModule, simd128Module } from "./modules.js";

const ALIGNMENT = 16;
const PAGE_BYTES = 65536;
const SCRATCH_BYTES = 4096;
// A larger scratch area goes back to the heap after its call, for alloc() to use.
const SCRATCH_KEPT_BYTES = 1 << 20;

// The rule lightblend-host and the Python module follow: the English name in any case (ASCII
// letters alone, as theirs), with one space, "-" or "_" between the words, or nothing.
function typesEnglishName(typed, name) {
  const lower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  const words = lower(name).split(/[ _-]/);
  const wanted = lower(typed);
  return wanted.replace(/[ _-]/g, " ") === words.join(" ") || wanted === words.join("");
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let simdBytes;
let scalarBytes;
function moduleBytes(kind) {
  if (kind === "simd128") return (simdBytes ??= decodeBase64(simd128Module));
  return (scalarBytes ??= decodeBase64(scalarModule));
}

/** Whether this engine runs the SIMD128 module. */
export function simd128Supported() {
  return WebAssembly.validate(moduleBytes("simd128"));
}

function chooseModule(requested) {
  if (requested === undefined || requested === "auto") {
    return simd128Supported() ? "simd128" : "scalar";
  }
  if (typeof requested !== "string") {
    throw new TypeError(
      `lightblend: module must be "auto", "simd128" or "scalar", not ${describe(requested)}`,
    );
  }
  if (requested === "scalar") return requested;
  if (requested === "simd128") {
    if (!simd128Supported()) throw new Error("lightblend: this engine does not support SIMD128");
    return requested;
  }
  throw new RangeError(
    `lightblend: module must be "auto", "simd128" or "scalar", not ${describe(requested)}`,
  );
}

function describe(value) {
  if (typeof value === "string") return JSON.stringify(value);
  if (value === null || typeof value !== "object") return String(value);
  return value.constructor?.name ?? "an object";
}

// First-fit allocation of the module's memory above its own data; the plug-in allocates
// nothing, so everything past __heap_base belongs to this wrapper.
class Heap {
  constructor(memory, start) {
    this.memory = memory;
    this.free = [{ start, end: memory.buffer.byteLength }];
  }

  allocate(size) {
    const bytes = Math.max(ALIGNMENT, Math.ceil(size / ALIGNMENT) * ALIGNMENT);
    let index = this.free.findIndex((block) => block.end - block.start >= bytes);
    if (index < 0) index = this.grow(bytes);
    const block = this.free[index];
    const start = block.start;
    block.start += bytes;
    if (block.start === block.end) this.free.splice(index, 1);
    return { start, bytes };
  }

  release({ start, bytes }) {
    const end = start + bytes;
    let index = this.free.findIndex((block) => block.start >= end);
    if (index < 0) index = this.free.length;
    const before = this.free[index - 1];
    const after = this.free[index];
    if (before && before.end === start) {
      before.end = end;
      if (after && after.start === end) {
        before.end = after.end;
        this.free.splice(index, 1);
      }
    } else if (after && after.start === end) {
      after.start = start;
    } else {
      this.free.splice(index, 0, { start, end });
    }
  }

  // Grows memory so that the last free block (or a new one) holds `bytes`; returns its index.
  grow(bytes) {
    const top = this.memory.buffer.byteLength;
    const last = this.free[this.free.length - 1];
    const reachesTop = last !== undefined && last.end === top;
    const tail = reachesTop ? last.end - last.start : 0;
    const pages = Math.ceil((bytes - tail) / PAGE_BYTES);
    try {
      this.memory.grow(pages);
    } catch {
      throw new RangeError(
        `lightblend: cannot grow WebAssembly memory by ${pages * PAGE_BYTES} bytes`,
      );
    }
    const newTop = this.memory.buffer.byteLength;
    if (reachesTop) {
      last.end = newTop;
    } else {
      this.free.push({ start: top, end: newTop });
    }
    return this.free.length - 1;
  }
}

/**
 * Bytes in the module's memory: arrays built on `bytes` go to the plug-in without a copy. The
 * view is made again whenever memory has grown (which replaces the memory's ArrayBuffer), so
 * take `bytes` afresh after any call that may allocate rather than keeping an old view.
 */
class ModuleBuffer {
  #owner;
  #block;
  #view = null;

  constructor(owner, block, length) {
    this.#owner = owner;
    this.#block = block;
    this.length = length;
  }

  get byteOffset() {
    this.#requireLive();
    return this.#block.start;
  }

  get bytes() {
    this.#requireLive();
    const buffer = this.#owner.memory.buffer;
    if (this.#view === null || this.#view.buffer !== buffer) {
      this.#view = new Uint8Array(buffer, this.#block.start, this.length);
    }
    return this.#view;
  }

  free() {
    this.#requireLive();
    this.#owner.heap.release(this.#block);
    this.#block = null;
    this.#view = null;
  }

  #requireLive() {
    if (this.#block === null) throw new TypeError("lightblend: this buffer has been freed");
  }
}

function isModuleBuffer(value) {
  return value instanceof ModuleBuffer;
}

const BYTES = "a Uint8Array, Uint8ClampedArray, ImageData or module buffer";

// A browser's ImageData, or anything shaped like one (as canvas libraries for Node make them):
// RGBA rows in a Uint8ClampedArray.
function isImageDataShaped(value) {
  return typeof value === "object" && value !== null && value.data instanceof Uint8ClampedArray;
}

// An ImageData's bytes, once its size agrees with them: a wrong width or height would otherwise
// move every row.
function imageDataBytes(value, what) {
  const { width, height, data } = value;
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
  if (data.length !== width * height * 4) {
    throw new RangeError(
      `lightblend: ${what} is ImageData of ${width} × ${height} pixels, so its data must hold ${width * height * 4} bytes, not ${data.length}`,
    );
  }
  return data;
}

// The bytes of an argument: Uint8Array, Uint8ClampedArray, ImageData or a ModuleBuffer. `takes`
// says what the argument may be, for the message when it is none of them.
function bytesOf(value, what, takes = BYTES) {
  if (value instanceof Uint8Array || value instanceof Uint8ClampedArray) return value;
  if (isModuleBuffer(value)) return value.bytes;
  if (isImageDataShaped(value)) return imageDataBytes(value, what);
  throw new TypeError(`lightblend: ${what} must be ${takes}, not ${describe(value)}`);
}

// `takes` says what the value may be, for the message when it is of another type.
function requireInteger(value, what, low, high, takes) {
  if (typeof value !== "number" || !Number.isInteger(value)) {
    takes ??= `an integer from ${low} to ${high}`;
    throw new TypeError(`lightblend: ${what} must be ${takes}, not ${describe(value)}`);
  }
  if (value < low || value > high) {
    throw new RangeError(`lightblend: ${what} must be from ${low} to ${high}, not ${value}`);
  }
  return value;
}

const INT32_MAX = 0x7fffffff;

function optionalInteger(options, name, fallback, low, high = INT32_MAX) {
  const value = options[name];
  return value === undefined ? fallback : requireInteger(value, name, low, high);
}

// The options each call takes: any other key is a mistake (a misspelt `opacity` would otherwise
// leave the run at full opacity without a word).
const RUN_OPTIONS = ["mode", "channels", "pixelStride", "count"];
const OPTIONS = {
  load: new Set(["module"]),
  blend: new Set([...RUN_OPTIONS, "mask", "maskStride", "opacity"]),
  merge: new Set([
    ...RUN_OPTIONS,
    "topAlpha",
    "topAlphaStride",
    "baseAlpha",
    "baseAlphaStride",
    "out",
  ]),
};

function requireOptions(options, call) {
  if (options === null || typeof options !== "object") {
    throw new TypeError(`lightblend: options must be an object, not ${describe(options)}`);
  }
  const known = OPTIONS[call];
  for (const key in options) {
    if (!known.has(key) && Object.hasOwn(options, key)) {
      throw new TypeError(
        `lightblend: ${call} has no option ${JSON.stringify(key)}; its options are ${[...known].join(", ")}`,
      );
    }
  }
  return options;
}

function requireChannels(options) {
  const channels = options.channels;
  if (channels === undefined) return 3;
  if (channels === 1 || channels === 3) return channels;
  const message = `lightblend: channels must be 1 (grey) or 3 (colour), not ${describe(channels)}`;
  throw Number.isInteger(channels) ? new RangeError(message) : new TypeError(message);
}

// How many bytes `count` items `stride` apart, each `size` bytes, span.
function spanOf(count, stride, size) {
  return count === 0 ? 0 : (count - 1) * stride + size;
}

// `skip` bytes of `bytes` lie before what `what` names (an interleaved plane starts past them).
function requireRoom(bytes, needed, what, skip = 0) {
  if (bytes.length < needed) {
    throw new RangeError(
      `lightblend: ${what} holds ${Math.max(0, bytes.length - skip)} bytes, and the call needs ${needed - skip}`,
    );
  }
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
  return { bytes: bytesOf(value, what, takes), offset: 0, stride };
}

const ALPHA_PLANE = `${BYTES} (an alpha plane) or an integer from 0 to 255 (one alpha for all pixels)`;

// What a call passes of a plane: its bytes and span, checked to hold `count` pixels, or its value.
function planeArgument(plane, count, what) {
  if (plane.bytes === undefined) return plane;
  const span = spanOf(count, plane.stride, 1);
  requireRoom(plane.bytes, plane.offset + span, what, plane.offset);
  return { bytes: plane.bytes, offset: plane.offset, span };
}

// Copies `length` bytes; a short run byte by byte, which costs less than the views set() needs.
function copyBytes(to, toIndex, from, fromIndex, length) {
  if (length <= 64) {
    for (let i = 0; i < length; ++i) to[toIndex + i] = from[fromIndex + i];
  } else {
    to.set(from.subarray(fromIndex, fromIndex + length), toIndex);
  }
}

/** Loads a module and returns its operations; `module` is "auto" (default), "simd128" or "scalar". */
export async function load(options = {}) {
  const kind = chooseModule(requireOptions(options, "load").module);
  const { instance } = await WebAssembly.instantiate(moduleBytes(kind));
  return new Lightblend(kind, instance.exports);
}

/**
 * As load, compiling the module synchronously: for Node and workers (a browser's main thread may
 * refuse to compile a module this large synchronously).
 */
export function loadSync(options = {}) {
  const kind = chooseModule(requireOptions(options, "load").module);
  const instance = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes(kind)));
  return new Lightblend(kind, instance.exports);
}

class Lightblend {
  #exports;
  #modes;
  #modeTakes;
  #scratch = null;
  #memoryView = null;

  constructor(kind, exports) {
    this.module = kind;
    this.#exports = exports;
    this.memory = exports.memory;
    this.heap = new Heap(
      exports.memory,
      Math.ceil(exports.__heap_base.value / ALIGNMENT) * ALIGNMENT,
    );
    this.#modes = Object.freeze(this.#readModes());
    const [first] = this.#modes;
    this.#modeTakes = `an index from 0 to ${this.#modes.length - 1}, a key ("${first.key}") or an English name ("${first.name}")`;
  }

  #readModes() {
    const decoder = new TextDecoder("shift_jis");
    const ascii = new TextDecoder("ascii");
    const count = this.#exports.get_blend_func_count();
    const modes = [];
    for (let index = 0; index < count; ++index) {
      modes.push(
        Object.freeze({
          index,
          key: this.#readString(this.#exports.get_blend_func_key(index), ascii),
          name: this.#readString(this.#exports.lightblend_mode_english_name(index), ascii),
          displayName: this.#readString(this.#exports.get_blend_func_name(index), decoder),
        }),
      );
    }
    return modes;
  }

  #readString(address, decoder) {
    const memory = new Uint8Array(this.memory.buffer);
    return decoder.decode(memory.subarray(address, memory.indexOf(0, address)));
  }

  /** The modes in index order: index, key, English name and display name. */
  modes() {
    return this.#modes;
  }

  /** The index of a mode given by index, key ("vLit") or English name ("pin-light", "PinLight"). */
  modeIndex(mode) {
    const takes = this.#modeTakes;
    if (typeof mode === "number") {
      return requireInteger(mode, "mode", 0, this.#modes.length - 1, takes);
    }
    if (typeof mode !== "string") {
      throw new TypeError(`lightblend: mode must be ${takes}, not ${describe(mode)}`);
    }
    const found = this.#modes.find((m) => m.key === mode || typesEnglishName(mode, m.name));
    if (!found) {
      const known = this.#modes.map((m) => `${m.key} (${m.name})`).join(", ");
      throw new RangeError(
        `lightblend: unknown mode ${JSON.stringify(mode)}; the modes are ${known}`,
      );
    }
    return found.index;
  }

  /** Bytes in the module's memory, to pass to blend and merge without copies. */
  alloc(length) {
    requireInteger(length, "length", 0, INT32_MAX);
    return new ModuleBuffer(this, this.heap.allocate(length), length);
  }

  /**
   * Blends `top` into `base` in place: `count` pixels of `channels` bytes, `pixelStride` apart,
   * each weighted by its mask byte (or by one `opacity` for the whole run). Returns `base`.
   */
  blend(base, top, options) {
    options = requireOptions(options, "blend");
    const mode = this.modeIndex(options.mode);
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
    const maskArgument = planeArgument(mask, count, "mask");
    if (count === 0) return base;
    this.#call(
      [
        { bytes: baseBytes, offset: 0, span: run },
        { bytes: topBytes, offset: 0, span: run },
        maskArgument,
      ],
      0,
      (b, t, m) => this.#exports.blend(b, t, m, pixelStride, mask.stride, channels, count, mode),
    );
    return base;
  }

  /**
   * Composites `top` over `base`, each weighted by its alpha plane, into the packed `out`
   * (channels + 1 bytes a pixel; a new array of base's kind unless given, and it may be base).
   * By default both alpha planes are the byte after each pixel's channels, as in RGBA.
   */
  merge(top, base, options) {
    options = requireOptions(options, "merge");
    const mode = this.modeIndex(options.mode);
    const topBytes = bytesOf(top, "top");
    const baseBytes = bytesOf(base, "base");
    const channels = requireChannels(options);
    const pixelStride = optionalInteger(options, "pixelStride", 4, 1);
    const interleaved = (bytes) => ({ bytes, offset: channels, stride: pixelStride });
    const topAlpha = planeOf(
      options.topAlpha,
      optionalInteger(options, "topAlphaStride", 1, 0),
      "topAlpha",
      interleaved(topBytes),
      ALPHA_PLANE,
    );
    const baseAlpha = planeOf(
      options.baseAlpha,
      optionalInteger(options, "baseAlphaStride", 1, 0),
      "baseAlpha",
      interleaved(baseBytes),
      ALPHA_PLANE,
    );
    const count = pixelCount(options, baseBytes, pixelStride, channels);
    const run = spanOf(count, pixelStride, channels);
    requireRoom(baseBytes, run, "base");
    requireRoom(topBytes, run, "top");
    const topAlphaArgument = planeArgument(topAlpha, count, "topAlpha");
    const baseAlphaArgument = planeArgument(baseAlpha, count, "baseAlpha");
    const packed = count * (channels + 1);
    const out = options.out ?? this.#newOutput(base, packed, channels, count);
    const outBytes = bytesOf(out, "out");
    requireRoom(outBytes, packed, "out");
    if (count === 0) return out;
    this.#call(
      [
        { bytes: outBytes, offset: 0, span: packed },
        { bytes: topBytes, offset: 0, span: run },
        { bytes: baseBytes, offset: 0, span: run },
        topAlphaArgument,
        baseAlphaArgument,
      ],
      0,
      (o, t, b, ta, ba) =>
        this.#exports.merge(
          o,
          t,
          b,
          ta,
          ba,
          pixelStride,
          topAlpha.stride,
          baseAlpha.stride,
          channels,
          count,
          mode,
        ),
    );
    return out;
  }

  #newOutput(base, packed, channels, count) {
    if (isImageDataShaped(base) && channels === 3 && count === base.width * base.height) {
      if (typeof ImageData !== "undefined" && base instanceof ImageData)
        return new ImageData(base.width, base.height);
      return { width: base.width, height: base.height, data: new Uint8ClampedArray(packed) };
    }
    return base instanceof Uint8ClampedArray
      ? new Uint8ClampedArray(packed)
      : new Uint8Array(packed);
  }

  // Runs `call` with the address in module memory of each argument: bytes from `offset` on,
  // `span` long, or a constant `value`. Bytes already in module memory go as they are; the others
  // are copied into a scratch area, and argument `written` is copied back. Arguments of one
  // ArrayBuffer whose spans overlap share one copy, so aliasing keeps its meaning.
  #call(places, written, call) {
    const buffer = this.memory.buffer;
    // Offsets first: growing memory for the scratch area detaches the arrays already in it.
    const count = places.length;
    const offsets = new Array(count);
    const groupOf = new Array(count);
    const groups = [];
    let constants = 0;
    for (let i = 0; i < count; ++i) {
      const place = places[i];
      if (place.bytes === undefined) {
        groupOf[i] = -2;
        offsets[i] = constants++;
        continue;
      }
      const start = place.bytes.byteOffset + place.offset;
      offsets[i] = start;
      groupOf[i] =
        place.bytes.buffer === buffer
          ? -1
          : this.#joinCopy(groups, groupOf, place.bytes, start, start + place.span);
    }
    let total = constants;
    for (const group of groups) {
      if (group === null) continue;
      total = Math.ceil(total / ALIGNMENT) * ALIGNMENT;
      group.at = total;
      total += group.end - group.start;
    }
    const scratch = this.#scratchOf(total);
    const memory = this.#memoryBytes();
    for (const group of groups) {
      if (group === null) continue;
      group.at += scratch;
      const from = group.bytes ?? new Uint8Array(group.buffer);
      copyBytes(memory, group.at, from, group.start - from.byteOffset, group.end - group.start);
    }
    const addresses = new Array(count);
    for (let i = 0; i < count; ++i) {
      const g = groupOf[i];
      if (g === -2) {
        addresses[i] = scratch + offsets[i];
        memory[addresses[i]] = places[i].value;
      } else {
        addresses[i] = g === -1 ? offsets[i] : groups[g].at + offsets[i] - groups[g].start;
      }
    }
    call(...addresses);
    if (groupOf[written] >= 0) {
      const place = places[written];
      copyBytes(place.bytes, place.offset, memory, addresses[written], place.span);
    }
    if (this.#scratch.bytes > SCRATCH_KEPT_BYTES) {
      this.heap.release(this.#scratch);
      this.#scratch = null;
    }
  }

  // The copy that the span [start, end) of `buffer` goes in: a new one, or the union of those it
  // overlaps (the copies stay disjoint). Returns its index.
  #joinCopy(groups, groupOf, bytes, start, end) {
    const buffer = bytes.buffer;
    let joined = -1;
    for (let k = 0; k < groups.length; ++k) {
      const group = groups[k];
      if (group === null || group.buffer !== buffer || start > group.end || group.start > end)
        continue;
      if (joined < 0) {
        joined = k;
        group.start = Math.min(group.start, start);
        group.end = Math.max(group.end, end);
        group.bytes = null;
      } else {
        const into = groups[joined];
        into.start = Math.min(into.start, group.start);
        into.end = Math.max(into.end, group.end);
        groups[k] = null;
        for (let j = 0; j < groupOf.length; ++j) if (groupOf[j] === k) groupOf[j] = joined;
      }
    }
    if (joined >= 0) return joined;
    // A copy of one array's span reads through that array; a union needs a view of its own.
    groups.push({ buffer, bytes, start, end, at: 0 });
    return groups.length - 1;
  }

  // The address of a scratch area of at least `bytes`, kept between calls.
  #scratchOf(bytes) {
    if (this.#scratch === null || this.#scratch.bytes < bytes) {
      if (this.#scratch !== null) this.heap.release(this.#scratch);
      this.#scratch = null;
      this.#scratch = this.heap.allocate(Math.max(bytes, SCRATCH_BYTES));
    }
    return this.#scratch.start;
  }

  #memoryBytes() {
    const buffer = this.memory.buffer;
    if (this.#memoryView === null || this.#memoryView.buffer !== buffer) {
      this.#memoryView = new Uint8Array(buffer);
    }
    return this.#memoryView;
  }
}

// The instance the functions below use, loaded by ready().
let shared = null;
let loading = null;
/** The module the functions below use: "simd128" or "scalar" (once ready() has resolved). */
let sharedModule;
export { sharedModule as module };

/**
 * Loads the shared instance, once; blend, merge, modes, alloc and module work when it resolves.
 * The ES module has waited for it on import; CommonJS, which cannot wait there, calls it.
 */
export function ready() {
  loading ??= load().then((instance) => {
    shared = instance;
    sharedModule = instance.module;
  });
  return loading;
}

function sharedInstance() {
  if (shared === null) {
    throw new Error(
      "lightblend: the shared instance is not loaded: await lightblend.ready() first, or make an instance with loadSync()",
    );
  }
  return shared;
}

/** The modes in index order: index, key, English name and display name. */
export const modes = () => sharedInstance().modes();
/** Blends top into base in place (see Lightblend.blend). */
export const blend = (base, top, options) => sharedInstance().blend(base, top, options);
/** Composites top over base by their alpha into a packed output (see Lightblend.merge). */
export const merge = (top, base, options) => sharedInstance().merge(top, base, options);
/** Bytes in the shared module's memory, for blend and merge without copies. */
export const alloc = (length) => sharedInstance().alloc(length);

// The ES module is ready on import. This line, which only an ES module can hold, is left out of
// the CommonJS form.
await ready();
