"""Grids from Python: read_grid gives the field the run takes at the stations, and verify with a
grid on either side (a file through the case settings, or a Grid object) equals rainobj-verify
--fcst-grid / --obs-grid bit for bit."""

import re
import sys
import warnings

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import SAMPLE, OBS, FCST, LIST, assert_same_as_verify_run, assert_same_result  # noqa: E402

# The fixture's grid: 0.5 degrees over most of the sample's network (the westernmost and
# easternmost stations lie outside), rows written north to south, a block of missing values.
LON = np.arange(78.0, 134.0 + 0.25, 0.5)
LAT_NORTH_TO_SOUTH = np.arange(54.0, 18.0 - 0.25, -0.5)
BLOBS = [(116.0, 30.0, 130.0, 2.5), (118.5, 25.0, 100.0, 1.5), (105.0, 35.0, 90.0, 2.0),
         (121.0, 41.0, 75.0, 1.0)]


def field_texts():
    """The values as the file writes them, rows north to south; 9999.00 is missing."""
    lon, lat = np.meshgrid(LON, LAT_NORTH_TO_SOUTH)
    values = np.full(lon.shape, 5.0)
    for x, y, peak, width in BLOBS:
        values += peak * np.exp(-((lon - x) ** 2 + (lat - y) ** 2) / (2.0 * width ** 2))
    values[(lon >= 125.0) & (lon <= 130.0) & (lat >= 40.0) & (lat <= 45.0)] = 9999.0
    return [[f"{v:.2f}" for v in row] for row in values]


@pytest.fixture(scope="module")
def grid_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("grid") / "17032908.060"
    rows = field_texts()
    lines = ["diamond 4 test field", "17 03 29 08 060 0",
             f"0.5 -0.5 {LON[0]:g} {LON[-1]:g} {LAT_NORTH_TO_SOUTH[0]:g} "
             f"{LAT_NORTH_TO_SOUTH[-1]:g} {LON.size} {LAT_NORTH_TO_SOUTH.size} 2.5 -100 100 0 0"]
    values = [v for row in rows for v in row]
    lines += ["\t".join(values[k:k + 10]) for k in range(0, len(values), 10)]
    path.write_text("\n".join(lines) + "\n")
    return path


def test_read_grid_gives_the_file_south_to_north(grid_file):
    grid = rainobj.read_grid(grid_file)
    assert isinstance(grid, rainobj.Grid)
    assert grid.lon.dtype == np.float64 and grid.lat.dtype == np.float64
    assert grid.values.dtype == np.float32
    assert np.array_equal(grid.lon, LON)
    assert np.array_equal(grid.lat, LAT_NORTH_TO_SOUTH[::-1])
    assert grid.values.shape == (grid.lat.size, grid.lon.size)
    expected = np.array([[np.float32(v) if v != "9999.00" else np.nan for v in row]
                         for row in field_texts()[::-1]], dtype=np.float32)
    assert np.array_equal(grid.values, expected, equal_nan=True)
    assert np.isnan(grid.values).sum() == 11 * 11
    assert grid.name == str(grid_file) and grid.units == "mm"


def test_to_xarray_and_back_through_netcdf(grid_file, tmp_path):
    pytest.importorskip("xarray")
    grid = rainobj.read_grid(grid_file)
    array = grid.to_xarray()
    assert array.dims == ("lat", "lon") and array.attrs["units"] == "mm"
    assert np.array_equal(array["lat"].values, grid.lat)
    assert np.array_equal(array.values, grid.values, equal_nan=True)
    # A field written by xarray reads back as the same grid, so it verifies alike.
    pytest.importorskip("scipy")
    if not rainobj._core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    path = tmp_path / "field.nc"
    array.rename("precip").to_netcdf(path, engine="scipy")
    again = rainobj.read_grid(path, var="precip")
    assert np.array_equal(again.values, grid.values, equal_nan=True)
    assert np.array_equal(again.lon, grid.lon) and np.array_equal(again.lat, grid.lat)
    assert again.variable == "precip"


def test_to_xarray_without_xarray_says_how_to_install(grid_file, monkeypatch):
    monkeypatch.setitem(sys.modules, "xarray", None)
    with pytest.raises(ImportError, match="needs xarray.*python3-xarray"):
        rainobj.read_grid(grid_file).to_xarray()


