"""season() against rainobj-season on a generated season: the same five files byte for byte and
DataFrames holding the tables' values, from a CASES.csv or a DataFrame, in threads and on a
two-worker dask.distributed LocalCluster; refusals worded as the program's."""

import csv
import io
import math
import subprocess

import pytest

np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import program  # noqa: E402

FILES = ("cases.csv", "pairs.csv", "summary.csv", "summary.json", "report.html")


@pytest.fixture(scope="module")
def season_dir(tmp_path_factory):
    """make-sample --season: 3 days, 12 cases; CASES-failing.csv adds a case whose observed
    file is missing, CASES-radius.csv a radius column with empty cells."""
    folder = tmp_path_factory.mktemp("season") / "season"
    subprocess.run([program("RAINOBJ_MAKE_SAMPLE"), str(folder), "--season", "3", "--seed", "5"],
                   check=True, capture_output=True, timeout=120)
    lines = (folder / "CASES.csv").read_text().splitlines()
    assert len(lines) == 13
    broken = lines[1].split(",")
    broken[0], broken[1] = "missing_obs", "obs/none.000"
    (folder / "CASES-failing.csv").write_text("\n".join(lines[:6] + [",".join(broken)] + lines[6:])
                                              + "\n")
    frame = pd.read_csv(folder / "CASES.csv")
    frame["radius"] = [1.5 if k % 3 == 0 else (None if k % 3 == 1 else 2.5)
                       for k in range(len(frame))]
    frame.to_csv(folder / "CASES-radius.csv", index=False)
    return folder


def season_cli(cases_csv, out, *options):
    """rainobj-season's run: (exit status, stderr, file name -> bytes)."""
    run = subprocess.run([program("RAINOBJ_SEASON"), str(cases_csv), "--out", str(out), "--quiet",
                          *map(str, options)], capture_output=True, timeout=300, check=False)
    files = {name: (out / name).read_bytes() for name in FILES if (out / name).exists()}
    return run.returncode, run.stderr.decode(), files


def assert_frame_holds_csv(frame, text):
    """Each cell of a season DataFrame against its field in the file: text as written,
    counts as int64, other numbers the float the decimal reads as, NaN for an empty field."""
    rows = list(csv.reader(io.StringIO(text)))
    assert list(frame.columns) == rows[0]
    assert len(frame) == len(rows) - 1
    for name, fields in zip(rows[0], zip(*rows[1:])):
        values = frame[name].tolist()
        if name in ("case", "model", "lead", "threshold", "status", "message", "group"):
            assert values == list(fields), name
        elif frame[name].dtype == np.int64:
            assert values == [int(f) for f in fields], name
        else:
            assert frame[name].dtype == np.float64, name
            for value, field in zip(values, fields):
                assert (math.isnan(value) and field == "") or value == float(field), name


def assert_same_files(season, files):
    assert sorted(season.files) == sorted(FILES) == sorted(files)
    for name in FILES:
        assert season.files[name] == files[name], name


SETTINGS = [
    ({}, []),
    ({"threshold": 40, "merge_rate_obs": 0.4, "bootstrap": 200, "seed": 7},
     ["--threshold", "40", "--merge-rate-obs", "0.4", "--bootstrap", "200", "--seed", "7"]),
    # Each case at each threshold, the forecast's by frequency matching.
    ({"threshold": [30, "p90"], "fcst_threshold": "match", "bootstrap": 100},
     ["--threshold", "30,p90", "--fcst-threshold", "match", "--bootstrap", "100"]),
]


@pytest.mark.parametrize("settings,options", SETTINGS)
def test_season_equals_rainobj_season(settings, options, season_dir, tmp_path):
    cases_csv = season_dir / "CASES-failing.csv"
    status, stderr, files = season_cli(cases_csv, tmp_path / "out", *options)
    assert status == 1 and "1 of 13 cases failed" in stderr

    season = rainobj.season(cases_csv, jobs=3, **settings)
    assert_same_files(season, files)
    cases, pairs, summary = season
    assert_frame_holds_csv(cases, files["cases.csv"].decode())
    assert_frame_holds_csv(pairs, files["pairs.csv"].decode())
    assert_frame_holds_csv(summary, files["summary.csv"].decode())
    assert len(pairs) > 12 and summary["group"].tolist()[-1] == "all"
    failed = season.failed
    assert failed["case"].tolist() == ["missing_obs"]
    assert failed["message"].iloc[0].startswith("cannot open ")
    # One thread gives the same bytes.
    assert rainobj.season(cases_csv, jobs=1, **settings).files == season.files

    season.write(tmp_path / "written")
    assert {n: (tmp_path / "written" / n).read_bytes() for n in FILES} == files


