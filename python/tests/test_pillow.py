"""The Pillow helpers against lightblend-host on the same PNG files."""

import subprocess

import numpy as np
import pytest
from PIL import Image

import lightblend
from lightblend.pillow import blend_images, merge_images


def png(path, rng, mode, size=(37, 23)):
    depth = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}[mode]
    pixels = rng.integers(0, 256, (size[1], size[0], depth), dtype=np.uint8)
    # Alphas at their ends too: the fully transparent and the opaque pixel.
    if depth in (2, 4):
        pixels[0, :, -1], pixels[1, :, -1] = 0, 255
    Image.fromarray(pixels[..., 0] if depth == 1 else pixels, mode).save(path)
    return path


def host(program, *arguments):
    subprocess.run([str(program), *map(str, arguments)], check=True, capture_output=True)


# (command, mode, top, base, options): grey and colour, alpha on either side, the promotion of
# grey to colour, and a mask with an opacity.
JOBS = [
    ("blend", "vLit", "RGBA", "RGB", []),
    ("blend", "linear-light", "RGB", "RGBA", ["--opacity", "77"]),
    ("blend", "Pin Light", "LA", "RGBA", ["--mask"]),
    ("blend", "0", "L", "L", ["--mask", "--opacity", "200"]),
    ("blend", "pLit", "RGBA", "LA", ["--opacity", "128"]),
    ("merge", "vLit", "RGBA", "RGBA", []),
    ("merge", "lLit", "LA", "RGB", []),
    ("merge", "2", "L", "LA", []),
]


@pytest.mark.parametrize("command, mode, top_mode, base_mode, options", JOBS)
def test_pillow_helpers_match_the_host(host_program, tmp_path, rng, command, mode, top_mode,
                                       base_mode, options):
    top = png(tmp_path / "top.png", rng, top_mode)
    base = png(tmp_path / "base.png", rng, base_mode)
    out = tmp_path / "out.png"
    arguments, mask, opacity = [], None, 255
    for index, option in enumerate(options):
        if option == "--mask":
            arguments += ["--mask", png(tmp_path / "mask.png", rng, "L")]
            mask = Image.open(tmp_path / "mask.png")
        elif option == "--opacity":
            opacity = int(options[index + 1])
            arguments += ["--opacity", opacity]
    host(host_program, command, mode, top, base, out, *arguments)
    mode_name = int(mode) if mode.isdigit() else mode
    if command == "blend":
        result = blend_images(Image.open(top), Image.open(base), mode_name, opacity=opacity,
                              mask=mask)
    else:
        result = merge_images(Image.open(top), Image.open(base), mode_name)
    expected = Image.open(out)
    assert result.mode == expected.mode
    np.testing.assert_array_equal(np.asarray(result), np.asarray(expected))


def test_palette_and_transparency_chunks_are_expanded(tmp_path, rng):
    grey = Image.fromarray(rng.integers(0, 256, (9, 11), dtype=np.uint8), "L")
    grey.info["transparency"] = int(np.asarray(grey)[0, 0])
    base = Image.fromarray(rng.integers(0, 256, (9, 11, 3), dtype=np.uint8), "RGB")
    palette = base.quantize(16)
    palette.info["transparency"] = 0
    assert blend_images(grey, base, 0).mode == "RGB"
    assert merge_images(grey, base, 0).getpixel((0, 0))[3] == 255
    assert merge_images(palette, base, 1).mode == "RGBA"


@pytest.mark.parametrize("call, message", [
    (lambda top, base: blend_images(top, base.resize((4, 4)), 0), "pixels"),
    (lambda top, base: blend_images(top, base, 0, mask=top), "grey without alpha"),
    (lambda top, base: merge_images(top.convert("I"), base, 0), "unsupported image mode"),
    (lambda top, base: merge_images(top, base, "vivid"), "unknown mode"),
])
def test_pillow_helpers_refuse(call, message):
    top = Image.new("RGBA", (5, 5), (1, 2, 3, 4))
    base = Image.new("RGB", (5, 5))
    with pytest.raises(ValueError, match=message):
        call(top, base)
    assert lightblend.modes()  # the module is still usable