# verify's grid keywords against rainobj-verify's options, on the sample's stations.
GRID_CASES = [
    ("fcst", {}, []),
    ("fcst", {"interp": "nearest", "radius": 1.5}, ["--interp", "nearest", "--radius", "1.5"]),
    ("obs", {}, []),
    ("obs", {"interp": "nearest", "threshold": 40}, ["--interp", "nearest", "--threshold", "40"]),
]


@pytest.mark.parametrize("side,settings,options", GRID_CASES)
def test_grid_side_equals_rainobj_verify(side, settings, options, grid_file, verify_cli):
    stations = SAMPLE / LIST
    if side == "fcst":
        inputs = {"obs": SAMPLE / OBS, "fcst_grid": grid_file}
        cli_args = ["--obs", SAMPLE / OBS, "--fcst-grid", grid_file]
    else:
        inputs = {"fcst": SAMPLE / FCST, "obs_grid": grid_file}
        cli_args = ["--obs-grid", grid_file, "--fcst", SAMPLE / FCST]
    with pytest.warns(rainobj.RunWarning, match="outside the grid or at missing points"):
        from_file = rainobj.verify(station_list=stations, **inputs, **settings)
    cli = verify_cli(*cli_args, "--stations", stations, *options)
    assert from_file.npair > 0
    assert_same_as_verify_run(from_file, cli)

    # The Grid read in Python, and the same arrays built by hand, give the same run (with its
    # time, which the run compares with the station file's date).
    grid = rainobj.read_grid(grid_file)
    by_hand = rainobj.Grid(grid.lon, grid.lat, grid.values, name=str(grid_file), time=grid.time)
    for given in (grid, by_hand):
        sides = {"obs": SAMPLE / OBS, "fcst": given} if side == "fcst" else \
                {"obs": given, "fcst": SAMPLE / FCST}
        with pytest.warns(rainobj.RunWarning):
            assert_same_result(rainobj.verify(station_list=stations, **sides, **settings),
                               from_file)


def test_grid_refusals(grid_file):
    obs = SAMPLE / OBS
    with pytest.raises(FileNotFoundError, match="cannot open .*none.060"):
        rainobj.read_grid(grid_file.parent / "none.060")
    with pytest.raises(ValueError, match="^step is not a number of hours: 'x'$"):
        rainobj.read_grid(grid_file, step="x")
    with pytest.raises(ValueError, match="^accum must have 0 <= A < B: '36-12'$"):
        rainobj.read_grid(grid_file, accum=(36, 12))
    with pytest.raises(TypeError, match="fcst and fcst_grid are both given"):
        rainobj.verify(obs, SAMPLE / FCST, fcst_grid=grid_file)
    with pytest.raises(TypeError, match="give one of fcst and fcst_grid"):
        rainobj.verify(obs)
    # The library's own refusals: grid options for a side that is not a grid, a selection
    # for a grid already in memory.
    with pytest.raises(ValueError, match="grid options are set for the forecast side"):
        rainobj.verify(obs, SAMPLE / FCST, SAMPLE / LIST, fcst_var="tp")
    with pytest.raises(ValueError, match="takes no variable"):
        rainobj.verify(obs, rainobj.read_grid(grid_file), SAMPLE / LIST, fcst_var="tp")
    with pytest.raises(ValueError, match=r"shape \(len\(lat\), len\(lon\)\) = \(2, 3\)"):
        rainobj.Grid([1.0, 2.0, 3.0], [1.0, 2.0], np.zeros((3, 2)))
    with pytest.raises(ValueError, match="interp must be bilinear or nearest: 'cubic'"):
        rainobj.verify(obs, fcst_grid=grid_file, interp="cubic")


UNITS = [  # units given, factor to mm, whether the units are known
    ("m", 1000.0, True),
    ("kg m**-2", 1.0, True),
    ("furlongs", 1.0, False),
]


