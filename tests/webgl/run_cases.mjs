// The run calls the WebGL form takes as the package takes them, as cases of the WebAssembly tests
// (wasm/test/cases.mjs: a buffer and calls whose pointers are offsets into it), so that the
// native program there answers them: those sets of the WebAssembly tests that the package's
// arguments can express, and random runs of every layout, in place and overlapping.
import {allCases, BLEND, CALL_INTS, MERGE, randomBytes} from '../../wasm/test/cases.mjs';

// Of the WebAssembly tests' sets: every (ta, ba) pair in every merge layout, with halves, and
// every (t, b) in every blend layout in one run (the others cut runs short, which is the same on
// the GPU and costs a draw a run). Its random runs have negative strides, and the sets after
// these are the exhaustive blend, which tests/webgl runs in its own form.
function* sharedCases() {
  for (const kase of allCases()) {
    if (kase.name.startsWith('every (m, t, b)')) return;
    const oneRun = /^every \(t, b\), (\d)\/\d, mode \d, runs of (\d+)$/.exec(kase.name);
    if (kase.name.startsWith('every (ta, ba)') ||
        (oneRun && Number(oneRun[2]) === Math.ceil(65536 / Number(oneRun[1])))) {
      yield kase;
    }
  }
}

// Random calls on one buffer: channels 1 or 3, pixel strides up to 3 past the channels, masks
// and alphas constant, in planes of their own at strides 1 and 3, or bytes of the pixels; merge
// out on its own, in place or over the top; and overlaps the DLL's order decides.
function* randomRuns() {
  const random = randomBytes(3030);
  const counts = [1, 2, 3, 15, 16, 17, 61, 100, 257, 1000, 4097];
  for (let c = 0; c < 24; ++c) {
    const size = 65536;
    const buffer = random.fill(new Uint8Array(size));
    const ints = [];
    const fits = (...ends) => ends.every((end) => end <= size);
    while (ints.length < 12 * CALL_INTS) {
      const channels = random.below(2) ? 3 : 1;
      const stride = channels + random.below(4);
      const count = counts[random.below(counts.length)];
      const mode = random.below(3);
      const span = count * stride + 8;
      const at = () => random.below(size - span);
      const planeStride = () => [0, 1, 3, stride][random.below(4)];
      // A plane of its own, or a byte of `run`'s pixels after their channels (where there is one).
      const plane = (run, s) =>
          (s === stride && stride > channels && random.below(2) ?
               run + channels + random.below(stride - channels) :
               at());
      if (random.below(2)) {
        const base = at();
        const top = [base, at(), at(), base + 1 + random.below(stride)][random.below(4)];
        const maskStride = planeStride();
        const mask = random.below(3) ? plane(top, maskStride) : plane(base, maskStride);
        if (fits(base + span, top + span, mask + count * Math.max(1, maskStride))) {
          ints.push(BLEND, base, top, mask, stride, maskStride, channels, count, mode, 0, 0, 0);
        }
      } else {
        const base = at();
        const inPlace = stride === channels + 1 && random.below(2);
        const top = at();
        const out = inPlace ? [base, top][random.below(2)] :
                              [at(), base + random.below(3)][random.below(2)];
        const taStride = planeStride(), baStride = planeStride();
        const ta = plane(top, taStride);
        const ba = plane(base, baStride);
        if (fits(
                base + span, top + span, out + count * (channels + 1),
                ta + count * Math.max(1, taStride), ba + count * Math.max(1, baStride))) {
          ints.push(
              MERGE, out, top, base, ta, ba, stride, taStride, baStride, channels, count, mode);
        }
      }
    }
    yield {name: `random runs ${c}`, buffer, calls: Int32Array.from(ints)};
  }
}

export function* runCases() {
  yield* randomRuns();
  yield* sharedCases();
}

// A case's calls through an object with the package's blend and merge (which may return
// promises), on views of a copy of its buffer (the sets share one buffer between cases), which
// it resolves to.
export async function runThrough(compositing, kase) {
  const {calls: c} = kase;
  const buffer = kase.buffer.slice();
  const at = (offset) => buffer.subarray(offset);
  for (let i = 0; i < c.length; i += CALL_INTS) {
    if (c[i] === BLEND) {
      await compositing.blend(at(c[i + 1]), at(c[i + 2]), {
        mask: at(c[i + 3]),
        pixelStride: c[i + 4],
        maskStride: c[i + 5],
        channels: c[i + 6],
        count: c[i + 7],
        mode: c[i + 8],
      });
    } else {
      await compositing.merge(at(c[i + 2]), at(c[i + 3]), {
        out: at(c[i + 1]),
        topAlpha: at(c[i + 4]),
        baseAlpha: at(c[i + 5]),
        pixelStride: c[i + 6],
        topAlphaStride: c[i + 7],
        baseAlphaStride: c[i + 8],
        channels: c[i + 9],
        count: c[i + 10],
        mode: c[i + 11],
      });
    }
  }
  return buffer;
}
