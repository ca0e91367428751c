// The cases both engines run and the native library answers: each a buffer of bytes and a list
// of calls whose pointers are offsets into it. The result of a case is the whole buffer after its
// calls, so a byte written where it should not be counts as much as a wrong pixel. The cases are
// made from fixed seeds, so Node, the browser and the native program all see the same bytes.

export const BLEND = 0;
export const MERGE = 1;
// A call: its kind, then blend's 8 or merge's 11 arguments, padded to 11.
export const CALL_INTS = 12;
export const MODES = [0, 1, 2];

// xorshift32: the same stream wherever it runs.
export function randomBytes(seed) {
  let state = seed >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
  next.below = (n) => next() % n;
  next.fill = (bytes) => {
    for (let i = 0; i < bytes.length; ++i) bytes[i] = next() & 0xff;
    return bytes;
  };
  return next;
}

class Calls {
  constructor() {
    this.ints = [];
  }
  blend(base, top, mask, pixelStride, maskStride, channels, count, mode) {
    this.ints.push(BLEND, base, top, mask, pixelStride, maskStride, channels, count, mode, 0, 0, 0);
  }
  merge(out, top, base, ta, ba, pixelStride, taStride, baStride, channels, count, mode) {
    this.ints.push(MERGE, out, top, base, ta, ba, pixelStride, taStride, baStride, channels, count,
                   mode);
  }
  get array() {
    return Int32Array.from(this.ints);
  }
}

// A blend over `count` pixels cut into calls of `run` pixels.
function blendInRuns(calls, base, top, mask, pixelStride, maskStride, channels, count, mode, run) {
  for (let first = 0; first < count; first += run) {
    const n = Math.min(run, count - first);
    calls.blend(base + first * pixelStride, top + first * pixelStride, mask + first * maskStride,
                pixelStride, maskStride, channels, n, mode);
  }
}

// Every (top, base) of a channel through each blend format: one long run, runs of a few blocks
// whose last is cut short, and runs so short that they take the integer forms.
function* everyTopAndBase() {
  for (const [channels, stride] of [[1, 1], [1, 2], [3, 3], [3, 4]]) {
    const count = Math.ceil(65536 / channels);
    const bytes = count * stride;
    const shortRun = Math.floor(4 / channels);
    for (const mode of MODES) {
      for (const run of [count, 61, shortRun]) {
        const buffer = new Uint8Array(2 * bytes + count);
        const random = randomBytes(17 + stride);
        random.fill(buffer);  // the spare bytes, which must come back unchanged
        for (let i = 0; i < 65536; ++i) {
          const at = Math.floor(i / channels) * stride + (i % channels);
          buffer[bytes + at] = i & 0xff;  // top
          buffer[at] = i >> 8;            // base
        }
        const calls = new Calls();
        // Full opacity in the long run shows the kernel alone; the others mix with random masks.
        blendInRuns(calls, 0, bytes, 2 * bytes, stride, run === count ? 0 : 1, channels, count,
                    mode, run);
        if (run === count) buffer[2 * bytes] = 255;
        yield {name: `every (t, b), ${channels}/${stride}, mode ${mode}, runs of ${run}`, buffer,
               calls: calls.array};
      }
    }
  }
}

// Every (mask, top, base) of a grey pixel, in one run a mask value long and in short runs.
function* everyGreyInput() {
  const n = 1 << 24;
  for (const mode of MODES) {
    for (const run of [65536, 61]) {
      const buffer = new Uint8Array(3 * n);
      for (let i = 0; i < n; ++i) {
        buffer[i] = (i >> 8) & 0xff;   // base
        buffer[n + i] = i & 0xff;      // top
        buffer[2 * n + i] = i >>> 16;  // mask
      }
      const calls = new Calls();
      blendInRuns(calls, 0, n, 2 * n, 1, 1, 1, n, mode, run);
      yield {name: `every (m, t, b), mode ${mode}, runs of ${run}`, buffer, calls: calls.array};
    }
  }
}

// For a top alpha of 1 or more, the exact mix of kernel value k, top t and base b is num / den;
// where the top is 128 every mode's kernel value is the base, and the mix is a half for the bases
// that make 2 * num an odd multiple of den. Listed for every (top alpha, base alpha) pair.
function halfwayBases() {
  const all = Array.from({length: 65536}, () => []);
  for (let ta = 1; ta < 256; ++ta) {
    for (let ba = 0; ba < 256; ++ba) {
      const den = 255 * (ta + ba) - ta * ba;
      for (let b = 0; b < 256; ++b) {
        const num = ta * ba * b + ta * (255 - ba) * 128 + (255 - ta) * ba * b;
        if ((2 * num) % (2 * den) === den) all[(ba << 8) | ta].push(b);
      }
    }
  }
  return all;
}

// How the runs and planes of a merge lie: alphas in planes of their own or each the byte after a
// pixel's channels; the output a run of its own or the base run itself.
const MERGE_SHAPES = [
  {channels: 1, stride: 1}, {channels: 1, stride: 2}, {channels: 1, stride: 2, interleaved: true},
  {channels: 1, stride: 2, interleaved: true, inPlace: true}, {channels: 3, stride: 3},
  {channels: 3, stride: 4}, {channels: 3, stride: 4, interleaved: true},
  {channels: 3, stride: 4, interleaved: true, inPlace: true}, {channels: 3, stride: 5},
];