@pytest.mark.parametrize("units,factor,known", UNITS)
def test_grid_from_arrays_follows_the_units_rule(units, factor, known, grid_file, tmp_path):
    grid = rainobj.read_grid(grid_file)
    given = grid.values / np.float32(factor)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        built = rainobj.Grid(grid.lon, grid.lat, given, name="built", units=units)
    texts = [str(w.message) for w in caught if w.category is rainobj.RunWarning]
    assert texts == ([] if known else
                     ['built: units "furlongs" are not mm, kg m-2 or m; values taken as stored '
                      '(a scale factor sets them)'])
    assert built.units == ("mm" if known else units) and built.file_units == units
    assert np.array_equal(built.values, (given.astype(np.float64) * factor).astype(np.float32),
                          equal_nan=True)
    assert given is not built.values and np.array_equal(given, grid.values / np.float32(factor),
                                                        equal_nan=True)

    # The same arrays in a NetCDF file with those units: the reader's rule, the same run.
    xr = pytest.importorskip("xarray")
    if not rainobj._core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    path = tmp_path / "field.nc"
    xr.DataArray(given, dims=("lat", "lon"), coords={"lat": grid.lat, "lon": grid.lon},
                 name="precip", attrs={"units": units}).to_netcdf(path)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        read = rainobj.read_grid(path, var="precip")
        built.name = str(path)
        from_grid = rainobj.verify(SAMPLE / OBS, built, SAMPLE / LIST)
        from_file = rainobj.verify(SAMPLE / OBS, fcst_grid=path, fcst_var="precip",
                                   station_list=SAMPLE / LIST)
    assert np.array_equal(read.values, built.values, equal_nan=True) and read.units == built.units
    if known:
        assert_same_result(from_grid, from_file)
    else:
        assert [w for w in from_file.warnings if w not in from_grid.warnings] == [
            f'{path}: units "furlongs" are not mm, kg m-2 or m; values taken as stored '
            '(a scale factor sets them)']
        assert from_grid.pairs.equals(from_file.pairs)
    # The Grid read_grid gives is not put through the rule again: one warning per reading.
    units_warnings = [w for w in caught if "values taken as stored" in str(w.message)]
    assert len(units_warnings) == (0 if known else 2)


def test_netcdf_read_from_16_threads_gives_the_single_thread_results(tmp_path, capfd):
    """NetCDF-C and HDF5 are not thread-safe: read_grid and verify on .nc files from 16
    threads at once (the GIL released) give each thread the single-thread result, and the
    libraries print nothing."""
    netCDF4 = pytest.importorskip("netCDF4")
    from concurrent.futures import ThreadPoolExecutor
    if not rainobj._core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    lon = np.arange(70.0, 140.0 + 0.25, 0.5)
    lat = np.arange(15.0, 56.0 + 0.25, 0.5)
    x, y = np.meshgrid(lon, lat)
    rain = 5.0 + 140.0 * np.exp(-((x - 116.0) ** 2 + (y - 29.0) ** 2) / 10.0)
    files = []
    for fmt in ("NETCDF4", "NETCDF3_CLASSIC"):
        path = tmp_path / f"{fmt}.nc"
        with netCDF4.Dataset(path, "w", format=fmt) as nc:
            nc.createDimension("lat", lat.size)
            nc.createDimension("lon", lon.size)
            nc.createVariable("lat", "f8", ("lat",)).setncattr("units", "degrees_north")
            nc.createVariable("lon", "f8", ("lon",)).setncattr("units", "degrees_east")
            nc["lat"][:] = lat
            nc["lon"][:] = lon
            tp = nc.createVariable("tp", "f4", ("lat", "lon"))
            tp.units = "mm"
            tp[:] = rain
        files.append(path)

    def read(k):
        return rainobj.read_grid(files[k % 2], var="tp").values

    def run(k):
        return rainobj.verify(SAMPLE / OBS, fcst_grid=files[k % 2], fcst_var="tp",
                              station_list=SAMPLE / LIST, threshold=20.0)

    expected_values = [read(k) for k in range(2)]
    expected_runs = [run(k) for k in range(2)]
    with ThreadPoolExecutor(max_workers=16) as pool:
        values = list(pool.map(read, range(256)))
        runs = list(pool.map(run, range(32)))
    for k, v in enumerate(values):
        assert np.array_equal(v, expected_values[k % 2], equal_nan=True), k
    for k, r in enumerate(runs):
        assert_same_result(r, expected_runs[k % 2])
    assert expected_runs[0].npair > 0
    assert "HDF5" not in capfd.readouterr().err


def test_grid_title_in_gbk_is_decoded(tmp_path, grid_file):
    """A diamond 4 title in GBK (as real ones are) reads as its characters; bytes that are not
    GBK become U+FFFD instead of raising."""
    lines = grid_file.read_bytes().split(b"\n")
    gbk = tmp_path / "gbk.060"
    gbk.write_bytes(b"\n".join([b"diamond 4 17032908_24\xd0\xa1\xca\xb1\xbd\xb5\xcb\xae"] + lines[1:]))
    assert rainobj.read_grid(gbk).variable == "17032908_24小时降水"
    broken = tmp_path / "broken.060"
    broken.write_bytes(b"\n".join([b"diamond 4 title \xff\xff end"] + lines[1:]))
    assert rainobj.read_grid(broken).variable == "title \ufffd\ufffd end"


