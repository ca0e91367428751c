from typing import NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str

ImageArray = npt.NDArray[np.uint8]
ModeName = Union[int, str]
Plane = Union[npt.NDArray[np.uint8], int]

class Mode(NamedTuple):
    index: int
    key: str
    name: str
    display_name: str

def modes() -> list[Mode]: ...
def mode_index(mode: ModeName) -> int: ...
def blend(
    base: ImageArray,
    top: ImageArray,
    mode: ModeName,
    mask: Optional[Plane] = None,
    opacity: int = 255,
    threads: Optional[int] = None,
) -> None: ...
def merge(
    top: ImageArray,
    base: ImageArray,
    mode: ModeName,
    top_alpha: Optional[Plane] = None,
    base_alpha: Optional[Plane] = None,
    out: Optional[ImageArray] = None,
    threads: Optional[int] = None,
) -> ImageArray: ...
