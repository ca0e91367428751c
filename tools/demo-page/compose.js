// The page's "composite your own images" part: decodes the user's PNGs itself (a canvas would
// hand back premultiplied pixels, which loses colour wherever alpha is below 255), composites
// them with the npm package by lightblend-host's rules, so that the bytes equal the tool's, and
// encodes the result as a PNG of the same layout the tool writes.
import { decode, encode } from "fast-png";
import { blend, merge, modes } from "lightblend";

// An image as the tool holds it: 1 or 3 channels, an alpha byte after them or none.
// { width, height, channels, alpha, pixels }

const GREY_SCALE = { 1: 255, 2: 85, 4: 17, 8: 1 };

// One sample of a packed row at a depth below 8 bits.
function packedSample(row, index, depth) {
  const bit = index * depth;
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
}

// The decoded file as 8-bit samples of its own channels: a 16-bit sample keeps its high byte,
// a lower depth is scaled to 0..255 (palette indices stay indices).
function eightBitSamples(png, indexed) {
  const { width, height, depth, channels, data } = png;
  const samples = new Uint8Array(width * height * channels);
  if (depth === 8) {
    samples.set(data.subarray(0, samples.length));
  } else if (depth === 16) {
    for (let i = 0; i < samples.length; ++i) samples[i] = data[i] >> 8;
  } else {
    const rowBytes = Math.ceil((width * channels * depth) / 8);
    const scale = indexed ? 1 : GREY_SCALE[depth];
    for (let y = 0; y < height; ++y) {
      const row = data.subarray(y * rowBytes, (y + 1) * rowBytes);
      for (let i = 0; i < width * channels; ++i) {
        samples[y * width * channels + i] = packedSample(row, i, depth) * scale;
      }
    }
  }
  return samples;
}

// A PNG file's bytes as an image: palettes and transparency chunks expanded, as the tool does.
export function decodeImage(bytes) {
  const png = decode(bytes, { checkCrc: true });
  const { width, height } = png;
  const pixels = width * height;
  if (png.palette) {
    const samples = eightBitSamples(png, true);
    const alpha = png.palette.some((entry) => entry.length === 4);
    const stride = alpha ? 4 : 3;
    const out = new Uint8Array(pixels * stride);
    for (let i = 0; i < pixels; ++i) {
      const entry = png.palette[samples[i]] ?? [0, 0, 0, 255];
      for (let c = 0; c < stride; ++c) out[i * stride + c] = entry[c] ?? 255;
    }
    return { width, height, channels: 3, alpha, pixels: out };
  }
  const samples = eightBitSamples(png, false);
  const channels = png.channels >= 3 ? 3 : 1;
  const alpha = png.channels === 2 || png.channels === 4;
  if (alpha || !png.transparency?.length)
    return { width, height, channels, alpha, pixels: samples };
  // A transparency chunk names one colour, at the file's own depth, that is transparent.
  const key = [...png.transparency];
  const perSample = png.depth < 8 ? null : png.data;
  const stride = channels + 1;
  const out = new Uint8Array(pixels * stride);
  for (let i = 0; i < pixels; ++i) {
    let transparent = true;
    for (let c = 0; c < channels; ++c) {
      const value = perSample
        ? perSample[i * channels + c]
        : samples[i * channels + c] / GREY_SCALE[png.depth];
      transparent &&= value === key[c];
      out[i * stride + c] = samples[i * channels + c];
    }
    out[i * stride + channels] = transparent ? 0 : 255;
  }
  return { width, height, channels, alpha: true, pixels: out };
}

// The image's pixels with `channels` channels and, if `withAlpha`, an alpha byte after them
// (255 where the image has none); grey becomes colour by repeating it.
function layout(image, channels, withAlpha) {
  const from = image.channels + (image.alpha ? 1 : 0);
  const stride = channels + (withAlpha ? 1 : 0);
  const count = image.width * image.height;
  const out = new Uint8Array(count * stride);
  for (let i = 0; i < count; ++i) {
    const source = i * from;
    for (let c = 0; c < channels; ++c)
      out[i * stride + c] = image.pixels[source + (image.channels === 3 ? c : 0)];
    if (withAlpha)
      out[i * stride + channels] = image.alpha ? image.pixels[source + image.channels] : 255;
  }
  return out;
}

