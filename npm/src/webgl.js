// The plug-in's blend and merge in WebGL2, with the library's bytes: lightblend/webgl. The
// arithmetic is webgl_shaders.js's, in 32-bit integers; what it looks up (the kernels, merge's
// output alpha and its four doubles for each pair of alpha bytes, the tool's layer weight) is
// tabulated here once per context from the library's own WebAssembly build.
import { load } from "./lightblend.js";
import { scalarModule } from "./modules.js";
import {
  BLEND,
  BLEND_LAYER,
  MERGE,
  PLANE_CONSTANT,
  PLANE_IN_BASE,
  PLANE_IN_TOP,
  PLANE_TEXTURE,
  compositeShader,
  presentShader,
  vertexShader,
} from "./webgl_shaders.js";

// The widest rows this package makes of a run of pixels, and of its output texels.
const ROW_TEXELS = 4096;
// Merge's four doubles are stored in units of 2^-68 (see webgl_shaders.js).
const UNITS = 2 ** 68;
const WORD = 2 ** 32;
const TEXTURE_UNITS = {
  kernels: 0,
  alphas: 1,
  pairs: 2,
  weights: 3,
  top: 4,
  base: 5,
  plane0: 6,
  plane1: 7,
  plane2: 8,
  stream: 9,
};
// Integer textures by bytes a texel.
const FORMATS = {
  1: ["R8UI", "RED_INTEGER"],
  2: ["RG8UI", "RG_INTEGER"],
  3: ["RGB8UI", "RGB_INTEGER"],
  4: ["RGBA8UI", "RGBA_INTEGER"],
};
const LITTLE_ENDIAN = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

function describe(value) {
  if (typeof value === "string") return JSON.stringify(value);
  if (value === null || typeof value !== "object") return String(value);
  return value.constructor?.name ?? "an object";
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The library's answers that the shaders look up, from its scalar WebAssembly module: blend at
// full mask gives every kernel value, merge every output alpha; its alpha weights are merge's
// four doubles for a pair, its layer weight the tool's.
class LibraryTables {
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
            if (halves) throw new Error(`lightblend: merge's weights for (${ta}, ${ba}) are not in units of 2^-68`);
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
      for (let mask = 0; mask < 256; ++mask) table[alpha * 256 + mask] = weight(alpha, opacity, mask);
    }
    return table;
  }
}

function isImageData(value) {
  return (
    typeof value === "object" &&
    value !== null &&
    value.data instanceof Uint8ClampedArray &&
    Number.isInteger(value.width) &&
    Number.isInteger(value.height)
  );
}

function isModuleBuffer(value) {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof value.free === "function" &&
    value.bytes instanceof Uint8Array
  );
}

function isBytes(value) {
  return value instanceof Uint8Array || value instanceof Uint8ClampedArray;
}

// The bytes of a run argument, as the package takes them.
function bytesOf(value, what) {
  if (isBytes(value)) return value;
  if (isModuleBuffer(value)) return value.bytes;
  if (isImageData(value)) return value.data;
  throw new TypeError(
    `lightblend: ${what} must be a Uint8Array, Uint8ClampedArray, ImageData or module buffer, not ${describe(value)}`,
  );
}

function requireInteger(value, what, low, high) {
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`lightblend: ${what} must be an integer, not ${describe(value)}`);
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

function requireOptions(options) {
  if (options === null || typeof options !== "object") {
    throw new TypeError(`lightblend: options must be an object, not ${describe(options)}`);
  }
  return options;
}

function requireChannels(options) {
  const channels = optionalInteger(options, "channels", 3, 1, 3);
  if (channels === 2)
    throw new RangeError("lightblend: channels must be 1 (grey) or 3 (colour), not 2");
  return channels;
}

function spanOf(count, stride, size) {
  return count === 0 ? 0 : (count - 1) * stride + size;
}

function requireRoom(bytes, needed, what, skip = 0) {
  if (bytes.length < needed) {
    throw new RangeError(
      `lightblend: ${what} holds ${Math.max(0, bytes.length - skip)} bytes, and the call needs ${needed - skip}`,
    );
  }
}

