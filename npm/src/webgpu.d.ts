import type {
  BlendOptions,
  Bytes,
  ImageDataLike,
  MergeOptions,
  Mode,
  ModeInfo,
} from "./lightblend.js";
import type { PixelRows } from "./webgl.js";

/** Where an image call's RGBA bytes may go: an array or ImageData of the images' size. */
export type ImageBytes = Uint8Array | Uint8ClampedArray | ImageDataLike;

/** The image calls' options: as lightblend/webgl's, whose one output here is "pixels". */
export interface GpuImageOptions {
  mode: Mode;
  output?: "pixels";
  /** Where the bytes go, 4 a pixel; default a new Uint8ClampedArray. */
  out?: ImageBytes;
}

export interface GpuBlendImageOptions extends GpuImageOptions {
  /** 0 to 255, default 255. */
  opacity?: number;
  /** A grey mask of the images' size: one byte a pixel, or the first channel of RGBA. */
  mask?: ImageDataLike | PixelRows;
}

export interface GpuCompositor {
  /** Bytes of the table of merge's doubles (3 MiB), and ms taken to build every table. */
  readonly tableBytes: number;
  readonly tableMilliseconds: number;
  /** Run calls given to the WebAssembly build, whose arguments overlap as only it keeps exact. */
  readonly fallbacks: number;
  modes(): readonly ModeInfo[];
  modeIndex(mode: Mode): number;
  /** The package's blend on the GPU: the same arguments, layouts and bytes. Resolves to base. */
  blend<T extends Bytes>(base: T, top: Bytes, options: BlendOptions): Promise<T>;
  /** The package's merge on the GPU: the same arguments, layouts and bytes. Resolves to out. */
  merge<T extends Bytes>(top: Bytes, base: Bytes, options: MergeOptions & { out: T }): Promise<T>;
  merge(top: Bytes, base: Uint8Array, options: MergeOptions): Promise<Uint8Array>;
  merge(top: Bytes, base: Uint8ClampedArray, options: MergeOptions): Promise<Uint8ClampedArray>;
  merge<T extends ImageDataLike>(top: Bytes, base: T, options: MergeOptions): Promise<T>;
  /** lightblend-host's blend of two RGBA images (see lightblend/webgl's blendImages). */
  blendImages<T extends ImageBytes>(
    top: ImageDataLike | PixelRows,
    base: ImageDataLike | PixelRows,
    options: GpuBlendImageOptions & { out: T },
  ): Promise<T>;
  blendImages(
    top: ImageDataLike | PixelRows,
    base: ImageDataLike | PixelRows,
    options: GpuBlendImageOptions,
  ): Promise<Uint8ClampedArray>;
  /** lightblend-host's merge of two RGBA images. */
  mergeImages<T extends ImageBytes>(
    top: ImageDataLike | PixelRows,
    base: ImageDataLike | PixelRows,
    options: GpuImageOptions & { out: T },
  ): Promise<T>;
  mergeImages(
    top: ImageDataLike | PixelRows,
    base: ImageDataLike | PixelRows,
    options: GpuImageOptions,
  ): Promise<Uint8ClampedArray>;
}

/** A compositor on `device`, or on a device of the browser's first adapter; rejects without one. */
export function createGpuCompositor(options?: {
  /** A GPUDevice (typed as an object, so that these types need no WebGPU declarations). */
  device?: object;
}): Promise<GpuCompositor>;
