"""Vivid Light, Linear Light and Pin Light on numpy arrays, with the bytes of the plug-in.

``blend`` paints a top image into a base image in place, weighted by a mask, an opacity and the
top's own alpha; ``merge`` composites a top image with its alpha over a base image with its
alpha into an image with the combined alpha. Both take uint8 arrays of shape (H, W) or
(H, W, C) at any strides, and loop over the rows in C++ without the interpreter lock.
"""

from typing import NamedTuple

from . import _core

__all__ = ["Mode", "modes", "mode_index", "blend", "merge", "__version__"]
__version__ = _core.version


class Mode(NamedTuple):
    index: int
    key: str
    name: str
    display_name: str


def modes():
    """The library's modes: index, PSD key, English name and display name."""
    # The library keeps its display names as Shift-JIS bytes.
    return [Mode(index, key, name, display.decode("cp932"))
            for index, key, name, display in _core.modes()]


mode_index = _core.mode_index
blend = _core.blend
merge = _core.merge
