import ctypes
import os
from pathlib import Path

import numpy as np
import pytest

repository = Path(__file__).resolve().parents[2]
native_build = Path(os.environ.get("LIGHTBLEND_NATIVE_BUILD", repository / "build" / "native"))

MODES = (0, 1, 2)


class Native:
    """The native library through ctypes, called row by row on packed copies: a second route
    to the bytes, independent of the module's handling of views."""

    def __init__(self, path):
        self.library = ctypes.CDLL(str(path))
        u8 = ctypes.POINTER(ctypes.c_uint8)
        i32 = ctypes.c_int32
        self.library.blend.argtypes = [u8, u8, u8, i32, i32, i32, i32, i32]
        self.library.merge.argtypes = [u8, u8, u8, u8, u8, i32, i32, i32, i32, i32, i32]
        self.library.blend.restype = self.library.merge.restype = None

    @staticmethod
    def _pointer(array):
        return array.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8))

    def blend(self, base, top, weights, mode):
        """A blended copy of BASE (H, W, C) with TOP (H, W, C) under WEIGHTS (H, W)."""
        result = np.ascontiguousarray(base, dtype=np.uint8).copy()
        top = np.ascontiguousarray(top)
        weights = np.ascontiguousarray(weights)
        channels = result.shape[2]
        for y in range(result.shape[0]):
            self.library.blend(self._pointer(result[y]), self._pointer(top[y]),
                               self._pointer(weights[y]), channels, 1, channels,
                               result.shape[1], mode)
        return result

    def merge(self, top, base, top_alpha, base_alpha, mode):
        """The (H, W, C + 1) merge of colour planes (H, W, C) and alpha planes (H, W)."""
        top, base = np.ascontiguousarray(top), np.ascontiguousarray(base)
        top_alpha, base_alpha = np.ascontiguousarray(top_alpha), np.ascontiguousarray(base_alpha)
        height, width, channels = top.shape
        out = np.zeros((height, width, channels + 1), np.uint8)
        for y in range(height):
            self.library.merge(self._pointer(out[y]), self._pointer(top[y]),
                               self._pointer(base[y]), self._pointer(top_alpha[y]),
                               self._pointer(base_alpha[y]), channels, 1, 1, channels, width,
                               mode)
        return out


@pytest.fixture(scope="session")
def native():
    return Native(native_build / "liblightblend.so")


@pytest.fixture(scope="session")
def host_program():
    path = native_build / "lightblend-host"
    assert path.is_file(), f"{path} is missing: build the native preset"
    return path


@pytest.fixture
def rng(request):
    # A seed per test, from its name, so a failure repeats.
    return np.random.default_rng(list(request.node.nodeid.encode()))


def layer_weights(alpha, opacity, mask):
    """lightblend-host's weight: (A × O × M + 32512) div 65025."""
    product = (np.asarray(alpha, np.uint32) * np.uint32(opacity) * np.asarray(mask, np.uint32))
    return ((product + 32512) // 65025).astype(np.uint8)