function commonChannels(top, base) {
  return top.channels === 3 || base.channels === 3 ? 3 : 1;
}

// A layer's weight at a pixel: its alpha, the opacity and the mask byte as fractions of 255,
// multiplied and rounded to the nearest byte.
export function layerWeight(alpha, opacity, mask) {
  return Math.floor((alpha * opacity * mask + 32512) / 65025);
}

// TOP blended into BASE: colour if either is, BASE's alpha passed through.
export function blendImages(top, base, { mode, opacity, mask }) {
  const channels = commonChannels(top, base);
  const interleaved = top.alpha || base.alpha;
  const stride = channels + (interleaved ? 1 : 0);
  const topPixels = layout(top, channels, interleaved);
  const result = layout(base, channels, interleaved);
  const options = { mode, channels, pixelStride: stride };
  if (top.alpha || mask) {
    const count = top.width * top.height;
    const weights = new Uint8Array(count);
    for (let i = 0; i < count; ++i) {
      const alpha = top.alpha ? topPixels[i * stride + channels] : 255;
      weights[i] = layerWeight(alpha, opacity, mask ? mask.pixels[i] : 255);
    }
    options.mask = weights;
  } else {
    options.opacity = opacity;
  }
  blend(result, topPixels, options);
  const image = {
    width: base.width,
    height: base.height,
    channels,
    alpha: base.alpha,
    pixels: result,
  };
  return base.alpha || !interleaved
    ? image
    : { ...image, pixels: layout({ ...image, alpha: true }, channels, false) };
}

// TOP over BASE by both images' alpha: the union alpha after the channels.
export function mergeImages(top, base, { mode }) {
  const channels = commonChannels(top, base);
  const topPixels = layout(top, channels, true);
  const result = layout(base, channels, true);
  merge(topPixels, result, { mode, channels, pixelStride: channels + 1, out: result });
  return { width: base.width, height: base.height, channels, alpha: true, pixels: result };
}

// Plain "normal" compositing of TOP over BASE, weighted by the same layer weight: the reference
// a user compares a mode with. For the eye only, so in plain floating point.
export function normalImages(top, base, { opacity, mask }) {
  const channels = commonChannels(top, base);
  const topPixels = layout(top, channels, true);
  const basePixels = layout(base, channels, true);
  const count = top.width * top.height;
  const out = new Uint8Array(count * (channels + 1));
  for (let i = 0; i < count; ++i) {
    const at = i * (channels + 1);
    const t = layerWeight(topPixels[at + channels], opacity, mask ? mask.pixels[i] : 255) / 255;
    const b = (basePixels[at + channels] / 255) * (1 - t);
    const a = t + b;
    for (let c = 0; c < channels; ++c) {
      out[at + c] = a === 0 ? 0 : Math.round((topPixels[at + c] * t + basePixels[at + c] * b) / a);
    }
    out[at + channels] = Math.round(a * 255);
  }
  return { width: top.width, height: top.height, channels, alpha: true, pixels: out };
}

export function encodeImage(image) {
  return encode({
    width: image.width,
    height: image.height,
    data: image.pixels,
    depth: 8,
    channels: image.channels + (image.alpha ? 1 : 0),
  });
}

// The image as straight RGBA for a canvas.
function toImageData(image) {
  const rgba = layout(image, 3, true);
  return new ImageData(new Uint8ClampedArray(rgba.buffer), image.width, image.height);
}

function show(canvas, image) {
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext("2d").putImageData(toImageData(image), 0, 0);
  canvas.classList.remove("empty");
}

// Back to the grey placeholder of a canvas that shows nothing.
function clear(canvas) {
  canvas.width = 300;
  canvas.height = 200;
  canvas.classList.add("empty");
}

function sizeText(image) {
  return `${image.width}×${image.height}`;
}

