"""Builds rainobj._core for pip: the pybind11 module and the core library's sources compiled
into one extension, with the numerics flags of the CMake build (C++20, no contraction into
fused multiply-adds, no fast-math), so every number is the programs' number."""

import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = Path(__file__).resolve().parent

def core_folders():
    """The library's folders in layer order, as CMakeLists.txt lists them."""
    text = (ROOT / "CMakeLists.txt").read_text()
    layers = re.search(r"set\(RAINOBJ_LIBRARY_LAYERS([^)]*)\)", text).group(1).split()
    return [name.removeprefix("rainobj_") for name in layers]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(rainobj VERSION ([0-9.]+)", text).group(1)


# Grid formats whose library is optional: the reader when its header is found, else the
# stand-in that says the build reads no such files (as the CMake build decides).
OPTIONAL_READERS = [
    ("netcdf.h", "netcdf", "src/grids/netcdf_reader.cpp", "src/grids/netcdf_absent.cpp",
     "RAINOBJ_HAVE_NETCDF"),
    ("eccodes.h", "eccodes", "src/grids/grib_reader.cpp", "src/grids/grib_absent.cpp",
     "RAINOBJ_HAVE_ECCODES"),
]
INCLUDE_FOLDERS = [Path("/usr/include"), Path("/usr/local/include")]


def optional_readers():
    """(sources left out, libraries, macros) for the grid formats."""
    left_out, libraries, macros = set(), [], []
    for header, library, reader, absent, macro in OPTIONAL_READERS:
        if any((folder / header).exists() for folder in INCLUDE_FOLDERS):
            left_out.add(absent)
            libraries.append(library)
            macros.append((macro, "1"))
        else:
            left_out.add(reader)
    return left_out, libraries, macros


def sources(left_out):
    files = ["python/src/module.cpp"]
    for folder in core_folders():
        files += sorted(str(p.relative_to(ROOT)) for p in (ROOT / "src" / folder).glob("*.cpp"))
    return [f for f in files if f not in left_out]


VERSION = project_version()
LEFT_OUT, LIBRARIES, READER_MACROS = optional_readers()
# Sources compile in parallel: RAINOBJ_BUILD_JOBS at once (default: every core).
ParallelCompile("RAINOBJ_BUILD_JOBS").install()

setup(
    version=VERSION,
    packages=["rainobj"],
    package_dir={"": "python"},
    ext_modules=[
        Pybind11Extension(
            "rainobj._core",
            sources(LEFT_OUT),
            include_dirs=["src", "include"],
            libraries=LIBRARIES,
            define_macros=[("RAINOBJ_VERSION", f'"{VERSION}"')] + READER_MACROS,
            cxx_std=20,
            extra_compile_args=["-ffp-contract=off", "-fno-fast-math"],
        )
    ],
    cmdclass={"build_ext": build_ext},
    zip_safe=False,
)
