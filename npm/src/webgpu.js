// The plug-in's blend and merge in WebGPU with the library's bytes: lightblend/webgpu. The same
// algorithm and tables as lightblend/webgl, in a WGSL compute shader over the calls' bytes as
// they lie (webgpu_shaders.js). Its calls return promises, since WebGPU reads results back
// asynchronously.
import { CALLS, IMAGE_FORMS, imageArguments, spanOf } from "./checks.js";
import { LibraryTables, blendCall, mergeCall } from "./gpu_common.js";
import { load } from "./lightblend.js";
import { BLEND, BLEND_LAYER, MERGE } from "./webgl_shaders.js";
import {
  PLANE_BUFFER,
  PLANE_CONSTANT,
  PLANE_IN_BASE,
  PLANE_IN_TOP,
  WORKGROUP,
  computeShader,
  tableLayout,
} from "./webgpu_shaders.js";

const MAX_GROUPS = 65535;
const UNIFORM_BYTES = 80;

class GpuCompositor {
  #device;
  #library;
  #tables;
  #layout;
  #shader;
  #pipelines = new Map();
  #tablesBuffer;
  #uniforms;
  #buffers = {};
  #weightsOpacity = -1;

  constructor(device, library, tables) {
    this.#device = device;
    this.#library = library;
    this.#tables = tables;
    /** Run calls given to the WebAssembly build, whose arguments overlap as only it keeps exact. */
    this.fallbacks = 0;
    const started = performance.now();
    this.#layout = tableLayout(tables.modeCount);
    const bytes = new Uint8Array(this.#layout.bytes);
    bytes.set(tables.kernels(), this.#layout.kernels);
    bytes.set(tables.outputAlphas(), this.#layout.alphas);
    const pairs = tables.pairs();
    bytes.set(new Uint8Array(pairs.buffer, pairs.byteOffset, pairs.byteLength), this.#layout.pairs);
    this.#tablesBuffer = this.#buffer(
      bytes.length,
      GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_DST,
    );
    device.queue.writeBuffer(this.#tablesBuffer, 0, bytes);
    this.tableBytes = pairs.byteLength;
    this.tableMilliseconds = performance.now() - started;
    this.#uniforms = this.#buffer(UNIFORM_BYTES, GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST);
    this.#shader = device.createShaderModule({ code: computeShader(tables.modeCount) });
  }

  // The pipeline for an operation and a layout, made once.
  #pipeline(operation, channels, outStride) {
    const key = [operation, channels, outStride].join();
    let pipeline = this.#pipelines.get(key);
    if (!pipeline) {
      pipeline = this.#device.createComputePipeline({
        layout: "auto",
        compute: {
          module: this.#shader,
          entryPoint: "main",
          constants: { operation, channels, outStride },
        },
      });
      this.#pipelines.set(key, pipeline);
    }
    return pipeline;
  }

  modes() {
    return this.#library.modes();
  }

  modeIndex(mode) {
    return this.#library.modeIndex(mode);
  }

  #buffer(size, usage) {
    const bytes = Math.max(16, Math.ceil(size / 4) * 4);
    // WebGPU reports a buffer it cannot bind only later, on the device, and runs nothing.
    if (bytes > this.#device.limits.maxStorageBufferBindingSize) {
      throw new RangeError(
        `lightblend: ${bytes} bytes are more than one storage buffer of this device holds`,
      );
    }
    return this.#device.createBuffer({ size: bytes, usage });
  }

