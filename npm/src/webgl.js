// The plug-in's blend and merge in WebGL2, with the library's bytes: lightblend/webgl. The
// arithmetic is webgl_shaders.js's, in 32-bit integers; what it looks up (the kernels, merge's
// output alpha and its four doubles for each pair of alpha bytes, the tool's layer weight) is
// tabulated here once per context from the library's own WebAssembly build.
import {
  CALLS,
  IMAGE_FORMS,
  bytesOf,
  describe,
  imageArguments,
  imageSize,
  isRows,
  requireRoom,
  spanOf,
} from "./checks.js";
import { LibraryTables, blendCall, mergeCall } from "./gpu_common.js";
import { load } from "./lightblend.js";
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
  #rowTexels;

  constructor(gl, library, tables) {
    this.#gl = gl;
    this.#library = library;
    this.#tables = tables;
    this.canvas = gl.canvas;
    /** Run calls given to the WebAssembly build, whose arguments overlap as only it keeps exact. */
    this.fallbacks = 0;
    this.maxTextureSize = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    this.#rowTexels = Math.min(ROW_TEXELS, this.maxTextureSize);
    this.#programs = {
      composite: this.#program(compositeShader),
      canvas: this.#program(presentShader(true)),
      texture: this.#program(presentShader(false)),
    };
    const started = performance.now();
    const modes = tables.modeCount;
    this.#textures.kernels = this.#tableTexture(
      "R8UI",
      "RED_INTEGER",
      256,
      256 * modes,
      tables.kernels(),
    );
    this.#textures.alphas = this.#tableTexture(
      "R8UI",
      "RED_INTEGER",
      256,
      256,
      tables.outputAlphas(),
    );
    const pairs = tables.pairs();
    this.#textures.pairs = this.#tableTexture(
      "RGBA32UI",
      "RGBA_INTEGER",
      768,
      256,
      pairs,
      gl.UNSIGNED_INT,
    );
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
    gl.texImage2D(
      gl.TEXTURE_2D,
      0,
      gl[internal],
      width,
      rows,
      0,
      gl[format],
      gl.UNSIGNED_BYTE,
      null,
    );
    const whole = Math.min(count, Math.floor((bytes.length - offset) / stride));
    const fullRows = Math.floor(whole / width);
    const view =
      bytes instanceof Uint8Array
        ? bytes
        : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length);
    if (fullRows > 0) {
      gl.texSubImage2D(
        gl.TEXTURE_2D,
        0,
        0,
        0,
        width,
        fullRows,
        gl[format],
        gl.UNSIGNED_BYTE,
        view,
        offset,
      );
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
    gl.texImage2D(
      gl.TEXTURE_2D,
      0,
      gl.R8UI,
      256,
      256,
      0,
      gl.RED_INTEGER,
      gl.UNSIGNED_BYTE,
      this.#tables.layerWeights(opacity),
    );
    this.#weightsOpacity = opacity;
  }

  // The RGBA32UI target for `texels` output texels, kept between calls.
  #streamTarget(texels) {
    const gl = this.#gl;
    const width = Math.min(texels, this.#rowTexels);
    const rows = Math.max(1, Math.ceil(texels / width));
    if (rows > this.maxTextureSize)
      throw new RangeError("lightblend: the output is too large for one draw");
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
    const width = Math.min(count, this.#rowTexels);
    if (stride <= 4) {
      this.#upload(this.#textures[name], bytes, offset, stride, count, width);
    } else {
      const gathered = new Uint8Array(count * channels);
      for (let i = 0; i < count; ++i) {
        for (let c = 0; c < channels; ++c)
          gathered[i * channels + c] = bytes[offset + i * stride + c];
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
      if (
        plane.bytes.buffer === run.bytes.buffer &&
        run.stride <= 4 &&
        plane.stride === run.stride &&
        within >= 0 &&
        within < run.stride
      ) {
        return { kind, value: within };
      }
    }
    const width = Math.min(count, this.#rowTexels);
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
    return [
      [PLANE_IN_TOP, { bytes: topBytes, offset: 0, stride }],
      [PLANE_IN_BASE, { bytes: baseBytes, offset: 0, stride }],
    ];
  }

  // Pixels a draw of a run takes: whole rows of the pixel textures, a multiple of 16.
  #piecePixels() {
    return this.#rowTexels * this.maxTextureSize;
  }

  /**
   * Blends `top` into `base` in place, as the package's blend (the same arguments and bytes).
   * Returns `base`.
   */
  blend(base, top, options) {
    const call = blendCall(this.#library, base, top, options);
    if (call.count === 0) return base;
    if (call.overlapping) {
      // The DLL's order of reads and writes decides such calls: the WebAssembly build keeps it.
      ++this.fallbacks;
      return this.#library.blend(base, top, options);
    }
    const { mode, baseBytes, topBytes, channels, pixelStride: stride, mask, count } = call;
    const piece = this.#piecePixels();
    for (let first = 0; first < count; first += piece) {
      const n = Math.min(piece, count - first);
      const offset = first * stride;
      const inputs = {
        top: this.#pixels("top", topBytes, offset, stride, channels, n),
        base: this.#pixels("base", baseBytes, offset, stride, channels, n),
      };
      const runs = this.#runsOf(topBytes, baseBytes, stride);
      inputs.planes = [
        this.#plane(0, mask, runs, first, n),
        { kind: PLANE_CONSTANT },
        { kind: PLANE_CONSTANT },
      ];
      const outStride = stride <= 4 ? stride : channels;
      const outBytes = stride <= 4 ? spanOf(n, stride, channels) : n * channels;
      const bytes = this.#read(
        this.#draw(BLEND, mode, channels, outStride, outBytes, inputs),
        outBytes,
      );
      if (stride <= 4) {
        baseBytes.set(bytes, offset);
      } else {
        for (let i = 0; i < n; ++i) {
          for (let c = 0; c < channels; ++c)
            baseBytes[offset + i * stride + c] = bytes[i * channels + c];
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
    const call = mergeCall(this.#library, top, base, options);
    if (call.count === 0) return call.out;
    if (call.overlapping) {
      ++this.fallbacks;
      return this.#library.merge(top, base, options);
    }
    const {
      mode,
      topBytes,
      baseBytes,
      channels,
      pixelStride: stride,
      topAlpha,
      baseAlpha,
      count,
      out,
      outBytes,
    } = call;
    const piece = this.#piecePixels();
    for (let first = 0; first < count; first += piece) {
      const n = Math.min(piece, count - first);
      const offset = first * stride;
      const inputs = {
        top: this.#pixels("top", topBytes, offset, stride, channels, n),
        base: this.#pixels("base", baseBytes, offset, stride, channels, n),
      };
      const runs = this.#runsOf(topBytes, baseBytes, stride);
      inputs.planes = [
        { kind: PLANE_CONSTANT },
        this.#plane(1, topAlpha, runs, first, n),
        this.#plane(2, baseAlpha, runs, first, n),
      ];
      const bytes = n * (channels + 1);
      const result = this.#read(
        this.#draw(MERGE, mode, channels, channels + 1, bytes, inputs),
        bytes,
      );
      outBytes.set(result, first * (channels + 1));
    }
    return out;
  }

  /**
   * An RGBA image as an RGBA8UI texture of this context, to pass to blendImages and mergeImages
   * as often as needed without loading it again: ImageData (or {width, height, data}), a canvas,
   * an ImageBitmap, an image element or a video frame. A canvas gives its pixels as the browser
   * un-premultiplies them, which is exact only where alpha is 255.
   */
  texture(source) {
    const size = imageSize(source, "source", true, IMAGE_FORMS.webgl.sources, elementSize);
    return this.#load(source, size);
  }

  // A texture of `source`, of `size` as imageSize found it.
  #load(source, { width, height, bytesPerPixel }) {
    const gl = this.#gl;
    const texture = this.#newTexture();
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    try {
      if (isRows(source)) {
        const data =
          source.data instanceof Uint8Array
            ? source.data
            : new Uint8Array(source.data.buffer, source.data.byteOffset, source.data.length);
        const [internal, format] = FORMATS[bytesPerPixel];
        gl.texImage2D(
          gl.TEXTURE_2D,
          0,
          gl[internal],
          width,
          height,
          0,
          gl[format],
          gl.UNSIGNED_BYTE,
          data,
        );
      } else {
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8UI, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE, source);
      }
    } catch (error) {
      gl.deleteTexture(texture);
      throw error;
    }
    return { texture, width, height, delete: () => gl.deleteTexture(texture) };
  }

  // Runs `draw` on textures of an image call's images (top, base and the mask, if any), loading
  // those that are not textures already for the call alone.
  #withTextures(call, images, draw) {
    const textures = [];
    try {
      call.sizes.forEach((size, i) => {
        textures.push(
          isTexture(images[i]) ? images[i] : { ...this.#load(images[i], size), own: true },
        );
      });
      return draw(...textures);
    } finally {
      for (const texture of textures) if (texture.own) texture.delete();
    }
  }

  // The result of an RGBA image call: its output texels, then where they go.
  #finish(target, { width, height, output, out }) {
    this.#last = { target, width, height };
    if (output === "pixels") return this.readPixels(out);
    return this.#present(output === "canvas", width, height);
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
  blendImages(top, base, options) {
    const call = imageArguments(
      CALLS.blendImages,
      IMAGE_FORMS.webgl,
      this.modes(),
      top,
      base,
      options,
      sizeOf,
    );
    return this.#withTextures(call, [top, base, options.mask], (t, b, m) => {
      this.#layerWeights(call.opacity);
      const inputs = this.#inputsOf(t, b);
      inputs.planes = [
        m
          ? { kind: PLANE_TEXTURE, texture: m.texture, width: m.width }
          : { kind: PLANE_CONSTANT, value: 255 },
        { kind: PLANE_IN_TOP, value: 3 },
        { kind: PLANE_CONSTANT },
      ];
      const bytes = t.width * t.height * 4;
      return this.#finish(this.#draw(BLEND_LAYER, call.mode, 3, 4, bytes, inputs), call);
    });
  }

  /** TOP composited over BASE by both images' alpha, both RGBA; the union alpha in the result. */
  mergeImages(top, base, options) {
    const call = imageArguments(
      CALLS.mergeImages,
      IMAGE_FORMS.webgl,
      this.modes(),
      top,
      base,
      options,
      sizeOf,
    );
    return this.#withTextures(call, [top, base], (t, b) => {
      const inputs = this.#inputsOf(t, b);
      inputs.planes = [
        { kind: PLANE_CONSTANT },
        { kind: PLANE_IN_TOP, value: 3 },
        { kind: PLANE_IN_BASE, value: 3 },
      ];
      const bytes = t.width * t.height * 4;
      return this.#finish(this.#draw(MERGE, call.mode, 3, 4, bytes, inputs), call);
    });
  }
}

