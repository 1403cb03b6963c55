"""The Python module loads no grid library until a grid is read: a run on station files leaves
NetCDF-C and ecCodes unloaded, and the first NetCDF file read loads the reader module that the
package found (beside the extension when installed, in the build tree's module folder there)."""

import os
import struct
import subprocess
import sys

import pytest

from pathlib import Path

from conftest import FCST, LIST, OBS, SAMPLE

sys.path.insert(0, str(Path(__file__).parents[1] / "support"))
from netcdf_classic import netcdf_classic  # noqa: E402


def loaded_libraries(tmp_path, script):
    """The files the dynamic loader opened while a new interpreter ran `script`."""
    env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=str(tmp_path / "ld"))
    run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    text = "".join(p.read_text() for p in tmp_path.glob("ld.*"))
    assert "libstdc++" in text, "LD_DEBUG listed no library"
    return text


def test_station_run_loads_no_grid_library(tmp_path):
    script = (f"import rainobj; r = rainobj.verify({str(SAMPLE / OBS)!r}, {str(SAMPLE / FCST)!r}, "
              f"{str(SAMPLE / LIST)!r}); assert r.npair > 0")
    text = loaded_libraries(tmp_path, script)
    for library in ("libnetcdf", "libeccodes", "libhdf5", "rainobj-netcdf", "rainobj-grib"):
        assert library not in text


def test_netcdf_read_loads_its_module(tmp_path):
    from rainobj import _core

    if not _core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    lon = [110.0 + 0.5 * i for i in range(5)]
    lat = [30.0 + 0.5 * j for j in range(4)]
    values = [float(i + 10 * j) for j in range(4) for i in range(5)]
    (tmp_path / "field.nc").write_bytes(netcdf_classic(lon, lat, values))
    script = ("import rainobj, warnings; warnings.simplefilter('ignore'); "
              "g = rainobj.read_grid('field.nc'); "
              "assert list(g.lon) == [110.0, 110.5, 111.0, 111.5, 112.0], g.lon; "
              "assert float(g.values[3][4]) == 34.0")
    text = loaded_libraries(tmp_path, script)
    assert "rainobj-netcdf.so" in text
    assert "libnetcdf" in text
