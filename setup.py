"""Builds rainobj._core for pip: the pybind11 module and the core library's sources compiled
into one extension, with the numerics flags of the CMake build (C++20, no contraction into
fused multiply-adds, no fast-math), so every number is the programs' number."""

import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = Path(__file__).resolve().parent
# The library's folders, in layer order (those of the top CMakeLists.txt that the module links).

def core_folders():
    """The library's folders in layer order, as CMakeLists.txt lists them."""
    text = (ROOT / "CMakeLists.txt").read_text()
    layers = re.search(r"set\(RAINOBJ_LIBRARY_LAYERS([^)]*)\)", text).group(1).split()
    return [name.removeprefix("rainobj_") for name in layers]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(rainobj VERSION ([0-9.]+)", text).group(1)


def sources():
    files = ["python/src/module.cpp"]
    for folder in core_folders():
        files += sorted(str(p.relative_to(ROOT)) for p in (ROOT / "src" / folder).glob("*.cpp"))
    return files


VERSION = project_version()
# Sources compile in parallel: RAINOBJ_BUILD_JOBS at once (default: every core).
ParallelCompile("RAINOBJ_BUILD_JOBS").install()

setup(
    version=VERSION,
    packages=["rainobj"],
    package_dir={"": "python"},
    ext_modules=[
        Pybind11Extension(
            "rainobj._core",
            sources(),
            include_dirs=["src", "include"],
            define_macros=[("RAINOBJ_VERSION", f'"{VERSION}"')],
            cxx_std=20,
            extra_compile_args=["-ffp-contract=off", "-fno-fast-math"],
        )
    ],
    cmdclass={"build_ext": build_ext},
    zip_safe=False,
)
