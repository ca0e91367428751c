from typing import Optional, Union

from PIL import Image

def blend_images(
    top: Image.Image,
    base: Image.Image,
    mode: Union[int, str],
    opacity: int = 255,
    mask: Optional[Image.Image] = None,
    threads: Optional[int] = None,
) -> Image.Image: ...
def merge_images(
    top: Image.Image, base: Image.Image, mode: Union[int, str], threads: Optional[int] = None
) -> Image.Image: ...
