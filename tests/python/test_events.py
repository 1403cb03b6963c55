"""events() against rainobj-events on a small generated sequence: the same five files byte for
byte, DataFrames with the tables' columns, refusals worded as the program's."""

import subprocess
import warnings
from pathlib import Path

import pytest

pd = pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import program  # noqa: E402

FILES = ("events.csv", "event_pairs.csv", "tracks.csv", "summary.json", "events.html")


def _station_file(lon, rain):
    lines = ["diamond 3 x", "24 07 20 06 0", "0", "1 25 0", "1 9"]
    for i in range(3):
        for j in range(3):
            value = 60.0 + i + j if rain else 1.0
            lines.append(f"{57001 + 3 * i + j} {lon + 0.2 * i:.2f} {30.0 + 0.2 * j:.2f} 10 {value}")
    return "\n".join(lines) + "\n"


def _write_sequence(folder, lon):
    """Five hours: a storm moving east from `lon` over 06..08 observed, forecast an hour later."""
    rows = ["time,obs,fcst"]
    for h in range(5):
        (folder / f"o{h}.000").write_text(_station_file(lon + 0.3 * h, h < 3))
        (folder / f"f{h}.036").write_text(_station_file(lon + 0.3 * (h - 1), 1 <= h < 4))
        rows.append(f"2024-07-20T{6 + h:02d},o{h}.000,f{h}.036")
    (folder / "SEQUENCE.csv").write_text("\n".join(rows) + "\n")


