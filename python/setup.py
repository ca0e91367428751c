"""Builds the extension against a native build of the library and bundles that library.

LIGHTBLEND_NATIVE_BUILD names the build directory (default: ../build/native), which holds
liblightblend.so and the generated include/lightblend.h; OBJCOPY the objcopy for its processor
(default: objcopy), for a cross build's wheel.
"""

import os
import re
import subprocess
from pathlib import Path

import pybind11
from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
native = Path(os.environ.get("LIGHTBLEND_NATIVE_BUILD", here.parent / "build" / "native"))
header = native / "include" / "lightblend.h"
if not header.is_file():
    raise SystemExit(f"{header} is missing: build the native preset first")


def library_version():
    text = header.read_text()
    parts = [re.search(rf"#define LIGHTBLEND_VERSION_{part} (\d+)", text).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


version = library_version()
# The name the extension's dependency records: the library's soname.
soname = f"liblightblend.so.{version.split('.')[0]}"


class BuildWithLibrary(build_ext):
    """Puts the library, stripped, beside the extension, which finds it through $ORIGIN."""

    def run(self):
        super().run()
        target = Path(self.build_lib) / "lightblend" / soname
        if self.inplace:
            target = here / "lightblend" / soname
        target.parent.mkdir(parents=True, exist_ok=True)
        objcopy = os.environ.get("OBJCOPY", "objcopy")
        subprocess.run([objcopy, "--strip-unneeded", str(native / soname), str(target)],
                       check=True)

    def get_outputs(self):
        return super().get_outputs() + [str(Path(self.build_lib) / "lightblend" / soname)]


extension = Pybind11Extension(
    "lightblend._core",
    ["src/module.cpp"],
    # The library's header, and its list of modes for their English names.
    include_dirs=[str(native / "include"), str(here.parent / "src")],
    library_dirs=[str(native)],
    libraries=["lightblend"],
    # The project's warnings, as errors, for this code alone: pybind11's headers are the system's.
    extra_compile_args=["-isystem", pybind11.get_include(), "-Wall", "-Wextra", "-Wpedantic",
                        "-Wshadow", "-Werror", "-O2"],
    extra_link_args=["-Wl,-rpath,$ORIGIN", "-Wl,--as-needed"],
    cxx_std=20,
)

setup(version=version, ext_modules=[extension], cmdclass={"build_ext": BuildWithLibrary})
