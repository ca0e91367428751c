"""Pillow images through the library, by lightblend-host's rules.

``blend_images`` paints TOP into BASE: TOP's alpha, the opacity and a grey mask multiply into
each pixel's weight; the result is colour if either input is, and keeps BASE's alpha unchanged.
``merge_images`` composites TOP over BASE by their alphas (an image without alpha is opaque)
into an image with alpha.
"""

import numpy as np
from PIL import Image

from . import blend, merge

__all__ = ["blend_images", "merge_images"]


def _pixels(image, what):
    """The image as (H, W, C): grey or colour, then alpha if it has any."""
    if image.mode == "1":
        image = image.convert("L")
    elif image.mode in ("P", "PA"):
        image = image.convert("RGBA" if image.mode == "PA" or "transparency" in image.info
                              else "RGB")
    elif image.mode in ("L", "RGB") and "transparency" in image.info:
        image = image.convert(image.mode[0] + "A" if image.mode == "L" else "RGBA")
    if image.mode not in ("L", "LA", "RGB", "RGBA"):
        raise ValueError(f"{what}: unsupported image mode {image.mode!r}")
    pixels = np.array(image, dtype=np.uint8)
    return pixels.reshape(pixels.shape[0], pixels.shape[1], -1)


def _as_colour(pixels):
    """Grey, with its alpha if any, as colour: the grey in each of the three channels."""
    grey = pixels[..., :1]
    return np.concatenate([grey, grey, grey, pixels[..., 1:]], axis=2)


def _common(top, base):
    if top.size != base.size:
        raise ValueError(f"top is {top.size[0]}×{top.size[1]} pixels, "
                         f"but base is {base.size[0]}×{base.size[1]}")
    top_pixels, base_pixels = _pixels(top, "top"), _pixels(base, "base")
    if (top_pixels.shape[2] >= 3) != (base_pixels.shape[2] >= 3):
        if top_pixels.shape[2] < 3:
            top_pixels = _as_colour(top_pixels)
        else:
            base_pixels = _as_colour(base_pixels)
    return top_pixels, base_pixels


def _image(pixels):
    mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[pixels.shape[2]]
    return Image.fromarray(pixels[..., 0] if mode == "L" else pixels, mode)


def blend_images(top, base, mode, opacity=255, mask=None, threads=None):
    """TOP painted into BASE as a layer in MODE; a new image of BASE's alpha."""
    top_pixels, base_pixels = _common(top, base)
    mask_plane = None
    if mask is not None:
        if mask.size != top.size:
            raise ValueError(f"mask is {mask.size[0]}×{mask.size[1]} pixels, "
                             f"but top is {top.size[0]}×{top.size[1]}")
        if mask.mode != "L" or "transparency" in mask.info:
            raise ValueError(f"a mask must be grey without alpha, and this one is {mask.mode}"
                             + (" with transparency" if "transparency" in mask.info else ""))
        mask_plane = np.asarray(mask, dtype=np.uint8)
    blend(base_pixels, top_pixels, mode, mask=mask_plane, opacity=opacity, threads=threads)
    return _image(base_pixels)


def merge_images(top, base, mode, threads=None):
    """TOP composited over BASE in MODE by their alphas; a new image with alpha."""
    top_pixels, base_pixels = _common(top, base)
    return _image(merge(top_pixels, base_pixels, mode, threads=threads))