// Every (top alpha, base alpha) pair, a stretch of pixels each, with random channels and, where
// the pair has them, channels whose exact mix is a half.
function* everyAlphaPair() {
  const perPair = 4;
  const count = 65536 * perPair;
  const halves = halfwayBases();
  for (const shape of MERGE_SHAPES) {
    const {channels, stride, interleaved, inPlace} = shape;
    const packed = channels + 1;
    const runBytes = count * stride;
    const top = 0, base = runBytes, planes = 2 * runBytes;
    const out = interleaved ? planes : planes + 2 * count;
    const length = out + (inPlace ? 0 : count * packed);
    const buffer = randomBytes(5 + stride).fill(new Uint8Array(length));
    const ta = interleaved ? top + channels : planes;
    const ba = interleaved ? base + channels : planes + count;
    const planeStride = interleaved ? stride : 1;
    for (let pair = 0; pair < 65536; ++pair) {
      const list = halves[pair];
      for (let j = 0; j < perPair; ++j) {
        const i = pair * perPair + j;
        buffer[ta + i * planeStride] = pair & 0xff;
        buffer[ba + i * planeStride] = pair >> 8;
        for (let c = 0; list.length && j % 2 === 0 && c < channels; ++c) {
          buffer[top + i * stride + c] = 128;
          buffer[base + i * stride + c] = list[(j / 2 + 5 * c) % list.length];
        }
      }
    }
    const label = `${channels}/${stride}${interleaved ? ' interleaved' : ''}` +
                  `${inPlace ? ' in place' : ''}`;
    for (const mode of MODES) {
      const calls = new Calls();
      calls.merge(inPlace ? base : out, top, base, ta, ba, stride, planeStride, planeStride,
                  channels, count, mode);
      yield {name: `every (ta, ba), ${label}, mode ${mode}`, buffer, calls: calls.array};
    }
  }
}

// The lowest and the highest byte `count` items of `width` bytes, `stride` apart, touch.
function reach(start, stride, count, width) {
  const last = start + (count - 1) * stride;
  return [Math.min(start, last), Math.max(start, last) + width - 1];
}

// Random runs: every channel count, pixel strides with spare bytes, masks and alphas at any
// stride (0, negative, the pixel stride between a run's pixels), in place and overlapping runs,
// and lengths around the block sizes. Each case's calls stay within its buffer.
function* randomRuns() {
  const random = randomBytes(2024);
  const counts = [1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257];
  for (let c = 0; c < 40; ++c) {
    const size = 8192;
    const buffer = random.fill(new Uint8Array(size));
    const calls = new Calls();
    const fits = (...ranges) => ranges.every(([lo, hi]) => lo >= 0 && hi < size);
    while (calls.ints.length < 30 * CALL_INTS) {
      const channels = random.below(2) ? 3 : 1;
      const stride = channels + random.below(3);
      const count = counts[random.below(counts.length)];
      const mode = random.below(3);
      const span = count * stride;
      const at = () => random.below(size - span);
      const planeStride = () => [0, 1, 1, stride, -1, 3][random.below(6)];
      const near = (p) => p + random.below(2 * stride + 1) - stride;
      // A plane between the pixels of `run`, or anywhere.
      const plane = (run, planeStrideValue) =>
        planeStrideValue === stride && stride > channels && random.below(2)
            ? run + channels + random.below(stride - channels)
            : random.below(size);
      if (random.below(2)) {
        const base = at();
        const top = [base, at(), near(base)][random.below(3)];
        const maskStride = planeStride();
        const mask = plane(base, maskStride);
        if (fits(reach(base, stride, count, channels), reach(top, stride, count, channels),
                 reach(mask, maskStride, count, 1))) {
          calls.blend(base, top, mask, stride, maskStride, channels, count, mode);
        }
      } else {
        const base = at();
        const inPlace = stride === channels + 1 && random.below(2);
        const out = inPlace ? base : [at(), near(base)][random.below(2)];
        const top = [base, at(), near(out)][random.below(3)];
        const taStride = planeStride(), baStride = planeStride();
        const ta = plane(top, taStride);
        const ba = inPlace && random.below(2) ? base + channels : plane(base, baStride);
        const baS = ba === base + channels && inPlace ? stride : baStride;
        if (fits(reach(out, channels + 1, count, channels + 1), reach(base, stride, count, channels),
                 reach(top, stride, count, channels), reach(ta, taStride, count, 1),
                 reach(ba, baS, count, 1))) {
          calls.merge(out, top, base, ta, ba, stride, taStride, baS, channels, count, mode);
        }
      }
    }
    yield {name: `random runs ${c}`, buffer, calls: calls.array};
  }
}

// All sets, smaller ones first so that a fault shows in a small case where it can.
export function* allCases() {
  yield* randomRuns();
  yield* everyTopAndBase();
  yield* everyAlphaPair();
  yield* everyGreyInput();
}

// FNV-1a over 32-bit words and the length: cheap, and different for any byte changed.
export function digest(bytes) {
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length >>> 2);
  let h = 0x811c9dc5;
  for (let i = 0; i < words.length; ++i) h = Math.imul(h ^ words[i], 0x01000193);
  for (let i = words.length * 4; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
  return (Math.imul(h ^ bytes.length, 0x01000193) >>> 0).toString(16);
}
