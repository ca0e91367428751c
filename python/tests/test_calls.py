"""Modes by name, overlapping views, and calls refused before anything is written."""

import numpy as np
import pytest

import lightblend
from conftest import MODES


def test_modes_list_the_catalogue():
    assert [tuple(mode) for mode in lightblend.modes()] == [
        (0, "vLit", "Vivid Light", "ビビットライト"),
        (1, "lLit", "Linear Light", "リニアライト"),
        (2, "pLit", "Pin Light", "ピンライト"),
    ]


@pytest.mark.parametrize("name, index", [
    (0, 0), (2, 2), ("vLit", 0), ("lLit", 1), ("pLit", 2), ("Vivid Light", 0),
    ("vivid-light", 0), ("LINEAR_LIGHT", 1), ("pin light", 2), ("Pin-Light", 2),
    ("VividLight", 0), ("pinlight", 2),
    (np.int64(1), 1), (np.uint8(2), 2),
])
def test_mode_names(name, index):
    assert lightblend.mode_index(name) == index


@pytest.mark.parametrize("name, error", [
    (3, ValueError), (-1, ValueError), (256, ValueError), (2**70, ValueError),
    ("VLIT", ValueError), ("vivid  light", ValueError), ("vivid-_light", ValueError),
    ("vivid light ", ValueError), ("vivid.light", ValueError), ("vividXlight", ValueError),
    ("0", ValueError), ("", ValueError),
    (1.0, TypeError), (True, TypeError), (None, TypeError), (b"vLit", TypeError),
])
def test_unknown_modes(name, error):
    with pytest.raises(error, match="mode"):
        lightblend.mode_index(name)


def image(shape, value=100):
    return np.full(shape, value, np.uint8)


# Each call is wrong in one way; each must raise before writing a byte.
BAD_BLENDS = [
    (dict(base=image((4, 5)).astype(np.uint16)), TypeError, "dtype uint8"),
    (dict(top=image((4, 5)).astype(np.int8)), TypeError, "dtype uint8"),
    (dict(top=[[1] * 5] * 4), TypeError, "numpy array"),
    (dict(top=image((4, 6))), ValueError, "shape"),
    (dict(top=image((5, 4))), ValueError, "shape"),
    (dict(top=image((4, 5, 3))), ValueError, "grey or both colour"),
    (dict(base=image((4, 5, 5)), top=image((4, 5, 5))), ValueError, "1 to 4 channels"),
    (dict(base=image((4,)), top=image((4,))), ValueError, "shape"),
    (dict(mode=3), ValueError, "unknown mode"),
    (dict(mode="soft light"), ValueError, "unknown mode"),
    (dict(mask=image((4, 6))), ValueError, "shape"),
    (dict(mask=image((4, 5, 1))), ValueError, "shape"),
    (dict(mask=image((4, 5)).astype(bool)), TypeError, "dtype uint8"),
    (dict(mask=256), ValueError, "0 to 255"),
    (dict(mask=1.5), TypeError, "mask"),
    (dict(opacity=-1), ValueError, "0 to 255"),
    (dict(opacity="255"), TypeError, "opacity"),
    (dict(threads=0), ValueError, "threads"),
    (dict(threads=2.0), TypeError, "threads"),
]


@pytest.mark.parametrize("change, error, message", BAD_BLENDS)
def test_refused_blends_write_nothing(change, error, message):
    call = dict(base=image((4, 5)), top=image((4, 5), 200), mode=0, mask=None, opacity=255)
    call.update(change)
    before = np.array(call["base"], copy=True)
    with pytest.raises(error, match=message):
        lightblend.blend(**call)
    np.testing.assert_array_equal(call["base"], before)


def test_read_only_and_self_overlapping_outputs_are_refused():
    frozen = image((4, 5, 3))
    frozen.flags.writeable = False
    broadcast = np.broadcast_to(image((1, 5, 3)), (4, 5, 3))
    aliased = np.lib.stride_tricks.as_strided(image((4, 6)), (4, 5, 3), (6, 1, 1))
    top = image((4, 5, 3), 200)
    for base, message in [(frozen, "read-only"), (broadcast, "read-only")]:
        with pytest.raises(ValueError, match=message):
            lightblend.blend(base, top, 0)
    frozen_out = image((4, 5, 4))
    frozen_out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        lightblend.merge(top, top, 0, out=frozen_out)
    with pytest.raises(ValueError, match="share memory"):
        lightblend.blend(aliased, top, 0)


BAD_MERGES = [
    (dict(out=image((4, 5, 3))), ValueError, "out has shape"),
    (dict(out=image((4, 5, 4)).astype(np.float32)), TypeError, "dtype uint8"),
    (dict(base=image((4, 5, 1))), ValueError, "grey or both colour"),
    (dict(base=image((3, 5, 3))), ValueError, "shape"),
    (dict(top=image((4, 5, 4))), ValueError, "top_alpha is given as well"),
    (dict(top_alpha=image((4, 4))), ValueError, "shape"),
    (dict(base_alpha=300), ValueError, "0 to 255"),
    (dict(mode="nope"), ValueError, "unknown mode"),
]


