#!/usr/bin/python3
"""Times lightblend against a vectorised numpy implementation of the same exact formulas,
side by side in one run, and prints the ratios as a Markdown table.

    env -u OPENBLAS_CORETYPE taskset -c 8-11 build/python-venv/bin/python python/bench.py

The numpy implementation is first checked to give lightblend's bytes; each figure is the
minimum and the median of --repeat runs. The single-threaded figures run on the first processor
the process may use, the threaded ones on all of them.
"""

import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np

# The installed package, not the sources beside this script, which have no extension built.
if Path(sys.path[0]).resolve() == Path(__file__).resolve().parent:
    del sys.path[0]
import lightblend  # noqa: E402

MODES = ["Vivid Light", "Linear Light", "Pin Light"]


def kernel(mode, t, b):
    """The mode's kernel in integers, clamped; int32 arrays in and out."""
    if mode == 0:
        burn = 255 - ((255 - b) * 256) // np.maximum(2 * t, 1)
        dodge = (b * 256) // (511 - 2 * t)
        raw = np.where(t == 0, 0, np.where(t < 128, burn, dodge))
    elif mode == 1:
        raw = b + 2 * t - 256
    else:
        raw = np.where(t < 128, np.minimum(b, 2 * t), np.maximum(b, 2 * t - 256))
    return np.clip(raw, 0, 255)


def round_to_channel(x):
    with np.errstate(invalid="ignore"):  # 0 ÷ 0 where both alphas are 0, replaced below
        return np.floor(x + 0.5).astype(np.uint8)


def numpy_blend(base, top, mask, mode):
    """BASE's colour blended in place: round(m × k ÷ 255 + b × (1 − m ÷ 255)) in doubles."""
    t = top.astype(np.int32)
    b = base.astype(np.int32)
    k = kernel(mode, t, b).astype(np.float64)
    m = mask.astype(np.float64)[..., None]
    base[...] = round_to_channel(m * k / 255.0 + b * (1.0 - m / 255.0))


