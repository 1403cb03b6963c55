"""The Python module loads no grid library until a grid is read: a run on station files leaves
NetCDF-C and ecCodes unloaded, and the first NetCDF file read loads the reader module that the
package found (beside the extension when installed, in the build tree's module folder there)."""

import os
import struct
import subprocess
import sys

import pytest

from conftest import FCST, LIST, OBS, SAMPLE


def netcdf_classic(lon, lat, values):
    """A NetCDF classic file (format 1) of one float field tp(lat, lon) in mm, written by hand
    so that the test needs no NetCDF writer."""

    def name(text):
        raw = text.encode()
        return struct.pack(">i", len(raw)) + raw + b"\0" * (-len(raw) % 4)

    def units(text):
        raw = text.encode()
        return (struct.pack(">ii", 0x0C, 1) + name("units") + struct.pack(">ii", 2, len(raw))
                + raw + b"\0" * (-len(raw) % 4))

    variables = [("lat", [0], 6, "degrees_north", struct.pack(f">{len(lat)}d", *lat)),
                 ("lon", [1], 6, "degrees_east", struct.pack(f">{len(lon)}d", *lon)),
                 ("tp", [0, 1], 5, "mm", struct.pack(f">{len(values)}f", *values))]
    dims = (struct.pack(">ii", 0x0A, 2) + name("lat") + struct.pack(">i", len(lat))
            + name("lon") + struct.pack(">i", len(lon)))

    def header(begins):
        out = b"CDF\x01" + struct.pack(">i", 0) + dims + struct.pack(">ii", 0, 0)
        out += struct.pack(">ii", 0x0B, len(variables))
        for (var, dimids, kind, unit, data), begin in zip(variables, begins):
            out += name(var) + struct.pack(">i", len(dimids))
            out += b"".join(struct.pack(">i", d) for d in dimids)
            out += units(unit) + struct.pack(">iii", kind, len(data) + (-len(data) % 4), begin)
        return out

    size = len(header([0] * len(variables)))
    begins, offset = [], size
    for variable in variables:
        begins.append(offset)
        offset += len(variable[4]) + (-len(variable[4]) % 4)
    return header(begins) + b"".join(v[4] + b"\0" * (-len(v[4]) % 4) for v in variables)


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