@pytest.fixture(scope="module")
def sequence(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sequence")
    _write_sequence(folder, 112.0)
    return folder


def test_events_gives_the_programs_files_and_their_tables(sequence, tmp_path):
    out = tmp_path / "out"
    run = subprocess.run([program("RAINOBJ_EVENTS"), str(sequence / "SEQUENCE.csv"), "--out",
                          str(out), "--quiet", "--time-window", "2"],
                         capture_output=True, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    result = rainobj.events(sequence / "SEQUENCE.csv", time_window=2, jobs=2)
    for name in FILES:
        assert result.files[name] == (out / name).read_bytes(), name
    events, pairs, tracks = result
    assert list(events["side"]) == ["obs", "fcst"]
    assert list(events["start"]) == ["2024-07-20T06", "2024-07-20T07"]
    assert list(pairs[["onset_error_h", "end_error_h", "peak_time_error_h"]].iloc[0]) == [1, 1, 1]
    assert pairs["lag_h"].iloc[0] == 1
    assert len(tracks) == 6 and set(tracks["pieces"]) == {1}
    assert result.summary["hits"] == 1 and result.summary["csi"] == 1
    # Pairs with no forecast point at the observed peak leave that field empty: NaN.
    assert pairs["peak_displacement_km"].isna().all()
    result.write(tmp_path / "again")
    for name in FILES:
        assert (tmp_path / "again" / name).read_bytes() == result.files[name]


def test_a_dataframe_gives_the_same_files(sequence):
    frame = pd.read_csv(sequence / "SEQUENCE.csv")
    frame["threshold"] = [None, 50, None, None, None]  # an empty cell takes the default
    from_file = rainobj.events(sequence / "SEQUENCE.csv")
    from_frame = rainobj.events(frame, base_dir=sequence)
    assert from_frame.files == from_file.files
    # A parsed time column, naive or with a zone (taken in UTC), reads as its ISO text.
    parsed = frame.assign(time=pd.to_datetime(frame["time"]))
    assert rainobj.events(parsed, base_dir=sequence).files == from_file.files
    zoned = parsed.assign(time=parsed["time"].dt.tz_localize("UTC").dt.tz_convert("Asia/Shanghai"))
    assert rainobj.events(zoned, base_dir=sequence).files == from_file.files
    # A cell of no kind a table holds is named by its line and column.
    with pytest.raises(ValueError, match=r"sequence DataFrame line 1: column 'obs' must be a "
                                         "number or a text, not dict"):
        rainobj.events(frame.assign(obs=[{}] + list(frame["obs"][1:])), base_dir=sequence)
    frame.loc[2, "time"] = "2024-07-20T06"
    with pytest.raises(ValueError, match="sequence DataFrame line 3: time 2024-07-20T06 appears "
                                         r"twice \(also line 1\)"):
        rainobj.events(frame, base_dir=sequence)


def test_events_settings_reach_every_time(sequence):
    # Above 70 no station rains: no events at all.
    result = rainobj.events(sequence / "SEQUENCE.csv", threshold=70)
    assert len(result.events) == 0 and result.summary["csi"] is None


@pytest.mark.parametrize("table, error", [
    ("time,obs,fcst\n2024-07-20T6,o0.000,f0.036\n",
     "line 2: column 'time' is not a time like 2024-07-20T06: '2024-07-20T6'"),
    ("time,obs,fcst,colour\n2024-07-20T06,o0.000,f0.036,red\n",
     "line 1: unknown column 'colour' (time or a setting of a case)"),
])
def test_a_table_the_program_refuses_is_a_value_error(sequence, tmp_path, table, error):
    path = tmp_path / "SEQUENCE.csv"
    path.write_text(table)
    with pytest.raises(ValueError, match=error.replace("(", r"\(").replace(")", r"\)")):
        rainobj.events(path)


def test_bad_settings_are_value_errors(sequence):
    with pytest.raises(ValueError, match=r"--link-rate must lie in \(0, 1\]"):
        rainobj.events(sequence / "SEQUENCE.csv", link_rate=0)
    with pytest.raises(ValueError, match="jobs must be"):
        rainobj.events(sequence / "SEQUENCE.csv", jobs=0)
    with pytest.raises(ValueError, match="basemap needs a folder of GSHHG files or none"):
        rainobj.events(sequence / "SEQUENCE.csv", basemap="")


@pytest.mark.parametrize("basemap", ["none", "gshhg", "low"])
def test_basemap_chooses_the_track_maps_coastlines_as_the_program(tmp_path, monkeypatch, basemap):
    """basemap= as rainobj-events --basemap takes it: none, a folder without GSHHG's files (the
    program's warning as a RunWarning) and a folder of Debian's low files, each the program's
    page; the default folder ($RAINOBJ_GSHHG_DIR here) has none, so coastlines come from `low`."""
    folder = tmp_path / "coast"
    folder.mkdir()
    _write_sequence(folder, 120.5)  # near Hangzhou Bay: the map's window holds coast
    debian = Path("/usr/share/gmt-gshhg")
    for name in ("gshhg", "low"):
        (tmp_path / name).mkdir()
    for name in ("binned_GSHHS_l.nc", "binned_border_l.nc"):
        if (debian / name).exists():
            (tmp_path / "low" / name).symlink_to(debian / name)
    monkeypatch.setenv("RAINOBJ_GSHHG_DIR", str(tmp_path / "gshhg"))
    source = "none" if basemap == "none" else str(tmp_path / basemap)
    if basemap == "low" and not rainobj._core.basemap(0, 360, -90, 90, source)["present"]:
        pytest.skip(f"needs GSHHG's low files under {debian} (apt-get install gmt-gshhg-low) "
                    "and the NetCDF reader")
    out = tmp_path / "out"
    run = subprocess.run([program("RAINOBJ_EVENTS"), str(folder / "SEQUENCE.csv"), "--out",
                          str(out), "--quiet", "--basemap", source],
                         capture_output=True, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    said = [line.removeprefix("rainobj-events: ") for line in run.stderr.decode().splitlines()]
    assert bool(said) == (basemap == "gshhg")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # A path-like folder is taken as its text.
        result = rainobj.events(folder / "SEQUENCE.csv",
                                basemap=tmp_path / basemap if basemap == "gshhg" else source)
    assert [str(w.message) for w in caught if issubclass(w.category, rainobj.RunWarning)] == said
    assert result.files["events.html"] == (out / "events.html").read_bytes()
    assert ('class="coastline"' in result.files["events.html"].decode()) == (basemap == "low")


def test_a_missing_file_names_its_time(sequence, tmp_path):
    (tmp_path / "SEQUENCE.csv").write_text("time,obs,fcst\n2024-07-20T06,none.000,none.036\n")
    with pytest.raises(FileNotFoundError, match=r"line 2 \(2024-07-20T06\): .*none\.000"):
        rainobj.events(tmp_path / "SEQUENCE.csv")


def test_a_percentile_is_each_times_own_as_the_program_takes_it(sequence, tmp_path):
    out = tmp_path / "out"
    run = subprocess.run([program("RAINOBJ_EVENTS"), str(sequence / "SEQUENCE.csv"), "--out",
                          str(out), "--quiet", "--threshold", "p50"],
                         capture_output=True, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    result = rainobj.events(sequence / "SEQUENCE.csv", threshold="p50")
    for name in FILES:
        assert result.files[name] == (out / name).read_bytes(), name
    # A dry hour (every station 1.0) keeps none; a wet hour its stations above its own median
    # (60..64 over 3 x 3 stations: 62), whatever their amounts.
    tracks = result.tracks
    assert set(tracks["stations"]) == {3}
    assert list(result.events["start"]) == ["2024-07-20T06", "2024-07-20T07"]


def test_a_season_of_sequences_gives_the_programs_files(sample_paths, tmp_path):
    """Two sequence rows of three times each: season() writes what rainobj-season writes,
    events_summary.csv included, in threads and from merged parts alike."""
    obs, fcst, stations = sample_paths
    rows = ["time,obs,fcst,stations"] + [f"2024-07-20T0{h},{obs},{fcst},{stations}"
                                         for h in range(3)]
    (tmp_path / "SEQUENCE.csv").write_text("\n".join(rows) + "\n")
    (tmp_path / "CASES.csv").write_text("case,model,lead,sequence,link_rate\n"
                                        "d1,A,12,SEQUENCE.csv,\nd2,A,12,SEQUENCE.csv,0.5\n")
    out = tmp_path / "out"
    subprocess.run([program("RAINOBJ_SEASON"), str(tmp_path / "CASES.csv"), "--out", str(out),
                    "--bootstrap", "20", "--time-window", "2", "--quiet"], check=True)
    s = rainobj.season(tmp_path / "CASES.csv", bootstrap=20, time_window=2)
    assert sorted(s.files) == sorted(p.name for p in out.iterdir())
    for name, data in s.files.items():
        assert data == (out / name).read_bytes(), name
    assert list(s.events_summary["group"]) == ["model_lead", "all"]
    assert (s.events_summary["sequences"] == 2).all()
    assert s.events_summary["event_hits"].iloc[0] > 0
    parts = [rainobj.seasons._part(k, rainobj.seasons._table(tmp_path / "CASES.csv", None),
                                   rainobj.seasons._defaults({}), 2, 20, 1, 0.3, 2.0)
             for k in range(2)]
    assert rainobj.seasons._core.merge_season_parts(parts) == s.files


def test_a_sequence_row_reads_no_station_list_unless_given(sequence, sample_paths, tmp_path,
                                                           monkeypatch):
    """As rainobj-events: no sta2513.dat here, and the sequence runs without one; an ordinary
    row still takes the default list (and fails without it)."""
    obs, fcst, _ = sample_paths
    (tmp_path / "CASES.csv").write_text("case,obs,fcst,sequence\n"
                                        f"o,{obs},{fcst},\ns,,,{sequence / 'SEQUENCE.csv'}\n")
    monkeypatch.chdir(tmp_path)
    subprocess.run([program("RAINOBJ_SEASON"), "CASES.csv", "--out", "out", "--bootstrap", "20",
                    "--quiet"], capture_output=True, check=False)
    s = rainobj.season("CASES.csv", bootstrap=20)
    assert list(s.cases["status"]) == ["failed", "ok"]
    assert "sta2513.dat" in s.cases["message"].iloc[0]
    assert list(s.cases["kind"]) == ["objects", "sequence"]
    assert s.files["events_summary.csv"] == (tmp_path / "out" / "events_summary.csv").read_bytes()
    assert s.events_summary["event_hits"].iloc[-1] == 1


def test_write_never_replaces_an_input_of_the_sequence(sequence, tmp_path):
    """As rainobj-events refuses an --out that would replace its table or a time's file."""
    folder = tmp_path / "clash"
    folder.mkdir()
    for name in ("o0.000", "f0.036"):
        (folder / name).write_bytes((sequence / name).read_bytes())
    (folder / "events.csv").write_text("time,obs,fcst\n2024-07-20T06,o0.000,tracks.csv\n")
    (folder / "tracks.csv").write_bytes((sequence / "f0.036").read_bytes())
    table, first = (folder / "events.csv").read_bytes(), (folder / "tracks.csv").read_bytes()
    events = rainobj.events(folder / "events.csv", threshold=50)
    with pytest.raises(ValueError, match=r"is the input table of times .*nothing was written"):
        events.write(folder)
    (folder / "table.csv").write_bytes(table)
    with pytest.raises(ValueError, match=r"tracks.csv in .* is the input --fcst .* of time "
                                         r"2024-07-20T06; nothing was written"):
        rainobj.events(folder / "table.csv", threshold=50).write(folder)
    assert (folder / "events.csv").read_bytes() == table
    assert (folder / "tracks.csv").read_bytes() == first
    assert not (folder / "summary.json").exists()
