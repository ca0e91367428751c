/** A canvas's ImageData, or anything of its shape: RGBA rows in `data`. */
export interface ImageDataLike {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray;
}

/** Bytes the operations take: RGBA by default (colour at stride 4, alpha in the fourth byte). */
export type Bytes = Uint8Array | Uint8ClampedArray | ImageDataLike | ModuleBuffer;

/** A mode by index (0 to 2), key ("vLit") or English name in any case ("Pin Light", "pin-light"). */
export type Mode = number | string;

export interface ModeInfo {
  readonly index: number;
  /** The four-letter key: "vLit", "lLit" or "pLit". */
  readonly key: string;
  /** "Vivid Light", "Linear Light" or "Pin Light". */
  readonly name: string;
  /** The plug-in's Japanese name, decoded from its Shift-JIS bytes. */
  readonly displayName: string;
}

export interface RunOptions {
  mode: Mode;
  /** 1 (grey) or 3 (colour, the default). */
  channels?: 1 | 3;
  /** Bytes from one pixel to the next; default 4. */
  pixelStride?: number;
  /** Pixels in the run; default as many whole pixels as base holds. */
  count?: number;
}

export interface BlendOptions extends RunOptions {
  /** One weight byte a pixel, `maskStride` apart (default 1; 0 uses the first for all). */
  mask?: Bytes;
  maskStride?: number;
  /** One weight for the whole run, an integer from 0 to 255 (default 255); not with `mask`. */
  opacity?: number;
}

export interface MergeOptions extends RunOptions {
  /** An alpha plane, or one alpha for every pixel; default the byte after each top pixel's channels. */
  topAlpha?: Bytes | number;
  topAlphaStride?: number;
  /** Likewise for base. */
  baseAlpha?: Bytes | number;
  baseAlphaStride?: number;
  /** The packed output, channels + 1 bytes a pixel; may be base itself. Default a new array. */
  out?: Bytes;
}

/** Bytes in the module's memory. Take `bytes` afresh after a call that may grow memory. */
export interface ModuleBuffer {
  readonly length: number;
  readonly byteOffset: number;
  readonly bytes: Uint8Array;
  free(): void;
}

export interface Lightblend {
  /** The module in use. */
  readonly module: "simd128" | "scalar";
  /** The module's WebAssembly.Memory. */
  readonly memory: { readonly buffer: ArrayBuffer; grow(pages: number): number };
  modes(): readonly ModeInfo[];
  modeIndex(mode: Mode): number;
  /** Blends top into base in place, by the mask or opacity; returns base. */
  blend<T extends Bytes>(base: T, top: Bytes, options: BlendOptions): T;
  /** Composites top over base by their alpha planes into `out` or a new array; returns it. */
  merge<T extends Bytes>(top: Bytes, base: Bytes, options: MergeOptions & { out: T }): T;
  merge(top: Bytes, base: Uint8Array | ModuleBuffer, options: MergeOptions): Uint8Array;
  merge(top: Bytes, base: Uint8ClampedArray, options: MergeOptions): Uint8ClampedArray;
  /** A new ImageData (in browsers) of base's size when the run is all of it in colour. */
  merge<T extends ImageDataLike>(top: Bytes, base: T, options: MergeOptions): T;
  alloc(length: number): ModuleBuffer;
}

export interface LoadOptions {
  /** "auto" (the default) picks SIMD128 where the engine validates it. */
  module?: "auto" | "simd128" | "scalar";
}

/** Whether this engine validates the SIMD128 module. */
export function simd128Supported(): boolean;
/** A separate instance. */
export function load(options?: LoadOptions): Promise<Lightblend>;
/** A separate instance, compiled at once: for Node and workers, not a browser's main thread. */
export function loadSync(options?: LoadOptions): Lightblend;
/**
 * Loads the shared instance that the functions below use, once. An import has waited for it
 * already; after require("lightblend"), await it before the first call.
 */
export function ready(): Promise<void>;

/** The shared instance's module (after require("lightblend"), once ready() has resolved). */
export const module: "simd128" | "scalar";
export const modes: Lightblend["modes"];
export const blend: Lightblend["blend"];
export const merge: Lightblend["merge"];
export const alloc: Lightblend["alloc"];