// A texture of a context, as texture() makes it.
function isTexture(image) {
  return (
    typeof WebGLTexture !== "undefined" &&
    image?.texture instanceof WebGLTexture &&
    Number.isInteger(image.width) &&
    Number.isInteger(image.height)
  );
}

// What WebGL loads as a texture besides rows, by the property that gives its size.
const ELEMENTS = [
  ["HTMLCanvasElement", "width", "height"],
  ["OffscreenCanvas", "width", "height"],
  ["ImageBitmap", "width", "height"],
  ["HTMLImageElement", "naturalWidth", "naturalHeight"],
  ["HTMLVideoElement", "videoWidth", "videoHeight"],
  ["VideoFrame", "displayWidth", "displayHeight"],
];

// The size of an element WebGL loads, or undefined for anything else.
function elementSize(image) {
  for (const [name, width, height] of ELEMENTS) {
    const kind = globalThis[name];
    if (typeof kind === "function" && image instanceof kind) {
      return { width: image[width], height: image[height] };
    }
  }
  return undefined;
}

// The size of an image call's image that is not rows: a texture or an element.
function sizeOf(image) {
  return isTexture(image) ? { width: image.width, height: image.height } : elementSize(image);
}

/** Whether this browser gives WebGL2 contexts. */
export function webgl2Supported() {
  if (typeof OffscreenCanvas !== "undefined")
    return new OffscreenCanvas(1, 1).getContext("webgl2") !== null;
  if (typeof document !== "undefined")
    return document.createElement("canvas").getContext("webgl2") !== null;
  return false;
}

function contextOf(target) {
  if (typeof WebGL2RenderingContext !== "undefined" && target instanceof WebGL2RenderingContext)
    return target;
  const canvas =
    target ??
    (typeof OffscreenCanvas !== "undefined"
      ? new OffscreenCanvas(1, 1)
      : document.createElement("canvas"));
  if (typeof canvas.getContext !== "function") {
    throw new TypeError(
      `lightblend: createCompositor takes a canvas or a WebGL2 context, not ${describe(target)}`,
    );
  }
  // Straight alpha in the canvas, as the results have it.
  const gl = canvas.getContext("webgl2", {
    alpha: true,
    premultipliedAlpha: false,
    antialias: false,
    depth: false,
    stencil: false,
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
