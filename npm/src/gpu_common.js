// What the GPU forms share: the package's run calls with what decides whether the GPU may run
// them (their arguments checked by checks.js, as every form checks them), and the library's
// answers that their shaders look up.
import { blendArguments, mergeArguments } from "./checks.js";
import { scalarModule } from "./modules.js";

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Merge's four doubles are stored in units of 2^-68 (see webgl_shaders.js).
const UNITS = 2 ** 68;
const WORD = 2 ** 32;

// The library's answers that the shaders look up, from its scalar WebAssembly module: blend at
// full mask gives every kernel value, merge every output alpha; its alpha weights are merge's
// four doubles for a pair, its layer weight the tool's.
export class LibraryTables {
  #exports;
  #start;

  static async create() {
    const { instance } = await WebAssembly.instantiate(decodeBase64(scalarModule));
    return new LibraryTables(instance.exports);
  }

  constructor(exports) {
    this.#exports = exports;
    this.#start = Math.ceil(exports.__heap_base.value / 16) * 16;
    this.modeCount = exports.get_blend_func_count();
  }

  #memory(bytes) {
    const memory = this.#exports.memory;
    const missing = this.#start + bytes - memory.buffer.byteLength;
    if (missing > 0) memory.grow(Math.ceil(missing / 65536));
    return new Uint8Array(memory.buffer);
  }

  // 256 rows a mode: row t, column b is the kernel value of (t, b).
  kernels() {
    const n = 65536;
    const memory = this.#memory(2 * n + 1);
    const [base, top, mask] = [this.#start, this.#start + n, this.#start + 2 * n];
    const table = new Uint8Array(n * this.modeCount);
    for (let mode = 0; mode < this.modeCount; ++mode) {
      for (let i = 0; i < n; ++i) {
        memory[top + i] = i >> 8;
        memory[base + i] = i & 255;
      }
      memory[mask] = 255;
      this.#exports.blend(base, top, mask, 1, 0, 1, n, mode);
      table.set(memory.subarray(base, base + n), mode * n);
    }
    return table;
  }

  // Row ta, column ba: merge's output alpha.
  outputAlphas() {
    const n = 65536;
    const memory = this.#memory(5 * n);
    const [pixels, topAlpha, baseAlpha, out] = [
      this.#start,
      this.#start + n,
      this.#start + 2 * n,
      this.#start + 3 * n,
    ];
    for (let i = 0; i < n; ++i) {
      memory[pixels + i] = 0;
      memory[topAlpha + i] = i >> 8;
      memory[baseAlpha + i] = i & 255;
    }
    this.#exports.merge(out, pixels, pixels, topAlpha, baseAlpha, 1, 1, 1, 1, n, 0);
    const table = new Uint8Array(n);
    for (let i = 0; i < n; ++i) table[i] = memory[out + 2 * i + 1];
    return table;
  }

  // Merge's four doubles for each pair, as webgl_shaders.js reads them: row ta, columns
  // 3 ba .. 3 ba + 2 of RGBA32UI texels, each double in units of 2^-68 as words x, y (32 bits
  // each) and z (16 bits): (wk.x, wk.y, wt.x, wt.y), (wb.x, wb.y, D.x, D.y),
  // (wk.z | wt.z << 16, wb.z | D.z << 16, 0, 0). A pair whose exact halves take this path (both
  // bytes even, from 2) must have all four exact in these units; other pairs are never read and
  // hold what is exact of theirs.
  pairs() {
    const words = new Uint32Array(256 * 768 * 4);
    this.#memory(32);
    const doubles = new Float64Array(this.#exports.memory.buffer, this.#start, 4);
    const w = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    for (let ta = 0; ta < 256; ++ta) {
      for (let ba = 0; ba < 256; ++ba) {
        this.#exports.lightblend_alpha_weights(ta, ba, doubles.byteOffset);
        const halves = ta >= 2 && ba >= 2 && ta % 2 === 0 && ba % 2 === 0;
        for (let d = 0; d < 4; ++d) {
          const units = doubles[d] * UNITS;
          if (!Number.isInteger(units) || units >= 2 ** 80) {
            if (halves)
              throw new Error(
                `lightblend: merge's weights for (${ta}, ${ba}) are not in units of 2^-68`,
              );
            w[3 * d] = w[3 * d + 1] = w[3 * d + 2] = 0;
            continue;
          }
          // Each step is exact: the quotients by powers of two, their floors and the differences.
          const high = Math.floor(units / WORD);
          w[3 * d] = units - high * WORD;
          w[3 * d + 2] = Math.floor(high / WORD);
          w[3 * d + 1] = high - w[3 * d + 2] * WORD;
        }
        const at = (ta * 768 + 3 * ba) * 4;
        words.set([w[0], w[1], w[3], w[4], w[6], w[7], w[9], w[10]], at);
        words[at + 8] = w[2] | (w[5] << 16);
        words[at + 9] = w[8] | (w[11] << 16);
      }
    }
    return words;
  }

  // Row alpha, column mask: the layer weight at `opacity`.
  layerWeights(opacity) {
    const table = new Uint8Array(65536);
    const weight = this.#exports.lightblend_layer_weight;
    for (let alpha = 0; alpha < 256; ++alpha) {
      for (let mask = 0; mask < 256; ++mask)
        table[alpha * 256 + mask] = weight(alpha, opacity, mask);
    }
    return table;
  }
}

// Where a run's argument lies in memory, for the overlap test.
function placeOf(bytes, offset, span) {
  const start = bytes.byteOffset + offset;
  return { buffer: bytes.buffer, start, end: start + span };
}

function overlap(a, b) {
  return a.buffer === b.buffer && a.start < b.end && b.start < a.end && a.end > a.start;
}

// Whether reading every input before writing `out` gives the DLL's bytes: each input apart
// from out, or a pixel run that is out's own pixels (out at its start, a pixel stride of
// channels + 1), or an alpha plane that is the byte after out's channels in each pixel.
function mergeReadsBeforeWrites(outBytes, packed, channels, stride, inputs) {
  const written = placeOf(outBytes, 0, packed);
  for (const [bytes, offset, span, isRun, planeStride] of inputs) {
    const read = placeOf(bytes, offset, span);
    if (!overlap(written, read)) continue;
    if (isRun && read.start === written.start && stride === channels + 1) continue;
    if (!isRun && read.start === written.start + channels && planeStride === channels + 1) continue;
    return false;
  }
  return true;
}

// A blend call's arguments (see blendArguments), and whether its output overlaps its inputs in a
// way that only the DLL's order of reads and writes decides (then the WebAssembly build runs it).
// Nothing to do where count is 0.
export function blendCall(library, base, top, options) {
  const call = blendArguments(library.modes(), base, top, options);
  const { baseBytes, topBytes, mask, count, run } = call;
  call.overlapping = false;
  if (count === 0) return call;
  const written = placeOf(baseBytes, 0, run);
  const topPlace = placeOf(topBytes, 0, run);
  const sameRun = topPlace.buffer === written.buffer && topPlace.start === written.start;
  call.overlapping =
    (overlap(written, topPlace) && !sameRun) ||
    (mask.bytes !== undefined && overlap(written, placeOf(mask.bytes, 0, mask.span)));
  return call;
}

// A merge call's arguments (see mergeArguments) likewise.
export function mergeCall(library, top, base, options) {
  const call = mergeArguments(library.modes(), top, base, options);
  const { topBytes, baseBytes, channels, pixelStride, topAlpha, baseAlpha, count, run } = call;
  call.overlapping =
    count > 0 &&
    !mergeReadsBeforeWrites(call.outBytes, call.packed, channels, pixelStride, [
      [topBytes, 0, run, true],
      [baseBytes, 0, run, true],
      ...[topAlpha, baseAlpha]
        .filter((p) => p.bytes)
        .map((p) => [p.bytes, p.offset, p.span, false, p.stride]),
    ]);
  return call;
}