@pytest.mark.parametrize("change, error, message", BAD_MERGES)
def test_refused_merges_write_nothing(change, error, message):
    out = image((4, 5, 4), 7)
    call = dict(top=image((4, 5, 3), 200), base=image((4, 5, 3)), mode=1, top_alpha=128,
                out=out)
    call.update(change)
    before = np.array(call["out"], copy=True)
    with pytest.raises(error, match=message):
        lightblend.merge(**call)
    np.testing.assert_array_equal(call["out"], before)


def test_numpy_integer_scalars_are_numbers():
    expected, base, top = image((3, 4)), image((3, 4)), image((3, 4), 200)
    lightblend.blend(expected, top, 1, mask=128, opacity=7, threads=2)
    lightblend.blend(base, top, np.int16(1), mask=np.uint8(128), opacity=np.int64(7),
                     threads=np.int32(2))
    np.testing.assert_array_equal(base, expected)
    assert lightblend.merge(top, base, 0, top_alpha=np.uint8(0))[0, 0, 0] == base[0, 0]


def test_empty_images():
    base = image((0, 5, 3))
    lightblend.blend(base, image((0, 5, 3)), 0)
    assert lightblend.merge(image((3, 0)), image((3, 0)), 0).shape == (3, 0, 2)


# Views that share memory with the output: the result is what the same call on copies of the
# inputs gives, as for numpy's own operations.
def overlapping_blends(rng):
    rgba = rng.integers(0, 256, (33, 41, 4), dtype=np.uint8)
    yield "top is base", rgba[..., :3], lambda b: b
    yield "top shifted by a pixel", rgba[:, 1:, :3], lambda b: rgba[:, :-1, :3]
    yield "top flipped", rgba[..., :3], lambda b: b[::-1, ::-1]
    grey = rng.integers(0, 256, (33, 41), dtype=np.uint8)
    yield "top transposed", grey[:33, :33], lambda b: b.T


@pytest.mark.parametrize("mode", MODES)
def test_blend_with_overlapping_views(rng, mode):
    for name, base, top_of in overlapping_blends(rng):
        top = top_of(base)
        mask = rng.integers(0, 256, base.shape[:2], dtype=np.uint8)
        expected = base.copy()
        lightblend.blend(expected, top.copy(), mode, mask=mask)
        lightblend.blend(base, top, mode, mask=mask)
        np.testing.assert_array_equal(base, expected, err_msg=name)


@pytest.mark.parametrize("mode", MODES)
def test_blend_with_the_mask_in_the_base(rng, mode):
    rgba = rng.integers(0, 256, (17, 23, 4), dtype=np.uint8)
    top = rng.integers(0, 256, (17, 23, 3), dtype=np.uint8)
    expected = rgba.copy()
    lightblend.blend(expected[..., :3], top, mode, mask=rgba[..., 3].copy())
    # The alpha as the mask, and the first channel as the mask of a later row's colour.
    lightblend.blend(rgba[..., :3], top, mode, mask=rgba[..., 3])
    np.testing.assert_array_equal(rgba, expected)
    grey = rng.integers(0, 256, (18, 23), dtype=np.uint8)
    expected = grey.copy()
    lightblend.blend(expected[1:], top[..., 0], mode, mask=expected[:-1].copy())
    lightblend.blend(grey[1:], top[..., 0], mode, mask=grey[:-1])
    np.testing.assert_array_equal(grey, expected)


@pytest.mark.parametrize("mode", MODES)
def test_merge_in_place_and_over_its_inputs(rng, mode):
    top = rng.integers(0, 256, (21, 30, 4), dtype=np.uint8)
    base = rng.integers(0, 256, (21, 30, 4), dtype=np.uint8)
    expected = lightblend.merge(top, base, mode)
    for out_of in (lambda t, b: b, lambda t, b: t):
        t, b = top.copy(), base.copy()
        out = out_of(t, b)
        assert lightblend.merge(t, b, mode, out=out) is out
        np.testing.assert_array_equal(out, expected)
    # The output over the colour planes, with the alphas as planes of their own.
    t, b = top.copy(), base.copy()
    expected = lightblend.merge(t[..., :3], b[..., :3], mode, top_alpha=t[..., 3].copy(),
                                base_alpha=b[..., 3].copy())
    lightblend.merge(t[..., :3], b[..., :3], mode, top_alpha=t[..., 3], base_alpha=b[..., 3],
                     out=b)
    np.testing.assert_array_equal(b, expected)
    # The output flipped over the base, which an in-place merge must not take as itself.
    t, b = top.copy(), base.copy()
    expected = lightblend.merge(t, b, mode)
    lightblend.merge(t, b, mode, out=b[::-1])
    np.testing.assert_array_equal(b[::-1], expected)