// A per-pixel byte plane of a run: bytes from `offset` on, `stride` apart, or one value.
function planeOf(value, stride, what, fallback) {
  if (value === undefined) return fallback;
  if (typeof value === "number") return { value: requireInteger(value, what, 0, 255) };
  return { bytes: bytesOf(value, what), offset: 0, stride };
}

// Where a run's argument lies in memory, for the overlap test.
function placeOf(bytes, offset, span) {
  const start = bytes.byteOffset + offset;
  return { buffer: bytes.buffer, start, end: start + span };
}

function overlap(a, b) {
  return a.buffer === b.buffer && a.start < b.end && b.start < a.end && a.end > a.start;
}

/**
 * A WebGL2 context's blend and merge. Create one per canvas (or context) with createCompositor;
 * it keeps the tables and the textures its calls reuse.
 */
class Compositor {
  #gl;
  #library;
  #tables;
  #programs;
  #textures = {};
  #target = null;
  #stream = null;
  #weightsOpacity = -1;
  #scratch = null;
  #last = null;

  constructor(gl, library, tables) {
    this.#gl = gl;
    this.#library = library;
    this.#tables = tables;
    this.canvas = gl.canvas;
    /** Run calls given to the WebAssembly build, whose arguments overlap as only it keeps exact. */
    this.fallbacks = 0;
    this.maxTextureSize = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    this.#programs = {
      composite: this.#program(compositeShader),
      canvas: this.#program(presentShader(true)),
      texture: this.#program(presentShader(false)),
    };
    const started = performance.now();
    const modes = tables.modeCount;
    this.#textures.kernels = this.#tableTexture("R8UI", "RED_INTEGER", 256, 256 * modes, tables.kernels());
    this.#textures.alphas = this.#tableTexture("R8UI", "RED_INTEGER", 256, 256, tables.outputAlphas());
    const pairs = tables.pairs();
    this.#textures.pairs = this.#tableTexture("RGBA32UI", "RGBA_INTEGER", 768, 256, pairs, gl.UNSIGNED_INT);
    /** Bytes of the table of merge's four doubles, and ms to build all tables and load them. */
    this.tableBytes = pairs.byteLength;
    this.tableMilliseconds = performance.now() - started;
    for (const name of ["top", "base", "plane0", "plane1", "plane2", "weights"]) {
      this.#textures[name] = this.#newTexture();
    }
  }

  /** The modes in index order, as the package gives them. */
  modes() {
    return this.#library.modes();
  }

  modeIndex(mode) {
    return this.#library.modeIndex(mode);
  }

  #program(fragmentSource) {
    const gl = this.#gl;
    const compile = (type, source) => {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
        throw new Error(`lightblend: a shader does not compile: ${gl.getShaderInfoLog(shader)}`);
      }
      return shader;
    };
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl.VERTEX_SHADER, vertexShader));
    gl.attachShader(program, compile(gl.FRAGMENT_SHADER, fragmentSource));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      throw new Error(`lightblend: a shader does not link: ${gl.getProgramInfoLog(program)}`);
    }
    const uniforms = {};
    const count = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS);
    for (let i = 0; i < count; ++i) {
      const name = gl.getActiveUniform(program, i).name;
      uniforms[name] = gl.getUniformLocation(program, name);
    }
    return { program, uniforms };
  }

  #newTexture() {
    const gl = this.#gl;
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    // Integer textures are complete only when nothing filters them.
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return texture;
  }

  #tableTexture(internal, format, width, height, data, type = this.#gl.UNSIGNED_BYTE) {
    const gl = this.#gl;
    const texture = this.#newTexture();
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl[internal], width, height, 0, gl[format], type, data);
    return texture;
  }

  // Sets `texture` to `count` texels of `stride` bytes from bytes[offset..], `width` a row; a
  // last texel cut short by the end of `bytes` (its spare bytes) is padded.
  #upload(texture, bytes, offset, stride, count, width) {
    const gl = this.#gl;
    const [internal, format] = FORMATS[stride];
    const rows = Math.ceil(count / width);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl[internal], width, rows, 0, gl[format], gl.UNSIGNED_BYTE, null);
    const whole = Math.min(count, Math.floor((bytes.length - offset) / stride));
    const fullRows = Math.floor(whole / width);
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length);
    if (fullRows > 0) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, fullRows, gl[format], gl.UNSIGNED_BYTE, view, offset);
    }
    const rest = count - fullRows * width;
    if (rest > 0) {
      const from = offset + fullRows * width * stride;
      const tail = new Uint8Array(rest * stride);
      tail.set(view.subarray(from, Math.min(view.length, from + rest * stride)));
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, fullRows, rest, 1, gl[format], gl.UNSIGNED_BYTE, tail);
    }
  }

  #layerWeights(opacity) {
    if (this.#weightsOpacity === opacity) return;
    const gl = this.#gl;
    gl.bindTexture(gl.TEXTURE_2D, this.#textures.weights);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8UI, 256, 256, 0, gl.RED_INTEGER, gl.UNSIGNED_BYTE,
      this.#tables.layerWeights(opacity));
    this.#weightsOpacity = opacity;
  }

  // The RGBA32UI target for `texels` output texels, kept between calls.
  #streamTarget(texels) {
    const gl = this.#gl;
    const width = Math.min(texels, ROW_TEXELS);
    const rows = Math.max(1, Math.ceil(texels / width));
    if (rows > this.maxTextureSize) throw new RangeError("lightblend: the output is too large for one draw");
    if (!this.#stream || this.#stream.width !== width || this.#stream.rows < rows) {
      if (this.#stream) {
        gl.deleteTexture(this.#stream.texture);
        gl.deleteFramebuffer(this.#stream.framebuffer);
      }
      const texture = this.#newTexture();
      gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA32UI, width, rows);
      const framebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      this.#stream = { texture, framebuffer, width, rows };
    }
    return { ...this.#stream, rows };
  }

  // One draw: `outBytes` output bytes, `outStride` a pixel, from the inputs bound by `inputs`
  // ({top, base: {texture, width}, planes: [{kind, value, texture, width}] x 3}).
  #draw(operation, mode, channels, outStride, outBytes, inputs) {
    const gl = this.#gl;
    const texels = Math.ceil(outBytes / 16);
    const target = this.#streamTarget(texels);
    const { program, uniforms } = this.#programs.composite;
    gl.useProgram(program);
    const bind = (name, texture) => {
      gl.activeTexture(gl.TEXTURE0 + TEXTURE_UNITS[name]);
      gl.bindTexture(gl.TEXTURE_2D, texture);
    };
    bind("kernels", this.#textures.kernels);
    bind("alphas", this.#textures.alphas);
    bind("pairs", this.#textures.pairs);
    bind("weights", this.#textures.weights);
    bind("top", inputs.top.texture);
    bind("base", inputs.base.texture);
    const kinds = [];
    const values = [];
    const widths = [];
    inputs.planes.forEach((plane, p) => {
      bind(`plane${p}`, plane.texture ?? this.#textures[`plane${p}`]);
      kinds.push(plane.kind);
      values.push(plane.value ?? 0);
      widths.push(plane.width ?? 1);
    });
    const set = {
      uKernels: () => gl.uniform1i(uniforms.uKernels, TEXTURE_UNITS.kernels),
      uAlphas: () => gl.uniform1i(uniforms.uAlphas, TEXTURE_UNITS.alphas),
      uPairs: () => gl.uniform1i(uniforms.uPairs, TEXTURE_UNITS.pairs),
      uWeights: () => gl.uniform1i(uniforms.uWeights, TEXTURE_UNITS.weights),
      uTop: () => gl.uniform1i(uniforms.uTop, TEXTURE_UNITS.top),
      uBase: () => gl.uniform1i(uniforms.uBase, TEXTURE_UNITS.base),
      uPlane0: () => gl.uniform1i(uniforms.uPlane0, TEXTURE_UNITS.plane0),
      uPlane1: () => gl.uniform1i(uniforms.uPlane1, TEXTURE_UNITS.plane1),
      uPlane2: () => gl.uniform1i(uniforms.uPlane2, TEXTURE_UNITS.plane2),
      uTopWidth: () => gl.uniform1i(uniforms.uTopWidth, inputs.top.width),
      uBaseWidth: () => gl.uniform1i(uniforms.uBaseWidth, inputs.base.width),
      uPlaneWidth: () => gl.uniform3i(uniforms.uPlaneWidth, ...widths),
      uPlaneKind: () => gl.uniform3i(uniforms.uPlaneKind, ...kinds),
      uPlaneValue: () => gl.uniform3ui(uniforms.uPlaneValue, ...values),
      uOperation: () => gl.uniform1i(uniforms.uOperation, operation),
      uMode: () => gl.uniform1i(uniforms.uMode, mode),
      uChannels: () => gl.uniform1ui(uniforms.uChannels, channels),
      uOutStride: () => gl.uniform1ui(uniforms.uOutStride, outStride),
      uOutBytes: () => gl.uniform1ui(uniforms.uOutBytes, outBytes),
      uOutWidth: () => gl.uniform1i(uniforms.uOutWidth, target.width),
    };
    for (const name of Object.keys(uniforms)) set[name]?.();
    gl.bindFramebuffer(gl.FRAMEBUFFER, target.framebuffer);
    gl.viewport(0, 0, target.width, target.rows);
    gl.disable(gl.BLEND);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    return target;
  }

  // The output bytes of the last draw, as 16 to a texel: a view of a scratch buffer.
  #read(target, outBytes) {
    const gl = this.#gl;
    const words = target.width * target.rows * 4;
    if (!this.#scratch || this.#scratch.length < words) this.#scratch = new Uint32Array(words);
    const scratch = this.#scratch.subarray(0, words);
    gl.bindFramebuffer(gl.FRAMEBUFFER, target.framebuffer);
    gl.readPixels(0, 0, target.width, target.rows, gl.RGBA_INTEGER, gl.UNSIGNED_INT, scratch);
    if (!LITTLE_ENDIAN) {
      for (let i = 0; i < words; ++i) {
        const w = scratch[i];
        scratch[i] = ((w & 255) << 24) | ((w & 0xff00) << 8) | ((w >>> 8) & 0xff00) | (w >>> 24);
      }
    }
    return new Uint8Array(scratch.buffer, 0, outBytes);
  }

  // The pixel texture of a run piece: bytes as they are for strides up to 4, else its channels
  // gathered.
  #pixels(name, bytes, offset, stride, channels, count) {
    const width = Math.min(count, ROW_TEXELS);
    if (stride <= 4) {
      this.#upload(this.#textures[name], bytes, offset, stride, count, width);
    } else {
      const gathered = new Uint8Array(count * channels);
      for (let i = 0; i < count; ++i) {
        for (let c = 0; c < channels; ++c) gathered[i * channels + c] = bytes[offset + i * stride + c];
      }
      this.#upload(this.#textures[name], gathered, 0, channels, count, width);
    }
    return { texture: this.#textures[name], width };
  }

  // A plane of a run piece: a constant, a byte of the top or base texel, or a texture of its own.
  #plane(p, plane, pixelArguments, first, count) {
    if (plane.bytes === undefined) return { kind: PLANE_CONSTANT, value: plane.value };
    if (plane.stride === 0) return { kind: PLANE_CONSTANT, value: plane.bytes[plane.offset] };
    for (const [kind, run] of pixelArguments) {
      const within = plane.bytes.byteOffset + plane.offset - (run.bytes.byteOffset + run.offset);
      if (plane.bytes.buffer === run.bytes.buffer && run.stride <= 4 && plane.stride === run.stride &&
          within >= 0 && within < run.stride) {
        return { kind, value: within };
      }
    }
    const width = Math.min(count, ROW_TEXELS);
    const texture = this.#textures[`plane${p}`];
    const start = plane.offset + first * plane.stride;
    if (plane.stride === 1) {
      this.#upload(texture, plane.bytes, start, 1, count, width);
    } else {
      const gathered = new Uint8Array(count);
      for (let i = 0; i < count; ++i) gathered[i] = plane.bytes[start + i * plane.stride];
      this.#upload(texture, gathered, 0, 1, count, width);
    }
    return { kind: PLANE_TEXTURE, texture, width };
  }

  // The pixel runs whose texels a plane may lie in: those uploaded as they are.
  #runsOf(topBytes, baseBytes, stride) {
    if (stride > 4) return [];
    return [[PLANE_IN_TOP, { bytes: topBytes, offset: 0, stride }], [PLANE_IN_BASE, { bytes: baseBytes, offset: 0, stride }]];
  }

  // Pixels a draw of a run takes: whole rows of the pixel textures, a multiple of 16.
  #piecePixels() {
    return Math.min(ROW_TEXELS, this.maxTextureSize) * this.maxTextureSize;
  }

  /**
   * Blends `top` into `base` in place, as the package's blend (the same arguments and bytes).
   * Returns `base`.
   */
  blend(base, top, options) {
    options = requireOptions(options);
    const mode = this.modeIndex(options.mode);
    const baseBytes = bytesOf(base, "base");
    const topBytes = bytesOf(top, "top");
    const channels = requireChannels(options);
    const stride = optionalInteger(options, "pixelStride", 4, 1);
    if (options.mask !== undefined && options.opacity !== undefined) {
      throw new TypeError("lightblend: give a mask or an opacity, not both");
    }
    const mask = planeOf(options.mask, optionalInteger(options, "maskStride", 1, 0), "mask",
      planeOf(options.opacity ?? 255, 0, "opacity"));
    const fitting = baseBytes.length < channels ? 0 : Math.floor((baseBytes.length - channels) / stride) + 1;
    const count = optionalInteger(options, "count", fitting, 0);
    const run = spanOf(count, stride, channels);
    requireRoom(baseBytes, run, "base");
    requireRoom(topBytes, run, "top");
    if (mask.bytes) requireRoom(mask.bytes, spanOf(count, mask.stride, 1), "mask");
    if (count === 0) return base;
    const written = placeOf(baseBytes, 0, run);
    const topPlace = placeOf(topBytes, 0, run);
    const sameRun = topPlace.buffer === written.buffer && topPlace.start === written.start;
    if ((overlap(written, topPlace) && !sameRun) ||
        (mask.bytes && overlap(written, placeOf(mask.bytes, 0, spanOf(count, mask.stride, 1))))) {
      // The DLL's order of reads and writes decides such calls: the WebAssembly build keeps it.
      ++this.fallbacks;
      return this.#library.blend(base, top, options);
    }
    const piece = this.#piecePixels();
    for (let first = 0; first < count; first += piece) {
      const n = Math.min(piece, count - first);
      const offset = first * stride;
      const inputs = {
        top: this.#pixels("top", topBytes, offset, stride, channels, n),
        base: this.#pixels("base", baseBytes, offset, stride, channels, n),
      };
      const runs = this.#runsOf(topBytes, baseBytes, stride);
      inputs.planes = [this.#plane(0, mask, runs, first, n), { kind: PLANE_CONSTANT }, { kind: PLANE_CONSTANT }];
      const outStride = stride <= 4 ? stride : channels;
      const outBytes = stride <= 4 ? spanOf(n, stride, channels) : n * channels;
      const bytes = this.#read(this.#draw(BLEND, mode, channels, outStride, outBytes, inputs), outBytes);
      if (stride <= 4) {
        baseBytes.set(bytes, offset);
      } else {
        for (let i = 0; i < n; ++i) {
          for (let c = 0; c < channels; ++c) baseBytes[offset + i * stride + c] = bytes[i * channels + c];
        }
      }
    }
    return base;
  }

  /**
   * Composites `top` over `base` into the packed `out`, as the package's merge (the same
   * arguments and bytes). Returns `out`.
   */
  merge(top, base, options) {
    options = requireOptions(options);
    const mode = this.modeIndex(options.mode);
    const topBytes = bytesOf(top, "top");
    const baseBytes = bytesOf(base, "base");
    const channels = requireChannels(options);
    const stride = optionalInteger(options, "pixelStride", 4, 1);
    const interleaved = (bytes) => ({ bytes, offset: channels, stride });
    const topAlpha = planeOf(options.topAlpha, optionalInteger(options, "topAlphaStride", 1, 0),
      "topAlpha", interleaved(topBytes));
    const baseAlpha = planeOf(options.baseAlpha, optionalInteger(options, "baseAlphaStride", 1, 0),
      "baseAlpha", interleaved(baseBytes));
    const fitting = baseBytes.length < channels ? 0 : Math.floor((baseBytes.length - channels) / stride) + 1;
    const count = optionalInteger(options, "count", fitting, 0);
    const run = spanOf(count, stride, channels);
    requireRoom(baseBytes, run, "base");
    requireRoom(topBytes, run, "top");
    for (const [plane, what] of [[topAlpha, "topAlpha"], [baseAlpha, "baseAlpha"]]) {
      if (plane.bytes) requireRoom(plane.bytes, plane.offset + spanOf(count, plane.stride, 1), what, plane.offset);
    }
    const packed = count * (channels + 1);
    const out = options.out ?? this.#newOutput(base, packed, channels, count);
    const outBytes = bytesOf(out, "out");
    requireRoom(outBytes, packed, "out");
    if (count === 0) return out;
    if (!this.#mergeReadsBeforeWrites(outBytes, packed, channels, stride, [
      [topBytes, 0, run, true], [baseBytes, 0, run, true],
      ...[topAlpha, baseAlpha].filter((p) => p.bytes).map((p) => [p.bytes, p.offset, spanOf(count, p.stride, 1), false, p.stride]),
    ])) {
      ++this.fallbacks;
      return this.#library.merge(top, base, options);
    }
    const piece = this.#piecePixels();
    for (let first = 0; first < count; first += piece) {
      const n = Math.min(piece, count - first);
      const offset = first * stride;
      const inputs = {
        top: this.#pixels("top", topBytes, offset, stride, channels, n),
        base: this.#pixels("base", baseBytes, offset, stride, channels, n),
      };
      const runs = this.#runsOf(topBytes, baseBytes, stride);
      inputs.planes = [{ kind: PLANE_CONSTANT }, this.#plane(1, topAlpha, runs, first, n),
        this.#plane(2, baseAlpha, runs, first, n)];
      const bytes = n * (channels + 1);
      const result = this.#read(this.#draw(MERGE, mode, channels, channels + 1, bytes, inputs), bytes);
      outBytes.set(result, first * (channels + 1));
    }
    return out;
  }

  // Whether reading every input before writing `out` gives the DLL's bytes: each input apart
  // from out, or a pixel run that is out's own pixels (out at its start, a pixel stride of
  // channels + 1), or an alpha plane that is the byte after out's channels in each pixel.
  #mergeReadsBeforeWrites(outBytes, packed, channels, stride, inputs) {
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

  #newOutput(base, packed, channels, count) {
    if (isImageData(base) && channels === 3 && count === base.width * base.height) {
      if (typeof ImageData !== "undefined" && base instanceof ImageData) return new ImageData(base.width, base.height);
      return { width: base.width, height: base.height, data: new Uint8ClampedArray(packed) };
    }
    return base instanceof Uint8ClampedArray ? new Uint8ClampedArray(packed) : new Uint8Array(packed);
  }

  /**
   * An RGBA image as an RGBA8UI texture of this context, to pass to blendImages and mergeImages
   * as often as needed without loading it again: ImageData (or {width, height, data}), a canvas,
   * an ImageBitmap, an image element or a video frame. A canvas gives its pixels as the browser
   * un-premultiplies them, which is exact only where alpha is 255.
   */
  texture(source) {
    const gl = this.#gl;
    const texture = this.#newTexture();
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    let width;
    let height;
    if (source && isBytes(source.data) && Number.isInteger(source.width) && Number.isInteger(source.height)) {
      ({ width, height } = source);
      const data = source.data instanceof Uint8Array ? source.data
        : new Uint8Array(source.data.buffer, source.data.byteOffset, source.data.length);
      const components = data.length / (width * height);
      if (components !== 4 && components !== 1) {
        throw new RangeError(`lightblend: an image's data must hold 4 bytes a pixel (or 1 for a mask), not ${components}`);
      }
      const [internal, format] = FORMATS[components];
      gl.texImage2D(gl.TEXTURE_2D, 0, gl[internal], width, height, 0, gl[format], gl.UNSIGNED_BYTE, data);
    } else {
      width = source?.naturalWidth || source?.displayWidth || source?.videoWidth || source?.width;
      height = source?.naturalHeight || source?.displayHeight || source?.videoHeight || source?.height;
      if (!Number.isInteger(width) || !Number.isInteger(height)) {
        gl.deleteTexture(texture);
        throw new TypeError(`lightblend: cannot make a texture of ${describe(source)}`);
      }
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8UI, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE, source);
    }
    return { texture, width, height, delete: () => gl.deleteTexture(texture) };
  }

  #image(source, what) {
    if (source && typeof WebGLTexture !== "undefined" && source.texture instanceof WebGLTexture &&
        Number.isInteger(source.width) && Number.isInteger(source.height)) {
      return { ...source, own: false };
    }
    if (source === undefined || source === null) throw new TypeError(`lightblend: ${what} is missing`);
    return { ...this.texture(source), own: true };
  }

  // The result of an RGBA image call: its output texels, then where they go.
  #finish(target, width, height, output, out) {
    this.#last = { target, width, height };
    if (output === "pixels") return this.readPixels(out);
    if (output === "canvas") return this.#present(true, width, height);
    if (output === "texture") return this.#present(false, width, height);
    throw new RangeError(`lightblend: output must be "pixels", "canvas" or "texture", not ${describe(output)}`);
  }

  #present(toCanvas, width, height) {
    const gl = this.#gl;
    const { program, uniforms } = this.#programs[toCanvas ? "canvas" : "texture"];
    let result;
    let framebuffer = null;
    if (toCanvas) {
      if (this.canvas.width !== width) this.canvas.width = width;
      if (this.canvas.height !== height) this.canvas.height = height;
    } else {
      result = this.#newTexture();
      gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8UI, width, height);
      framebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, result, 0);
    }
    gl.useProgram(program);
    gl.activeTexture(gl.TEXTURE0 + TEXTURE_UNITS.stream);
    gl.bindTexture(gl.TEXTURE_2D, this.#last.target.texture);
    gl.uniform1i(uniforms.uStream, TEXTURE_UNITS.stream);
    gl.uniform1i(uniforms.uStreamWidth, this.#last.target.width);
    gl.uniform1i(uniforms.uImageWidth, width);
    gl.uniform1i(uniforms.uImageHeight, height);
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.viewport(0, 0, width, height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    if (toCanvas) return undefined;
    gl.deleteFramebuffer(framebuffer);
    return { texture: result, width, height, delete: () => gl.deleteTexture(result) };
  }

  /**
   * The last blendImages or mergeImages result as RGBA bytes: into `out` (a Uint8Array,
   * Uint8ClampedArray or ImageData of the image's size) or a new Uint8ClampedArray.
   */
  readPixels(out) {
    if (!this.#last) throw new Error("lightblend: no image has been composited");
    const { target, width, height } = this.#last;
    const bytes = width * height * 4;
    const into = out === undefined ? new Uint8ClampedArray(bytes) : bytesOf(out, "out");
    requireRoom(into, bytes, "out");
    into.set(this.#read(target, bytes));
    return out ?? into;
  }

  #sameSize(images) {
    const [first, ...others] = images.filter(([image]) => image);
    for (const [image, what] of others) {
      if (image.width !== first[0].width || image.height !== first[0].height) {
        throw new RangeError(`lightblend: ${what} is ${image.width}×${image.height}, but ${first[1]} is ${first[0].width}×${first[0].height}`);
      }
    }
  }

  #inputsOf(top, base) {
    return {
      top: { texture: top.texture, width: top.width },
      base: { texture: base.texture, width: base.width },
    };
  }

  /**
   * TOP blended into BASE by lightblend-host's rules, both RGBA: each pixel weighted by the layer
   * weight of TOP's alpha, `opacity` and the mask's byte (its first channel), BASE's alpha passed
   * through. The sources are RGBA images (see texture()) or textures from texture().
   */
  blendImages(top, base, { mode, opacity = 255, mask, output = "pixels", out } = {}) {
    const index = this.modeIndex(mode);
    requireInteger(opacity, "opacity", 0, 255);
    const images = [[this.#image(top, "top"), "top"], [this.#image(base, "base"), "base"]];
    if (mask !== undefined && mask !== null) images.push([this.#image(mask, "mask"), "mask"]);
    try {
      this.#sameSize(images);
      const [t, b, m] = images.map(([image]) => image);
      this.#layerWeights(opacity);
      const inputs = this.#inputsOf(t, b);
      inputs.planes = [
        m ? { kind: PLANE_TEXTURE, texture: m.texture, width: m.width } : { kind: PLANE_CONSTANT, value: 255 },
        { kind: PLANE_IN_TOP, value: 3 },
        { kind: PLANE_CONSTANT },
      ];
      const bytes = t.width * t.height * 4;
      const target = this.#draw(BLEND_LAYER, index, 3, 4, bytes, inputs);
      return this.#finish(target, t.width, t.height, output, out);
    } finally {
      for (const [image] of images) if (image.own) image.delete();
    }
  }

  /** TOP composited over BASE by both images' alpha, both RGBA; the union alpha in the result. */
  mergeImages(top, base, { mode, output = "pixels", out } = {}) {
    const index = this.modeIndex(mode);
    const images = [[this.#image(top, "top"), "top"], [this.#image(base, "base"), "base"]];
    try {
      this.#sameSize(images);
      const [t, b] = images.map(([image]) => image);
      const inputs = this.#inputsOf(t, b);
      inputs.planes = [{ kind: PLANE_CONSTANT }, { kind: PLANE_IN_TOP, value: 3 }, { kind: PLANE_IN_BASE, value: 3 }];
      const bytes = t.width * t.height * 4;
      const target = this.#draw(MERGE, index, 3, 4, bytes, inputs);
      return this.#finish(target, t.width, t.height, output, out);
    } finally {
      for (const [image] of images) if (image.own) image.delete();
    }
  }
}

/** Whether this browser gives WebGL2 contexts. */
export function webgl2Supported() {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(1, 1).getContext("webgl2") !== null;
  if (typeof document !== "undefined") return document.createElement("canvas").getContext("webgl2") !== null;
  return false;
}

function contextOf(target) {
  if (typeof WebGL2RenderingContext !== "undefined" && target instanceof WebGL2RenderingContext) return target;
  const canvas = target ?? (typeof OffscreenCanvas !== "undefined" ? new OffscreenCanvas(1, 1) : document.createElement("canvas"));
  if (typeof canvas.getContext !== "function") {
    throw new TypeError(`lightblend: createCompositor takes a canvas or a WebGL2 context, not ${describe(target)}`);
  }
  // Straight alpha in the canvas, as the results have it.
  const gl = canvas.getContext("webgl2", {
    alpha: true, premultipliedAlpha: false, antialias: false, depth: false, stencil: false,
    preserveDrawingBuffer: true,
  });
  if (!gl) throw new Error("lightblend: WebGL2 is not available");
  return gl;
}

/**
 * A compositor for a canvas (an HTMLCanvasElement or OffscreenCanvas, whose WebGL2 context it
 * takes), for a WebGL2 context, or for a canvas of its own. Throws where WebGL2 is not available.
 */
export async function createCompositor(target) {
  const gl = contextOf(target);
  const [library, tables] = await Promise.all([load(), LibraryTables.create()]);
  return new Compositor(gl, library, tables);
}