def test_dataframe_cells_read_as_the_files(season_dir, tmp_path):
    # Relative file names from base_dir, whole numbers without a fraction (lead 12, grid code
    # 2), NaN and pandas' NA taking the default: the run of the CSV pandas writes.
    frame = pd.read_csv(season_dir / "CASES-radius.csv")
    assert frame["radius"].isna().any() and frame["lead"].dtype == np.int64
    frame["forecast_grid_code"] = pd.array([2, None] * (len(frame) // 2), dtype="Int64")
    written = season_dir / "CASES-codes.csv"
    frame.to_csv(written, index=False)
    assert ",2\n" in written.read_text() and ",\n" in written.read_text()
    status, stderr, files = season_cli(written, tmp_path / "out", "--radius", "1")
    assert status == 0, stderr
    season = rainobj.season(frame, base_dir=season_dir, radius=1)
    assert_same_files(season, files)


def test_dataframe_threshold_cells_hold_lists(season_dir, tmp_path):
    # A list in a cell is the list of the command line; the threshold is a text column (a
    # label such as "p90"), the amounts used are numbers.
    status, stderr, files = season_cli(season_dir / "CASES.csv", tmp_path / "out",
                                       "--threshold", "30,50", "--bootstrap", "50")
    assert status == 0, stderr
    frame = pd.read_csv(season_dir / "CASES.csv")
    frame["threshold"] = [[30, 50]] * len(frame)
    season = rainobj.season(frame, base_dir=season_dir, bootstrap=50)
    assert_same_files(season, files)
    assert season.cases["threshold"].tolist() == ["30", "50"] * len(frame)
    assert season.cases["threshold_obs"].dtype == np.float64
    at_50 = season.summary[season.summary["threshold"] == "50"]
    assert at_50["group"].tolist()[-1] == "all" and at_50["cases"].tolist()[-1] == len(frame)


def test_fss_in_long_form_holds_the_summarys_columns(season_dir):
    season = rainobj.season(season_dir / "CASES.csv", threshold=[30, 50], fss_radius=[0.5, 2],
                            bootstrap=50)
    fss, summary = season.fss, season.summary
    # A row per group (its threshold's "all" rows too) and radius.
    assert len(fss) == 2 * len(summary)
    assert sorted(set(fss["radius"])) == [0.5, 2.0]
    keys = ["group", "model", "lead", "threshold"]
    for radius, suffix in ((0.5, "0.5"), (2.0, "2")):
        long = fss[fss["radius"] == radius].reset_index(drop=True)
        pd.testing.assert_frame_equal(long[keys], summary[keys])
        for name, column in (("fss", ""), ("fss_lo", "_lo"), ("fss_hi", "_hi"),
                             ("fss_uniform", "_uniform")):
            assert long[name].tolist() == summary[f"fss_r{suffix}{column}"].tolist(), name
        assert long["cases"].tolist() == summary[f"fss_r{suffix}_cases"].tolist()
    assert rainobj.season(season_dir / "CASES.csv", bootstrap=0).fss.empty


def test_dask_cluster_equals_in_process(dask_client, season_dir):
    cases_csv = season_dir / "CASES-failing.csv"
    in_process = rainobj.season(cases_csv)
    # The default count of tasks (11 for two threads), or one task per case: the same tables.
    for tasks in (None, 13):
        on_cluster = rainobj.season(cases_csv, client=dask_client, tasks=tasks)
        assert on_cluster.files == in_process.files
        pd.testing.assert_frame_equal(on_cluster.cases, in_process.cases, check_exact=True)
    assert len(dask_client.scheduler_info()["workers"]) == 2
    # At several thresholds the parts carry each case's rows: the same files.
    listed = dict(threshold=[30, "p90"], bootstrap=50)
    assert (rainobj.season(cases_csv, client=dask_client, **listed).files ==
            rainobj.season(cases_csv, **listed).files)


def test_refusals_as_the_program(season_dir, tmp_path):
    bad = season_dir / "CASES-bad.csv"
    bad.write_text("case,obs,fcst,radius\none,a.000,b.036,-1\n")
    status, stderr, files = season_cli(bad, tmp_path / "out")
    assert status == 2 and not files
    message = stderr.strip().removeprefix("rainobj-season: ")
    assert message == f"{bad} line 2: column 'radius' must not be negative: '-1'"
    with pytest.raises(ValueError) as refused:
        rainobj.season(bad)
    assert str(refused.value) == message

    frame = pd.DataFrame({"case": ["one", "two"], "obs": ["a.000"] * 2, "fcst": ["b.036"] * 2,
                          "colour": ["red", "blue"]})
    with pytest.raises(ValueError, match="^cases DataFrame line 1: unknown column 'colour'"):
        rainobj.season(frame)
    with pytest.raises(FileNotFoundError, match="cannot open .*none.csv"):
        rainobj.season(season_dir / "none.csv")
    with pytest.raises(TypeError, match="'colour' is not a setting"):
        rainobj.season(season_dir / "CASES.csv", colour="red")
    with pytest.raises(ValueError, match="bootstrap must be a whole number"):
        rainobj.season(season_dir / "CASES.csv", bootstrap=-1)


# A season of many copies of the sample case: a minute or more of work, interrupted after a
# second. The child says when season() is called (reading the table takes milliseconds), so
# the signal lands inside the library's run; after the interrupt a small season still runs.
INTERRUPTED_SEASON = r"""
import sys, time
import rainobj
print("starting", flush=True)
started = time.monotonic()
try:
    rainobj.season(sys.argv[1], jobs=2, bootstrap=0)
    print("completed", flush=True)
except KeyboardInterrupt:
    print(f"interrupted after {time.monotonic() - started:.1f} s", flush=True)
print("then", len(rainobj.season(sys.argv[2], jobs=2, bootstrap=0).cases), "cases", flush=True)
"""


def test_ctrl_c_stops_a_running_season(tmp_path):
    import signal
    import sys
    import time
    from conftest import copy_sample, OBS, FCST, LIST
    folder = copy_sample(tmp_path / "sample")
    rows = [f"c{k},{OBS},{FCST},{LIST}" for k in range(40000)]
    (folder / "CASES.csv").write_text("case,obs,fcst,stations\n" + "\n".join(rows) + "\n")
    (folder / "SMALL.csv").write_text("case,obs,fcst,stations\n" + "\n".join(rows[:3]) + "\n")
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_SEASON, str(folder / "CASES.csv"),
                              str(folder / "SMALL.csv")], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "starting\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        # Far less than the season's own time: the interrupt did not wait for its end.
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    assert out.startswith("interrupted after ") and out.endswith("then 3 cases\n"), out + err


def test_ensemble_season_equals_rainobj_season(tmp_path):
    """A generated ensemble season: the same six files as rainobj-season, the ensemble table as a
    DataFrame, the summary's ensemble columns; a dask cluster gives the same bytes (the parts
    carry the counts)."""
    folder = tmp_path / "ens"
    subprocess.run([program("RAINOBJ_MAKE_SAMPLE"), str(folder), "--season", "2", "--stations",
                    "900", "--members", "3"], check=True, capture_output=True, timeout=120)
    status, stderr, _ = season_cli(folder / "CASES.csv", tmp_path / "out", "--bootstrap", "50")
    assert status == 0, stderr
    season = rainobj.season(folder / "CASES.csv", jobs=2, bootstrap=50)
    names = FILES + ("ensemble.csv",)
    assert sorted(season.files) == sorted(names)
    for name in names:
        assert season.files[name] == (tmp_path / "out" / name).read_bytes(), name
    assert_frame_holds_csv(season.summary, season.files["summary.csv"].decode())
    ensemble = season.ensemble
    assert set(ensemble["table"]) == {"reliability", "rank", "objects", "fcst_object_reliability"}
    reliability = ensemble[(ensemble["group"] == "all") & (ensemble["table"] == "reliability")]
    all_row = season.summary[season.summary["group"] == "all"].iloc[0]
    assert reliability["count"].sum() == all_row["ensemble_stations"]
    assert 0.0 <= all_row["brier"] <= 1.0 and all_row["members"] == 3
    season.write(tmp_path / "written")
    assert (tmp_path / "written" / "ensemble.csv").read_bytes() == season.files["ensemble.csv"]
    # A season without members has no ensemble table.
    plain = tmp_path / "plain"
    subprocess.run([program("RAINOBJ_MAKE_SAMPLE"), str(plain), "--season", "1", "--stations",
                    "900"], check=True, capture_output=True, timeout=120)
    assert rainobj.season(plain / "CASES.csv", bootstrap=0).ensemble is None


def test_write_never_replaces_the_table_of_cases(season_dir, tmp_path):
    """A table named cases.csv and written into its own folder, as rainobj-season refuses it."""
    table = (season_dir / "CASES.csv").read_text().replace(",obs/", f",{season_dir}/obs/")
    table = table.replace(",regional/", f",{season_dir}/regional/")
    table = table.replace(",global/", f",{season_dir}/global/")
    table = table.replace(",sta2513.dat", f",{season_dir}/sta2513.dat")
    (tmp_path / "cases.csv").write_text(table)
    season = rainobj.season(tmp_path / "cases.csv", bootstrap=0)
    with pytest.raises(ValueError, match=r"cases.csv in .* is the input table of cases .*cases.csv; "
                                         r"nothing was written"):
        season.write(tmp_path)
    assert (tmp_path / "cases.csv").read_text() == table
    assert not (tmp_path / "summary.csv").exists()
    season.write(tmp_path / "out")
    assert (tmp_path / "out" / "cases.csv").read_bytes() == season.files["cases.csv"]
