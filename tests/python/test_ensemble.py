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
    with pytest.raises(ValueError, match="member numbers"):
        rainobj.verify(SAMPLE / OBS, station_list=SAMPLE / LIST, members=[SAMPLE / FCST],
                       member_numbers=[1, 2])