  // A storage buffer named `name` holding `length` bytes of `bytes` from `offset`, kept between
  // calls while large enough.
  #input(name, bytes, offset, length) {
    const size = Math.max(16, Math.ceil(length / 4) * 4);
    let buffer = this.#buffers[name];
    if (!buffer || buffer.size < size) {
      buffer?.destroy();
      buffer = this.#buffers[name] = this.#buffer(
        size,
        GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_DST,
      );
    }
    const view = new Uint8Array(
      bytes.buffer,
      bytes.byteOffset + offset,
      Math.min(length, bytes.length - offset),
    );
    const whole = view.length & ~3;
    if (whole > 0) this.#device.queue.writeBuffer(buffer, 0, view, 0, whole);
    if (whole < view.length) {
      const tail = new Uint8Array(4);
      tail.set(view.subarray(whole));
      this.#device.queue.writeBuffer(buffer, whole, tail);
    }
    return buffer;
  }

  #layerWeights(opacity) {
    if (this.#weightsOpacity === opacity) return;
    this.#device.queue.writeBuffer(
      this.#tablesBuffer,
      this.#layout.weights,
      this.#tables.layerWeights(opacity),
    );
    this.#weightsOpacity = opacity;
  }

  // A plane of a call: a constant, a byte of the top or base run's pixels, or a buffer.
  #plane(p, plane, runs, count) {
    if (plane.bytes === undefined) return { kind: PLANE_CONSTANT, value: plane.value };
    if (plane.stride === 0) return { kind: PLANE_CONSTANT, value: plane.bytes[plane.offset] };
    for (const [kind, run] of runs) {
      const within = plane.bytes.byteOffset + plane.offset - run.bytes.byteOffset;
      if (
        plane.bytes.buffer === run.bytes.buffer &&
        plane.stride === run.stride &&
        within >= 0 &&
        within < run.stride
      ) {
        return { kind, value: within };
      }
    }
    const buffer = this.#input(
      `plane${p}`,
      plane.bytes,
      plane.offset,
      spanOf(count, plane.stride, 1),
    );
    return { kind: PLANE_BUFFER, stride: plane.stride, buffer };
  }

  // Runs the shader over `outBytes` output bytes and returns them.
  async #dispatch(operation, mode, channels, outStride, outBytes, stride, top, base, planes) {
    const device = this.#device;
    const outWords = Math.ceil(outBytes / 4);
    const groups = Math.ceil(outWords / WORKGROUP);
    const across = Math.min(groups, MAX_GROUPS);
    const rows = Math.ceil(groups / across);
    const uniforms = new Uint32Array(UNIFORM_BYTES / 4);
    uniforms.set([mode, outWords, outBytes, stride, across * WORKGROUP]);
    planes.forEach((plane, p) => {
      uniforms[8 + p] = plane.kind;
      uniforms[12 + p] = plane.value ?? 0;
      uniforms[16 + p] = plane.stride ?? 0;
    });
    const pipeline = this.#pipeline(operation, channels, outStride);
    device.queue.writeBuffer(this.#uniforms, 0, uniforms);
    const out = this.#buffer(outBytes, GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC);
    const read = this.#buffer(outBytes, GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST);
    const spare = (this.#buffers.spare ??= this.#buffer(16, GPUBufferUsage.STORAGE));
    const entries = [
      this.#uniforms,
      this.#tablesBuffer,
      top,
      base,
      ...planes.map((plane) => plane.buffer ?? spare),
      out,
    ].map((buffer, binding) => ({ binding, resource: { buffer } }));
    const bindGroup = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries });
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginComputePass();
    pass.setPipeline(pipeline);
    pass.setBindGroup(0, bindGroup);
    pass.dispatchWorkgroups(across, rows);
    pass.end();
    encoder.copyBufferToBuffer(out, 0, read, 0, out.size);
    device.queue.submit([encoder.finish()]);
    await read.mapAsync(GPUMapMode.READ);
    const bytes = new Uint8Array(read.getMappedRange().slice(0, outBytes));
    read.unmap();
    read.destroy();
    out.destroy();
    return bytes;
  }

  /** The package's blend on the GPU: the same arguments and bytes. Resolves to base. */
  async blend(base, top, options) {
    const call = blendCall(this.#library, base, top, options);
    if (call.count === 0) return base;
    if (call.overlapping) {
      ++this.fallbacks;
      return this.#library.blend(base, top, options);
    }
    const { mode, baseBytes, topBytes, channels, pixelStride: stride, mask, count } = call;
    const span = spanOf(count, stride, channels);
    // Whole pixels where the arrays hold them, for planes within the pixels.
    const topBuffer = this.#input(
      "top",
      topBytes,
      0,
      Math.max(span, Math.min(topBytes.length, count * stride)),
    );
    const baseBuffer = this.#input(
      "base",
      baseBytes,
      0,
      Math.max(span, Math.min(baseBytes.length, count * stride)),
    );
    const runs = [
      [PLANE_IN_TOP, { bytes: topBytes, stride }],
      [PLANE_IN_BASE, { bytes: baseBytes, stride }],
    ];
    const planes = [
      this.#plane(0, mask, runs, count),
      { kind: PLANE_CONSTANT },
      { kind: PLANE_CONSTANT },
    ];
    const bytes = await this.#dispatch(
      BLEND,
      mode,
      channels,
      stride,
      span,
      stride,
      topBuffer,
      baseBuffer,
      planes,
    );
    baseBytes.set(bytes);
    return base;
  }

  /** The package's merge on the GPU: the same arguments and bytes. Resolves to out. */
  async merge(top, base, options) {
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
    const span = spanOf(count, stride, channels);
    // Whole pixels where the arrays hold them, for planes within the pixels.
    const topBuffer = this.#input(
      "top",
      topBytes,
      0,
      Math.max(span, Math.min(topBytes.length, count * stride)),
    );
    const baseBuffer = this.#input(
      "base",
      baseBytes,
      0,
      Math.max(span, Math.min(baseBytes.length, count * stride)),
    );
    const runs = [
      [PLANE_IN_TOP, { bytes: topBytes, stride }],
      [PLANE_IN_BASE, { bytes: baseBytes, stride }],
    ];
    const planes = [
      { kind: PLANE_CONSTANT },
      this.#plane(1, topAlpha, runs, count),
      this.#plane(2, baseAlpha, runs, count),
    ];
    const packed = count * (channels + 1);
    const bytes = await this.#dispatch(
      MERGE,
      mode,
      channels,
      channels + 1,
      packed,
      stride,
      topBuffer,
      baseBuffer,
      planes,
    );
    outBytes.set(bytes);
    return out;
  }

  // An image call's result: in `out` where the call gives one, else a new Uint8ClampedArray.
  #finish(bytes, { outBytes, out }) {
    if (outBytes === undefined) return new Uint8ClampedArray(bytes.buffer, 0, bytes.length);
    outBytes.set(bytes);
    return out;
  }

  /**
   * TOP blended into BASE by lightblend-host's rules, both RGBA rows of one size: the layer
   * weight of TOP's alpha, the opacity and the mask, BASE's alpha passed through. Resolves to
   * `out` or a new Uint8ClampedArray.
   */
  async blendImages(top, base, options) {
    const call = imageArguments(
      CALLS.blendImages,
      IMAGE_FORMS.webgpu,
      this.modes(),
      top,
      base,
      options,
    );
    const count = call.width * call.height;
    const mask = call.sizes[2] && options.mask;
    this.#layerWeights(call.opacity);
    const planes = [
      mask
        ? {
            kind: PLANE_BUFFER,
            stride: call.sizes[2].bytesPerPixel,
            buffer: this.#input("plane0", mask.data, 0, mask.data.length),
          }
        : { kind: PLANE_CONSTANT, value: 255 },
      { kind: PLANE_IN_TOP, value: 3 },
      { kind: PLANE_CONSTANT },
    ];
    const bytes = await this.#dispatch(
      BLEND_LAYER,
      call.mode,
      3,
      4,
      4 * count,
      4,
      this.#input("top", top.data, 0, 4 * count),
      this.#input("base", base.data, 0, 4 * count),
      planes,
    );
    return this.#finish(bytes, call);
  }

  /**
   * TOP merged over BASE by both alphas, both RGBA rows. Resolves to `out` or a new
   * Uint8ClampedArray.
   */
  async mergeImages(top, base, options) {
    const call = imageArguments(
      CALLS.mergeImages,
      IMAGE_FORMS.webgpu,
      this.modes(),
      top,
      base,
      options,
    );
    const count = call.width * call.height;
    const planes = [
      { kind: PLANE_CONSTANT },
      { kind: PLANE_IN_TOP, value: 3 },
      { kind: PLANE_IN_BASE, value: 3 },
    ];
    const bytes = await this.#dispatch(
      MERGE,
      call.mode,
      3,
      4,
      4 * count,
      4,
      this.#input("top", top.data, 0, 4 * count),
      this.#input("base", base.data, 0, 4 * count),
      planes,
    );
    return this.#finish(bytes, call);
  }
}

/**
 * A WebGPU compositor on `device`, or on a device of the first adapter the browser gives.
 * Rejects where WebGPU gives no adapter.
 */
export async function createGpuCompositor({ device } = {}) {
  if (!device) {
    const adapter = await navigator.gpu?.requestAdapter();
    if (!adapter) throw new Error("lightblend: WebGPU gives no adapter here");
    device = await adapter.requestDevice({
      requiredLimits: {
        maxStorageBufferBindingSize: adapter.limits.maxStorageBufferBindingSize,
        maxBufferSize: adapter.limits.maxBufferSize,
      },
    });
  }
  const [library, tables] = await Promise.all([load(), LibraryTables.create()]);
  return new GpuCompositor(device, library, tables);
}
