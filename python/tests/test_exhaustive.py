"""Every (top, base) pair of a blend and every (top alpha, base alpha) pair of a merge, held to
the native library's bytes."""

import numpy as np
import pytest

import lightblend
from conftest import MODES

values = np.arange(256, dtype=np.uint8)
# Top across, base down: every pair once.
TOP, BASE = np.meshgrid(values, values)


def colour_pairs():
    """Each channel holds every (t, b) pair, the channels in a different order of pairs."""
    top = np.stack([TOP, BASE, 255 - TOP], axis=2)
    base = np.stack([BASE, TOP, TOP ^ 0x5A], axis=2)
    return top, base


def rgba_with(colour, alpha):
    pixels = np.empty(colour.shape[:2] + (4,), np.uint8)
    pixels[..., :3] = colour
    pixels[..., 3] = alpha
    return pixels


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("layout", ["grey", "colour stride 3", "colour stride 4"])
def test_blend_every_pair(native, rng, mode, layout):
    if layout == "grey":
        top, base = TOP.copy(), BASE.copy()
        expected_input = base[..., None], top[..., None]
    else:
        top, base = colour_pairs()
        expected_input = base, top
    mask = rng.integers(0, 256, TOP.shape, dtype=np.uint8)
    mask[:, ::3] = 255  # full strength gives the kernel itself
    expected = native.blend(*expected_input, mask, mode)

    if layout == "colour stride 4":
        alpha = rng.integers(0, 256, TOP.shape, dtype=np.uint8)
        top_rgba, base_rgba = rgba_with(top, 0), rgba_with(base, alpha)
        lightblend.blend(base_rgba[..., :3], top_rgba[..., :3], mode, mask=mask)
        np.testing.assert_array_equal(base_rgba[..., :3], expected)
        np.testing.assert_array_equal(base_rgba[..., 3], alpha)
    else:
        lightblend.blend(base, top, mode, mask=mask)
        np.testing.assert_array_equal(base.reshape(expected.shape), expected)


# Colours of the top and the base for the alpha pairs, among them the halfway cases: top 128 over
# base 0, whose kernel is 0 in every mode.
MERGE_COLOURS = [(200, 100), (128, 0), (0, 255), (255, 0), (77, 201)]
ALPHA_TOP, ALPHA_BASE = np.meshgrid(values, values)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("channels", [1, 3])
def test_merge_every_alpha_pair(native, mode, channels):
    for top_value, base_value in MERGE_COLOURS:
        top = np.full(TOP.shape + (channels,), top_value, np.uint8)
        base = np.full(TOP.shape + (channels,), base_value, np.uint8)
        if channels == 3:
            top[..., 1], base[..., 2] = base_value, top_value
        expected = native.merge(top, base, ALPHA_TOP, ALPHA_BASE, mode)
        # Alpha interleaved with the pixels, and as planes of their own.
        top_interleaved = np.concatenate([top, ALPHA_TOP[..., None]], axis=2)
        base_interleaved = np.concatenate([base, ALPHA_BASE[..., None]], axis=2)
        np.testing.assert_array_equal(
            lightblend.merge(top_interleaved, base_interleaved, mode), expected)
        out = np.empty_like(expected)
        result = lightblend.merge(top, base, mode, top_alpha=ALPHA_TOP, base_alpha=ALPHA_BASE,
                                  out=out)
        assert result is out
        np.testing.assert_array_equal(out, expected)
