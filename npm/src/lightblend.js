// The plug-in's three blend modes over JavaScript byte arrays, computed by its WebAssembly
// build. The modules are embedded (./modules.js, written by the package build), so nothing is
// fetched or read from disk: the same file works in Node, in browsers and in workers. The package
// build also makes the CommonJS form of this file, lightblend.cjs, which leaves out the last line's
// wait for the shared instance (see build.mjs).
import {
  CALLS,
  INT32_MAX,
  blendArguments,
  mergeArguments,
  modeIndexOf,
  requireChoice,
  requireInteger,
  requireOptions,
} from "./checks.js";
import { ALIGNMENT, Heap, ModuleBuffer } from "./memory.js";
import { scalarModule, simd128Module } from "./modules.js";

const SCRATCH_BYTES = 4096;
// A larger scratch area goes back to the heap after its call, for alloc() to use.
const SCRATCH_KEPT_BYTES = 1 << 20;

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

function chooseModule(requested = "auto") {
  const kind = requireChoice(requested, "module", ["auto", "simd128", "scalar"]);
  if (kind === "auto") return simd128Supported() ? "simd128" : "scalar";
  if (kind === "simd128" && !simd128Supported()) {
    throw new Error("lightblend: this engine does not support SIMD128");
  }
  return kind;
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
  const kind = chooseModule(requireOptions(options, CALLS.load).module);
  const { instance } = await WebAssembly.instantiate(moduleBytes(kind));
  return new Lightblend(kind, instance.exports);
}

/**
 * As load, compiling the module synchronously: for Node and workers (a browser's main thread may
 * refuse to compile a module this large synchronously).
 */
export function loadSync(options = {}) {
  const kind = chooseModule(requireOptions(options, CALLS.load).module);
  const instance = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes(kind)));
  return new Lightblend(kind, instance.exports);
}

class Lightblend {
  #exports;
  #modes;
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
    return modeIndexOf(this.#modes, mode);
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
    const { mode, baseBytes, topBytes, channels, pixelStride, mask, count, run } = blendArguments(
      this.#modes,
      base,
      top,
      options,
    );
    if (count === 0) return base;
    this.#call(
      [{ bytes: baseBytes, offset: 0, span: run }, { bytes: topBytes, offset: 0, span: run }, mask],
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
    const call = mergeArguments(this.#modes, top, base, options);
    const { mode, channels, pixelStride, topAlpha, baseAlpha, count, run, packed } = call;
    if (count === 0) return call.out;
    this.#call(
      [
        { bytes: call.outBytes, offset: 0, span: packed },
        { bytes: call.topBytes, offset: 0, span: run },
        { bytes: call.baseBytes, offset: 0, span: run },
        topAlpha,
        baseAlpha,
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
    return call.out;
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
