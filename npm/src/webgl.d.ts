import type {
  BlendOptions,
  Bytes,
  ImageDataLike,
  MergeOptions,
  Mode,
  ModeInfo,
} from "./lightblend.js";

/** An RGBA8UI texture of the compositor's context, as texture() makes it. */
export interface ImageTexture {
  readonly texture: WebGLTexture;
  readonly width: number;
  readonly height: number;
  /** Deletes the texture. */
  delete(): void;
}

/** RGBA rows (4 bytes a pixel, straight alpha), or one byte a pixel for a mask. */
export interface PixelRows {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8Array | Uint8ClampedArray;
}

/**
 * An image the image calls take: RGBA rows (ImageData or PixelRows), a texture from texture(),
 * or anything WebGL loads as a texture (a canvas, ImageBitmap, image element, video frame),
 * whose pixels are exact only where their alpha is 255, since the browser stores them
 * premultiplied.
 */
export type ImageSource = ImageDataLike | PixelRows | ImageTexture | TexImageSource;

/** Where an image call's result goes. */
export type ImageOutput = "pixels" | "canvas" | "texture";

export interface ImageOptions {
  mode: Mode;
  /**
   * "pixels" (the default) returns the RGBA bytes, in `out` or a new Uint8ClampedArray;
   * "canvas" draws them on the compositor's canvas (sized to the image) and returns nothing;
   * "texture" returns them as a new RGBA8UI texture.
   */
  output?: ImageOutput;
  /** For "pixels": where the bytes go, 4 a pixel. */
  out?: Uint8Array | Uint8ClampedArray | ImageDataLike;
}

export interface BlendImageOptions extends ImageOptions {
  /** 0 to 255, default 255. */
  opacity?: number;
  /** A grey mask of the images' size: one byte a pixel, or the first channel of RGBA. */
  mask?: ImageSource;
}

export interface Compositor {
  /** The canvas whose context the compositor uses. */
  readonly canvas: HTMLCanvasElement | OffscreenCanvas;
  readonly maxTextureSize: number;
  /** Bytes of the table of merge's doubles (3 MiB), and ms taken to build every table. */
  readonly tableBytes: number;
  readonly tableMilliseconds: number;
  modes(): readonly ModeInfo[];
  modeIndex(mode: Mode): number;

  /** The package's blend on the GPU: the same arguments, layouts and bytes. Returns base. */
  blend<T extends Bytes>(base: T, top: Bytes, options: BlendOptions): T;
  /** The package's merge on the GPU: the same arguments, layouts and bytes. Returns out. */
  merge<T extends Bytes>(top: Bytes, base: Bytes, options: MergeOptions & { out: T }): T;
  merge(top: Bytes, base: Uint8Array, options: MergeOptions): Uint8Array;
  merge(top: Bytes, base: Uint8ClampedArray, options: MergeOptions): Uint8ClampedArray;
  merge<T extends ImageDataLike>(top: Bytes, base: T, options: MergeOptions): T;

  /** An image loaded once as a texture, for any number of image calls. */
  texture(source: ImageDataLike | PixelRows | TexImageSource): ImageTexture;
  /**
   * TOP blended into BASE as lightblend-host blends them: each pixel weighted by the layer weight
   * of TOP's alpha, the opacity and the mask, BASE's alpha passed through.
   */
  blendImages(
    top: ImageSource,
    base: ImageSource,
    options: BlendImageOptions & { output: "canvas" },
  ): undefined;
  blendImages(
    top: ImageSource,
    base: ImageSource,
    options: BlendImageOptions & { output: "texture" },
  ): ImageTexture;
  blendImages(top: ImageSource, base: ImageSource, options: BlendImageOptions): Uint8ClampedArray;
  /** TOP merged over BASE by both alphas, as lightblend-host merges them; the union alpha. */
  mergeImages(
    top: ImageSource,
    base: ImageSource,
    options: ImageOptions & { output: "canvas" },
  ): undefined;
  mergeImages(
    top: ImageSource,
    base: ImageSource,
    options: ImageOptions & { output: "texture" },
  ): ImageTexture;
  mergeImages(top: ImageSource, base: ImageSource, options: ImageOptions): Uint8ClampedArray;
  /** The last image call's RGBA bytes (after output "canvas" or "texture" too). */
  readPixels<T extends Uint8Array | Uint8ClampedArray | ImageDataLike>(out?: T): T;
}

/** Whether this browser gives WebGL2 contexts. */
export function webgl2Supported(): boolean;
/**
 * A compositor for a canvas (whose WebGL2 context it takes, with straight alpha), a WebGL2
 * context, or a canvas of its own. Builds its tables once; rejects where WebGL2 is not available.
 */
export function createCompositor(
  target?: HTMLCanvasElement | OffscreenCanvas | WebGL2RenderingContext,
): Promise<Compositor>;
