"""Random images through random views: the module's bytes against the native library's on
packed copies, and every byte outside the written view left alone."""

import numpy as np
import pytest

import lightblend
from conftest import MODES, layer_weights

VIEW_KINDS = ["packed", "flipped", "sliced", "transposed", "spare channel", "channels reversed",
              "fortran"]
# Read-only views as well: one pixel for the whole image, one row for every row.
INPUT_KINDS = VIEW_KINDS + ["broadcast pixel", "broadcast row"]


def make_view(rng, kind, height, width, depth):
    """An array of random bytes and a function giving its (height, width, depth) view."""
    if kind == "packed":
        shape, view = (height, width, depth), lambda a: a
    elif kind == "flipped":
        shape, view = (height, width, depth), lambda a: a[::-1, ::-1]
    elif kind == "sliced":
        shape, view = (2 * height + 1, 3 * width, depth), lambda a: a[1::2, 2::3]
    elif kind == "transposed":
        shape, view = (width, height, depth), lambda a: a.transpose(1, 0, 2)
    elif kind == "spare channel":
        # Colour of a four-byte pixel, or grey of a two-byte one: the last byte is not the view's.
        shape, view = (height, width, depth + 1), lambda a: a[..., :depth]
    elif kind == "broadcast pixel":
        shape, view = (1, 1, depth), lambda a: np.broadcast_to(a, (height, width, depth))
    elif kind == "broadcast row":
        shape, view = (1, width, depth), lambda a: np.broadcast_to(a, (height, width, depth))
    elif kind == "channels reversed":
        shape, view = (height, width, depth), lambda a: a[:, ::-1, ::-1]
    else:  # Fortran order: rows one byte apart, channels a whole plane apart
        parent = np.asfortranarray(rng.integers(0, 256, (height, width, depth), dtype=np.uint8))
        return parent, lambda a: a
    return rng.integers(0, 256, shape, dtype=np.uint8), view


def random_size(rng):
    # Now and then one row longer than the module's segments, or one pixel a row.
    return [(int(rng.integers(1, 40)), int(rng.integers(1, 70))), (2, 4500), (9, 1)][
        int(rng.choice(3, p=[0.8, 0.1, 0.1]))]


def random_plane(rng, kind, height, width):
    """A per-pixel byte plane: an array view, a constant, or None (255)."""
    if kind == "none":
        return None, np.full((height, width), 255, np.uint8)
    if kind == "constant":
        value = int(rng.integers(0, 256))
        return value, np.full((height, width), value, np.uint8)
    parent, view = make_view(rng, str(rng.choice(INPUT_KINDS)), height, width, 1)
    plane = view(parent)[..., 0]
    return plane, plane.copy()


def test_blend_views(native, rng):
    for _ in range(150):
        height, width = random_size(rng)
        mode = int(rng.choice(MODES))
        channels = int(rng.choice([1, 3]))
        top_depth = channels + int(rng.integers(0, 2))
        base_depth = channels + int(rng.integers(0, 2))
        base_parent, base_view = make_view(rng, str(rng.choice(VIEW_KINDS)), height, width,
                                           base_depth)
        top_parent, top_view = make_view(rng, str(rng.choice(INPUT_KINDS)), height, width,
                                         top_depth)
        base, top = base_view(base_parent), top_view(top_parent)
        if rng.integers(0, 4) == 0 and base_depth == 1 and top_depth == 1:
            base, top = base[..., 0], top[..., 0]  # (H, W) arrays
        mask, mask_values = random_plane(rng, str(rng.choice(["none", "constant", "array"])),
                                         height, width)
        opacity = int(rng.choice([255, 0, int(rng.integers(0, 256))]))
        threads = [None, 1, 3][int(rng.integers(0, 3))]

        top3 = top.reshape(height, width, top_depth)
        alpha = top3[..., channels] if top_depth > channels else 255
        weights = layer_weights(alpha, opacity, mask_values)
        expected_parent = base_parent.copy()
        expected_base = base_view(expected_parent).reshape(height, width, base_depth)
        expected_base[..., :channels] = native.blend(expected_base[..., :channels],
                                                     top3[..., :channels], weights, mode)
        top_before = top_parent.copy()

        lightblend.blend(base, top, mode, mask=mask, opacity=opacity, threads=threads)
        np.testing.assert_array_equal(base_parent, expected_parent)
        np.testing.assert_array_equal(top_parent, top_before)


def test_merge_views(native, rng):
    for _ in range(150):
        height, width = random_size(rng)
        mode = int(rng.choice(MODES))
        channels = int(rng.choice([1, 3]))
        inputs, colours, alphas, alpha_arguments = [], [], [], []
        for _side in ("top", "base"):
            own_alpha = bool(rng.integers(0, 2))
            parent, view = make_view(rng, str(rng.choice(INPUT_KINDS)), height, width,
                                     channels + own_alpha)
            image = view(parent)
            inputs.append(image)
            colours.append(image[..., :channels])
            if own_alpha:
                alphas.append(image[..., channels])
                alpha_arguments.append(None)
            else:
                plane, values = random_plane(
                    rng, str(rng.choice(["none", "constant", "array"])), height, width)
                alphas.append(values)
                alpha_arguments.append(plane)
        expected = native.merge(*colours, *alphas, mode)
        threads = [None, 1, 3][int(rng.integers(0, 3))]

        if rng.integers(0, 2):
            out_parent, out_view = make_view(rng, str(rng.choice(VIEW_KINDS)), height, width,
                                             channels + 1)
            expected_parent = out_parent.copy()
            out_view(expected_parent)[...] = expected
            result = lightblend.merge(*inputs, mode, top_alpha=alpha_arguments[0],
                                      base_alpha=alpha_arguments[1],
                                      out=out_view(out_parent), threads=threads)
            np.testing.assert_array_equal(out_parent, expected_parent)
        else:
            result = lightblend.merge(*inputs, mode, top_alpha=alpha_arguments[0],
                                      base_alpha=alpha_arguments[1], threads=threads)
            assert result.shape == expected.shape and result.dtype == np.uint8
        np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("mode", MODES)
def test_threads_split_rows_without_changing_bytes(native, rng, mode):
    base = rng.integers(0, 256, (301, 257, 4), dtype=np.uint8)
    top = rng.integers(0, 256, (301, 257, 4), dtype=np.uint8)
    one = base.copy()
    lightblend.blend(one, top, mode, opacity=200)
    for threads in (2, 7, 1000):
        many = base.copy()
        lightblend.blend(many, top, mode, opacity=200, threads=threads)
        np.testing.assert_array_equal(many, one)
        np.testing.assert_array_equal(lightblend.merge(top, base, mode, threads=threads),
                                      lightblend.merge(top, base, mode))
