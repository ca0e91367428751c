"""The package as installed, and the README's example."""

import os
import re
import subprocess
import sys
from pathlib import Path

import lightblend
from conftest import repository


def test_the_installed_package_is_the_one_under_test():
    wanted = os.environ.get("LIGHTBLEND_EXPECT_INSTALLED_IN")
    if wanted:
        assert Path(lightblend.__file__).resolve().is_relative_to(Path(wanted).resolve())
    package = Path(lightblend.__file__).parent
    for name in ("py.typed", "__init__.pyi", "pillow.pyi"):
        assert (package / name).is_file()


def test_readme_example(tmp_path):
    readme = (repository / "README.md").read_text()
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    example, output = re.search(r"```python\n(.*?)```\n.*?```text\n(.*?)```", section,
                                re.S).groups()
    # Under an emulator (qemu-aarch64 for the aarch64 wheel), the interpreter is started through
    # it, as the kernel would not start it by itself.
    emulator = os.environ.get("LIGHTBLEND_PYTHON_EMULATOR", "").split()
    ran = subprocess.run([*emulator, sys.executable, "-c", example], cwd=tmp_path,
                         capture_output=True, text=True, check=True)
    assert ran.stdout == output