// The page's state and its one update: whenever an input changes, everything is recomputed.
function startPage(root) {
  const field = (name) => root.querySelector(`[data-field="${name}"]`);
  const images = { top: null, base: null, mask: null };
  const names = { top: "", base: "", mask: "" };
  const status = field("status");
  const modeSelect = field("mode");
  const opacity = field("opacity");
  const opacityText = field("opacity-value");
  const save = field("save");
  let result = null;
  let pending = Promise.resolve();

  for (const mode of modes()) {
    const option = document.createElement("option");
    option.value = mode.key;
    option.textContent = `${mode.name} ${mode.displayName}`;
    modeSelect.append(option);
  }

  const operation = () => root.querySelector('input[name="operation"]:checked').value;

  function fail(message) {
    status.textContent = message;
    status.classList.add("error");
  }

  function update() {
    status.classList.remove("error");
    result = null;
    save.disabled = true;
    const isMerge = operation() === "merge";
    opacity.disabled = isMerge;
    opacityText.textContent = isMerge ? "not used by merge" : opacity.value;
    const { top, base, mask } = images;
    if (!top || !base) {
      clear(field("result"));
      clear(field("normal"));
      status.textContent = "Pick or drop a TOP and a BASE image (PNG) to see the result.";
      return;
    }
    for (const [name, image] of [
      ["base", base],
      ["mask", mask],
    ]) {
      if (image && (image.width !== top.width || image.height !== top.height)) {
        clear(field("result"));
        clear(field("normal"));
        return fail(
          `${names[name]} is ${sizeText(image)} pixels, but ${names.top} is ${sizeText(top)}`,
        );
      }
    }
    const mode = modes().find((m) => m.key === modeSelect.value);
    const settings = {
      mode: mode.index,
      opacity: Number(opacity.value),
      mask: isMerge ? null : mask,
    };
    result = isMerge ? mergeImages(top, base, settings) : blendImages(top, base, settings);
    show(field("result"), result);
    show(field("normal"), normalImages(top, base, settings));
    const inputs = `${names.top} over ${names.base}`;
    field("result-caption").textContent = isMerge
      ? `merge ${mode.name}: ${inputs}, by their alpha`
      : `blend ${mode.name}, opacity ${settings.opacity}${mask ? `, mask ${names.mask}` : ""}: ${inputs}`;
    field("normal-caption").textContent =
      `normal, opacity ${isMerge ? 255 : settings.opacity}${settings.mask ? ", masked" : ""}: ${inputs}`;
    status.textContent = `${sizeText(result)} pixels, ${result.channels === 3 ? "colour" : "grey"}${result.alpha ? " with alpha" : ""}.`;
    save.disabled = false;
  }

  async function readInput(name, file) {
    names[name] = file.name;
    images[name] = null;
    try {
      const image = decodeImage(new Uint8Array(await file.arrayBuffer()));
      if (name === "mask" && (image.channels !== 1 || image.alpha)) {
        throw new Error("a mask must be grey without alpha");
      }
      images[name] = image;
      show(field(`${name}-preview`), image);
      update();
    } catch (error) {
      clear(field(`${name}-preview`));
      update();
      fail(`${file.name}: ${error.message}`);
    }
  }

  // Keeps the page's work in order: each change waits for the one before it.
  function queue(work) {
    pending = pending.then(work);
    return pending;
  }

  for (const name of Object.keys(images)) {
    const input = field(`${name}-file`);
    input.addEventListener("change", () => {
      if (input.files.length) queue(() => readInput(name, input.files[0]));
    });
    const zone = field(`${name}-drop`);
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("over");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("over"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("over");
      const file = event.dataTransfer.files[0];
      if (!file) return;
      // The input then names the file it holds, as if it had been picked.
      input.files = event.dataTransfer.files;
      queue(() => readInput(name, file));
    });
  }
  field("mask-clear").addEventListener("click", () => {
    images.mask = null;
    field("mask-file").value = "";
    clear(field("mask-preview"));
    update();
  });
  for (const control of root.querySelectorAll(
    "[data-field=mode], [data-field=opacity], input[name=operation]",
  )) {
    control.addEventListener("input", update);
  }
  save.addEventListener("click", () => {
    if (!result) return;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([encodeImage(result)], { type: "image/png" }));
    link.download = `${operation()}-${modeSelect.value}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });
  update();

  // For the page's test: wait for the inputs read so far, then the result's bytes.
  window.lightblendCompose = {
    settled: () => pending,
    result: () => result && { ...result, pixels: base64(result.pixels) },
    savedPng: () => result && base64(encodeImage(result)),
  };
}

function base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

const root = document.getElementById("compose");
if (root) startPage(root);
