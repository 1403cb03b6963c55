"""verify(obs, members=[...]): each member is the case with that forecast, the known answers of
the ensemble's probabilities, and the tables rainobj-verify writes."""

import subprocess

import numpy as np
import pytest

import rainobj
from conftest import FCST, LIST, OBS, SAMPLE, program


def test_each_member_is_its_case_alone():
    ensemble = rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST,
                              members=[SAMPLE / FCST, SAMPLE / OBS], member_numbers=[4, 9])
    assert ensemble.member_numbers == [4, 9]
    for member, fcst in zip(ensemble.members, (FCST, OBS)):
        alone = rainobj.verify(SAMPLE / OBS, SAMPLE / fcst, SAMPLE / LIST)
        assert member.report() == alone.report()
        for name in ("com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"):
            assert member.object_file(name) == alone.object_file(name)
        assert member.pairs.equals(alone.pairs)
    # The forecast misses the sample's sixth observed object; the observation matches all.
    assert list(ensemble.objects["probability"]) == [1, 1, 1, 1, 1, 0.5]
    # The sixth object is matched by one member only: no spread about one value.
    assert ensemble.objects["displacement_spread"].iloc[5] == 0
    assert ensemble.scores["members"] == 2
    assert ensemble.reliability["forecasts"].sum() == ensemble.scores["stations"] == 2513
    assert len(ensemble.rank_histogram) == 3


def test_every_member_the_observation():
    ensemble = rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, members=[SAMPLE / OBS] * 3)
    assert (ensemble.objects["probability"] == 1).all()
    assert ensemble.scores["brier"] == 0
    assert ensemble.scores["roc_area"] == 1
    kept = ensemble.reliability["forecasts"]
    assert kept.iloc[0] + kept.iloc[-1] == ensemble.scores["stations"]
    stations = ensemble.stations
    assert np.array_equal(stations["probability"] == 1, stations["obs"] > 50)
    # Every forecast object is in every member and matched: all in the last bin.
    objects = sum(len(m) for m in ensemble.fcst_object_probabilities)
    assert objects > 0 and all(p == 1 for m in ensemble.fcst_object_probabilities for p in m)
    last = ensemble.object_reliability.iloc[-1]
    assert last["forecasts"] == last["observed"] == objects


def test_tables_are_the_programs(tmp_path):
    ensemble = rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST,
                              members=[SAMPLE / FCST, SAMPLE / OBS])
    outputs = {"--members-csv": "members.csv", "--ensemble-csv": "ensemble.csv",
               "--object-prob-csv": "objects.csv", "--ensemble-json": "ensemble.json"}
    args = [program("RAINOBJ_VERIFY"), "--obs", str(SAMPLE / OBS), "--stations",
            str(SAMPLE / LIST), "--fcst-member", str(SAMPLE / FCST), "--fcst-member",
            str(SAMPLE / OBS), "--no-report"]
    for option, name in outputs.items():
        args += [option, str(tmp_path / name)]
    subprocess.run(args, check=True, timeout=120)
    for name in outputs.values():
        assert ensemble.texts[name] == (tmp_path / name).read_text(), name


def test_members_take_the_forecast_place():
    with pytest.raises(TypeError, match="fcst or members"):
        rainobj.verify(SAMPLE / OBS, SAMPLE / FCST, SAMPLE / LIST, members=[SAMPLE / FCST])
    with pytest.raises(ValueError, match="at least one"):
        rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, members=[])
    # The program's member options name the keywords that take their place.
    with pytest.raises(TypeError, match=r"'fcst_member' is not a setting of a case: members "
                                        r"are given as .*fcst_grid=FILE, members=\"all\""):
        rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, fcst_grid=SAMPLE / FCST,
                       fcst_member="all")
    for one_path in (str(SAMPLE / FCST), SAMPLE / FCST):
        with pytest.raises(TypeError, match="members is a list of forecasts"):
            rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, members=one_path)
    with pytest.raises(ValueError, match="member numbers"):
        rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, members=[SAMPLE / FCST],
                       member_numbers=[1, 2])


def test_members_of_one_grid_file_are_their_grids_alone(tmp_path):
    """members="all" with fcst_grid runs each member of the file as the case of a grid file
    holding that member alone; member_numbers chooses some by the file's numbers."""
    netCDF4 = pytest.importorskip("netCDF4")
    if not rainobj._core.reads_grid_format("netcdf"):
        pytest.skip("this build reads no NetCDF files")
    lon = np.arange(70.0, 140.5, 0.5)
    lat = np.arange(15.0, 55.5, 0.5)
    x, y = np.meshgrid(lon, lat)
    fields = [(5.0 + 140.0 * np.exp(-((x - 116.0 - k) ** 2 + (y - 29.0) ** 2) / 10.0))
              .astype("f4") for k in range(3)]

    def write(path, members):
        with netCDF4.Dataset(path, "w") as nc:
            nc.createDimension("lat", lat.size)
            nc.createDimension("lon", lon.size)
            nc.createDimension("member", len(members))
            nc.createVariable("member", "i4", ("member",))[:] = members
            dims = ("member", "lat", "lon")
            nc.createVariable("lat", "f8", ("lat",)).setncattr("units", "degrees_north")
            nc.createVariable("lon", "f8", ("lon",)).setncattr("units", "degrees_east")
            nc["lat"][:] = lat
            nc["lon"][:] = lon
            tp = nc.createVariable("tp", "f4", dims)
            tp.units = "mm"
            tp[:] = np.stack(fields)

    ensemble_file = tmp_path / "ens.nc"
    write(ensemble_file, [1, 2, 3])
    ensemble = rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, fcst_grid=ensemble_file,
                              fcst_var="tp", members="all")
    assert ensemble.member_numbers == [1, 2, 3]
    for k, member in enumerate(ensemble.members):
        alone_file = tmp_path / f"alone{k}.nc"
        with netCDF4.Dataset(alone_file, "w") as nc:
            nc.createDimension("lat", lat.size)
            nc.createDimension("lon", lon.size)
            nc.createVariable("lat", "f8", ("lat",)).setncattr("units", "degrees_north")
            nc.createVariable("lon", "f8", ("lon",)).setncattr("units", "degrees_east")
            nc["lat"][:] = lat
            nc["lon"][:] = lon
            tp = nc.createVariable("tp", "f4", ("lat", "lon"))
            tp.units = "mm"
            tp[:] = fields[k]
        alone = rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, fcst_grid=alone_file,
                               fcst_var="tp")
        assert len(alone.pairs) > 0
        for name in ("com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"):
            assert member.object_file(name) == alone.object_file(name)
        assert member.pairs.equals(alone.pairs)
    some = rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, fcst_grid=ensemble_file,
                          fcst_var="tp", members="all", member_numbers=[3, 1])
    assert some.member_numbers == [3, 1]
    assert some.members[0].pairs.equals(ensemble.members[2].pairs)
    with pytest.raises(rainobj.RunError, match="no member 7"):
        rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, fcst_grid=ensemble_file,
                       fcst_var="tp", members="all", member_numbers=[7])
    with pytest.raises(TypeError, match="fcst_grid"):
        rainobj.verify(SAMPLE / OBS, SAMPLE / FCST, SAMPLE / LIST, members="all")