def test_read_grid_takes_an_ensemble_member_as_the_file_numbers_it(tmp_path):
    """member=K reads member K of a file holding an ensemble, exactly as the field of a file
    holding that member alone; a member the file lacks, or a file without members, is refused
    naming the file."""
    netCDF4 = pytest.importorskip("netCDF4")
    if not rainobj._core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    lon = np.arange(110.0, 112.0, 0.5)
    lat = np.arange(30.0, 31.5, 0.5)
    fields = [np.arange(lat.size * lon.size, dtype="f4").reshape(lat.size, lon.size) * 0.5 + 1.5 * k
              for k in range(3)]

    def write(path, members):
        with netCDF4.Dataset(path, "w") as nc:
            nc.createDimension("lat", lat.size)
            nc.createDimension("lon", lon.size)
            dims = ("lat", "lon")
            if members:
                nc.createDimension("realization", len(members))
                nc.createVariable("realization", "i4", ("realization",))[:] = members
                dims = ("realization",) + dims
            nc.createVariable("lat", "f8", ("lat",)).setncattr("units", "degrees_north")
            nc.createVariable("lon", "f8", ("lon",)).setncattr("units", "degrees_east")
            nc["lat"][:] = lat
            nc["lon"][:] = lon
            tp = nc.createVariable("tp", "f4", dims)
            tp.units = "mm"
            tp[:] = np.stack(fields) if members else fields[1]

    ensemble, alone = tmp_path / "ens.nc", tmp_path / "alone.nc"
    write(ensemble, [4, 5, 6])
    write(alone, [])
    for k, member in enumerate([4, 5, 6]):
        assert np.array_equal(rainobj.read_grid(ensemble, var="tp", member=member).values, fields[k])
    assert rainobj.read_grid(ensemble, var="tp", member=5).values.tobytes() == \
        rainobj.read_grid(alone, var="tp").values.tobytes()
    for path, member, says in ((ensemble, 9, "no member 9"),
                               (alone, 0, "one forecast, not an ensemble's members")):
        with pytest.raises(rainobj.RunError, match=f"^{re.escape(str(path))}: .*{says}"):
            rainobj.read_grid(path, var="tp", member=member)
    with pytest.raises(ValueError, match="member"):
        rainobj.read_grid(ensemble, var="tp", member="1-2")


def test_a_file_of_several_members_read_without_one_says_how_python_chooses(tmp_path):
    """A grid file of several members read without one is refused naming the file and its
    members, the message ending with how Python chooses (an observation takes one field)."""
    netCDF4 = pytest.importorskip("netCDF4")
    if not rainobj._core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    ensemble = tmp_path / "ens.nc"
    with netCDF4.Dataset(ensemble, "w") as nc:
        for name, values, units in (("member", [1, 2, 3], None),
                                    ("lat", [30.0, 30.5], "degrees_north"),
                                    ("lon", [110.0, 110.5, 111.0], "degrees_east")):
            nc.createDimension(name, len(values))
            nc.createVariable(name, "f8", (name,))[:] = values
            if units:
                nc[name].units = units
        nc.createVariable("tp", "f4", ("member", "lat", "lon"))[:] = np.ones((3, 2, 3))
        nc["tp"].units = "mm"
    refused = (f"{ensemble}: variable tp holds 3 ensemble members (member 1, 2, 3); "
               "choose one member or read them all")
    grid, obs, fcst, stations = ensemble, SAMPLE / OBS, SAMPLE / FCST, SAMPLE / LIST
    for read, way in (
            (lambda: rainobj.read_grid(grid),
             'read_grid(path, member=K) for one; verify(fcst_grid=path, members="all") for all'),
            (lambda: rainobj.verify(obs, fcst_grid=grid, station_list=stations),
             'members="all" with fcst_grid, member_numbers=[K] for some'),
            (lambda: rainobj.verify(fcst=fcst, obs_grid=grid, station_list=stations),
             "an observed grid is one field: give obs=read_grid(path, member=K)")):
        with pytest.raises(rainobj.RunError) as stop:
            read()
        assert str(stop.value) == f"{refused} ({way})"
        assert stop.value.kind == "bad_format"