def numpy_merge(top, base, top_alpha, base_alpha, mode):
    """The (H, W, C + 1) merge, in the library's grouping of double operations."""
    t, b = top.astype(np.int32), base.astype(np.int32)
    k = kernel(mode, t, b).astype(np.float64)
    u = (top_alpha.astype(np.float64) / 255.0)[..., None]
    v = (base_alpha.astype(np.float64) / 255.0)[..., None]
    d = 1.0 - (1.0 - u) * (1.0 - v)
    with np.errstate(invalid="ignore", divide="ignore"):
        x = (((u * v) * k + (u * (1.0 - v)) * t) + ((1.0 - u) * v) * b) / d
    channels = round_to_channel(x)
    ta, ba = top_alpha.astype(np.int32), base_alpha.astype(np.int32)
    alpha = (((ba + ta) * 255 - ba * ta) // 255).astype(np.uint8)
    out = np.concatenate([channels, alpha[..., None]], axis=2)
    transparent = top_alpha == 0
    out[transparent] = np.concatenate([base, base_alpha[..., None]], axis=2)[transparent]
    return out


def timed(function, repeat, processors=None):
    if processors is not None:
        os.sched_setaffinity(0, processors)  # the calling thread, and the threads it starts
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def per_call(function, calls, repeat):
    """Seconds a call, min and median over REPEAT batches of CALLS calls."""
    def batch():
        for _ in range(calls):
            function()
    best, median = timed(batch, repeat)
    return best / calls, median / calls


def ctypes_blend(library, base, top, mask, mode):
    """The library through ctypes, a call per row, as a script without the module would."""
    u8 = ctypes.POINTER(ctypes.c_uint8)
    base_row, top_row, mask_row = (a.ctypes.data for a in (base, top, mask))
    for y in range(base.shape[0]):
        library.blend(ctypes.cast(base_row + y * base.strides[0], u8),
                      ctypes.cast(top_row + y * top.strides[0], u8),
                      ctypes.cast(mask_row + y * mask.strides[0], u8),
                      base.strides[1], 1, 3, base.shape[1], mode)


def check_identical(rng):
    """The numpy formulas give lightblend's bytes, on every (t, b) pair and random alphas."""
    values = np.arange(256, dtype=np.uint8)
    t, b = np.meshgrid(values, values)
    top = np.stack([t, b, t], axis=2)
    base = np.stack([b, t, 255 - b], axis=2)
    mask = rng.integers(0, 256, t.shape, dtype=np.uint8)
    for mode in range(3):
        ours, theirs = base.copy(), base.copy()
        lightblend.blend(ours, top, mode, mask=mask)
        numpy_blend(theirs, top, mask, mode)
        assert np.array_equal(ours, theirs), f"blend {MODES[mode]} differs"
        for top_alpha, base_alpha in [(t, b), (mask, 255 - mask)]:
            ours = lightblend.merge(top, base, mode, top_alpha=top_alpha, base_alpha=base_alpha)
            theirs = numpy_merge(top, base, top_alpha, base_alpha, mode)
            assert np.array_equal(ours, theirs), f"merge {MODES[mode]} differs"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=4, help="for the threaded column")
    parser.add_argument("--library", default="build/native/liblightblend.so",
                        help="for the ctypes route")
    arguments = parser.parse_args()
    rng = np.random.default_rng(19)
    check_identical(rng)

    shape = (arguments.height, arguments.width)
    image = rng.integers(0, 256, shape + (4,), dtype=np.uint8)
    layer = rng.integers(0, 256, shape + (4,), dtype=np.uint8)
    mask = rng.integers(0, 256, shape, dtype=np.uint8)
    repeat = arguments.repeat
    big_times = {}
    processors = os.sched_getaffinity(0)
    single = {min(processors)}
    print(f"{arguments.width}×{arguments.height} RGBA, random; ms min / median of {repeat};"
          f" the speed-up as the ratio of the minimums / of the medians;"
          f" {len(processors)} processors for the threads")
    print()
    print(f"| operation | mode | numpy | lightblend, 1 thread | speed-up |"
          f" lightblend, {arguments.threads} threads |")
    print("|---|---|---|---|---|---|")
    for operation in ("blend", "merge"):
        for mode in range(3):
            if operation == "blend":
                ours = image.copy()
                theirs = image[..., :3].copy()
                ours_run = lambda: lightblend.blend(ours[..., :3], layer[..., :3], mode,
                                                    mask=mask)
                threaded = lambda: lightblend.blend(ours[..., :3], layer[..., :3], mode,
                                                    mask=mask, threads=arguments.threads)
                theirs_run = lambda: numpy_blend(theirs, layer[..., :3], mask, mode)
                ours_run(), theirs_run()
                assert np.array_equal(ours[..., :3], theirs)
            else:
                ours_run = lambda: lightblend.merge(layer, image, mode)
                threaded = lambda: lightblend.merge(layer, image, mode,
                                                    threads=arguments.threads)
                theirs_run = lambda: numpy_merge(layer[..., :3], image[..., :3],
                                                 layer[..., 3], image[..., 3], mode)
                assert np.array_equal(ours_run(), theirs_run())
            numpy_time = timed(theirs_run, repeat, single)
            our_time = timed(ours_run, repeat, single)
            big_times[(operation, mode)] = our_time[0]
            threaded_time = timed(threaded, repeat, processors)
            print(f"| `{operation}` | {MODES[mode]} | {ms(numpy_time)} | {ms(our_time)} |"
                  f" {numpy_time[0] / our_time[0]:.0f}× / {numpy_time[1] / our_time[1]:.0f}× |"
                  f" {ms(threaded_time)} |")

    small = rng.integers(0, 256, (64, 64, 4), dtype=np.uint8)
    small_top = rng.integers(0, 256, (64, 64, 4), dtype=np.uint8)
    small_mask = rng.integers(0, 256, (64, 64), dtype=np.uint8)
    tiny, tiny_top = small[:1, :1, :3], small_top[:1, :1, :3]
    library = ctypes.CDLL(arguments.library)
    # The overhead of a call is its time less that of its pixels at the large image's rate.
    share = 64 * 64 / (arguments.width * arguments.height)
    calls = [
        ("`blend`, 64×64 RGBA colour view, mask array, Vivid Light", big_times["blend", 0],
         lambda: lightblend.blend(small[..., :3], small_top[..., :3], "vLit", mask=small_mask)),
        ("`merge`, 64×64 RGBA over RGBA, new output, Vivid Light", big_times["merge", 0],
         lambda: lightblend.merge(small_top, small, 0)),
        ("`blend`, 1×1 pixel", None, lambda: lightblend.blend(tiny, tiny_top, 0)),
        ("the same 64×64 `blend` through ctypes, a call a row", big_times["blend", 0],
         lambda: ctypes_blend(library, small, small_top, small_mask, 0)),
    ]
    os.sched_setaffinity(0, single)
    print()
    print("| call | µs a call, min / median | overhead, µs (min less the pixels) |")
    print("|---|---|---|")
    for name, big_time, call in calls:
        best, median = per_call(call, 2000, repeat)
        overhead = f"{(best - big_time * share) * 1e6:.2f}" if big_time else f"{best * 1e6:.2f}"
        print(f"| {name} | {best * 1e6:.2f} / {median * 1e6:.2f} | {overhead} |")


def ms(times):
    return f"{times[0] * 1e3:.1f} / {times[1] * 1e3:.1f}"


if __name__ == "__main__":
    main()
