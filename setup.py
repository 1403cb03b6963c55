"""Builds rainobj._core for pip: the pybind11 module and the core library's sources compiled
into one extension, with the numerics flags of the CMake build (C++20, no contraction into
fused multiply-adds, no fast-math), so every number is the programs' number."""

import importlib.util
import re
import sys
import sysconfig
from pathlib import Path

# An interpreter without pybind11 or NumPy cannot build or run the module: one line says which
# is missing and how to get it, instead of an import traceback.
MISSING = [name for name in ("pybind11", "numpy") if importlib.util.find_spec(name) is None]
if MISSING:
    sys.exit(f"rainobj: {sys.executable} lacks {' and '.join(MISSING)}, which the Python module "
             f"needs: build with an interpreter that has them (Debian: apt-get install "
             f"python3-pybind11 pybind11-dev python3-numpy python3-pandas, then "
             f"/usr/bin/python3 -m venv --system-site-packages ENV) or pip install "
             f"{' '.join(MISSING)} into this one")

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext  # noqa: E402
from setuptools import setup  # noqa: E402

ROOT = Path(__file__).resolve().parent

def core_folders():
    """The library's folders in layer order, as CMakeLists.txt lists them."""
    text = (ROOT / "CMakeLists.txt").read_text()
    layers = re.search(r"set\(RAINOBJ_LIBRARY_LAYERS([^)]*)\)", text).group(1).split()
    return [name.removeprefix("rainobj_") for name in layers]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(rainobj VERSION ([0-9.]+)", text).group(1)


# Grid formats whose library is optional. With the library's header found, the format's
# reader is a module of its own (rainobj/rainobj-netcdf.so beside the extension), which the
# extension loads the first time such a file is read, so that importing rainobj loads no grid
# library; without it, the stand-in that says the build reads no such files (as the CMake build
# decides).
OPTIONAL_READERS = [
    ("netcdf.h", "netcdf", "netcdf", "src/grids/netcdf_absent.cpp", "RAINOBJ_HAVE_NETCDF"),
    ("eccodes.h", "eccodes", "grib", "src/grids/grib_absent.cpp", "RAINOBJ_HAVE_ECCODES"),
]
# Debian puts ecCodes' header in the multiarch folder, which the compiler searches too.
INCLUDE_FOLDERS = [Path("/usr/include"), Path("/usr/local/include"),
                   Path("/usr/include", sysconfig.get_config_var("MULTIARCH") or "")]
# The helpers the readers share, compiled into each module.
MODULE_HELPERS = ["src/grids/grid_selection.cpp"]


def optional_readers():
    """(sources left out of the extension, reader modules as (format, library), macros)."""
    left_out, modules, macros = set(), [], []
    for header, library, grid_format, absent, macro in OPTIONAL_READERS:
        left_out.add(f"src/grids/{grid_format}_reader.cpp")
        left_out.add(f"src/grids/{grid_format}_module.cpp")
        left_out.update(MODULE_EXTRA_SOURCES.get(grid_format, []))
        if any((folder / header).exists() for folder in INCLUDE_FOLDERS):
            left_out.add(absent)
            modules.append((grid_format, library))
            macros.append((macro, "1"))
    return left_out, modules, macros


# Sources a module holds beside its reader: the NetCDF module also reads the maps' coastlines.
MODULE_EXTRA_SOURCES = {"netcdf": ["src/grids/gshhg_reader.cpp"]}


def sources(left_out):
    files = ["python/src/module.cpp"]
    for folder in core_folders():
        files += sorted(str(p.relative_to(ROOT)) for p in (ROOT / "src" / folder).glob("*.cpp"))
    return [f for f in files if f not in left_out]


NUMERICS_FLAGS = ["-ffp-contract=off", "-fno-fast-math"]


class BuildExtensions(build_ext):
    """The reader modules are named as the loader looks for them (rainobj-netcdf.so), not as
    Python extensions."""

    def get_ext_filename(self, fullname):
        package, _, name = fullname.rpartition(".")
        if name.startswith("rainobj-"):
            return str(Path(*package.split("."), name + ".so"))
        return super().get_ext_filename(fullname)


def reader_module(grid_format, library, version):
    return Pybind11Extension(
        f"rainobj.rainobj-{grid_format}",
        [f"src/grids/{grid_format}_module.cpp", f"src/grids/{grid_format}_reader.cpp",
         *MODULE_EXTRA_SOURCES.get(grid_format, []), *MODULE_HELPERS],
        include_dirs=["src", "include"],
        libraries=[library],
        define_macros=[("RAINOBJ_VERSION", f'"{version}"')],
        cxx_std=20,
        # Only the two entry functions are exported.
        extra_compile_args=NUMERICS_FLAGS + ["-fvisibility=hidden", "-fvisibility-inlines-hidden"],
    )


VERSION = project_version()
LEFT_OUT, READER_MODULES, READER_MACROS = optional_readers()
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
            define_macros=[("RAINOBJ_VERSION", f'"{VERSION}"')] + READER_MACROS,
            cxx_std=20,
            extra_compile_args=NUMERICS_FLAGS,
        ),
        *(reader_module(grid_format, library, VERSION) for grid_format, library in READER_MODULES),
    ],
    cmdclass={"build_ext": BuildExtensions},
    zip_safe=False,
)
