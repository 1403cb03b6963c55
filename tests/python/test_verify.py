"""verify() against rainobj-verify: the pair table bit for bit with its CSV, the report and the
object files byte for byte, the kept stations' object numbers, warnings with its texts."""

import math
import warnings

import pytest

np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import OBS, FCST, LIST, SAMPLE, cli_inputs, copy_sample, strtof  # noqa: E402

INTEGER_COLUMNS = ("pair", "obs_stations", "fcst_stations")
COUNT_NAMES = {"obs_kept", "fcst_kept", "a", "b", "c", "d", "obs_objects", "fcst_objects",
               "hits", "misses", "false_alarms", "obs_matched", "fcst_matched"}


def assert_pairs_equal_csv(pairs, csv_text):
    lines = csv_text.splitlines()
    assert list(pairs.columns) == lines[0].split(",")
    assert len(pairs) == len(lines) - 1
    for name in pairs.columns:
        assert pairs[name].dtype == (np.int64 if name in INTEGER_COLUMNS else np.float32), name
    for row, line in zip(pairs.itertuples(index=False), lines[1:]):
        for name, value, field in zip(pairs.columns, row, line.split(",")):
            if name in INTEGER_COLUMNS:
                assert value == int(field), name
            elif field == "":
                assert math.isnan(value), name
            else:
                expected = strtof(field)
                assert np.float32(value).view(np.uint32) == expected.view(np.uint32), \
                    f"{name}: {value!r} against the CSV's {field}"


def assert_scores_equal_record(scores, record_text):
    """Result.scores against rainobj-verify's --case-csv record: the same names in the same
    order, counts equal, each score the float its field reads back as (NaN for empty)."""
    header, row = record_text.splitlines()
    assert list(scores) == header.split(",")
    for (name, value), field in zip(scores.items(), row.split(",")):
        if name in COUNT_NAMES:
            assert type(value) is int and value == int(field), name
        elif field == "":
            assert type(value) is float and math.isnan(value), name
        else:
            assert type(value) is float and value == float(field), name


# Settings as keywords and as rainobj-verify's options; the last ones leave empty CSV fields
# (objects of four stations or fewer) and drop the missing-value stations.
SETTINGS = [
    ({}, []),
    ({"threshold": 100, "radius": 1.5}, ["--threshold", "100", "--radius", "1.5"]),
    ({"merge_rate_obs": 0.5, "merge_rate_fcst": "0.45", "min_rate": np.float32(0.2)},
     ["--merge-rate-obs", "0.5", "--merge-rate-fcst", "0.45", "--min-rate", "0.2"]),
    ({"threshold": 25.0, "missing": 9999, "forecast_grid_code": 2, "radius": 0.5},
     ["--threshold", "25", "--missing", "9999", "--forecast-grid-code", "2", "--radius", "0.5"]),
    ({"matcher": "single-stage", "threshold": 25.0}, ["--matcher", "single-stage", "--threshold", "25"]),
    ({"fss_radius": [0.5, 1, 2.5], "threshold": 25.0},
     ["--fss-radius", "0.5,1,2.5", "--threshold", "25"]),
    # Threads change nothing: one thread here, three in the program.
    ({"threads": 1, "threshold": 10}, ["--threads", "3", "--threshold", "10"]),
]


@pytest.mark.parametrize("settings,options", SETTINGS)
def test_sample_equals_rainobj_verify(settings, options, sample_paths, verify_cli):
    result = rainobj.verify(*sample_paths, **settings)
    gbk = verify_cli(*cli_inputs(*sample_paths), *options)
    utf8 = verify_cli(*cli_inputs(*sample_paths), *options, utf8=True)
    assert gbk.status == 0 and utf8.status == 0

    assert_pairs_equal_csv(result.pairs, gbk.csv)
    assert_scores_equal_record(result.scores, gbk.case_csv)
    assert result.npair == len(result.pairs)
    assert result.report(utf8=False) == gbk.stdout
    assert result.report(utf8=True).encode("utf-8") == utf8.stdout
    assert sorted(gbk.object_files) == ["com_ec.txt", "com_ob.txt", "mat_ec.txt", "mat_ob.txt"]
    for name, content in gbk.object_files.items():
        assert result.object_file(name) == content, name


def test_threads_come_from_rainobj_threads_when_not_given(sample_paths, monkeypatch):
    expected = rainobj.verify(*sample_paths, threads=1, threshold=10).pairs
    monkeypatch.setenv("RAINOBJ_THREADS", "4")
    pd.testing.assert_frame_equal(rainobj.verify(*sample_paths, threshold=10).pairs, expected)
    monkeypatch.setenv("RAINOBJ_THREADS", "none")
    with pytest.raises(ValueError, match="RAINOBJ_THREADS needs a whole number of 1 or more"):
        rainobj.verify(*sample_paths)
    # Given, it holds over the variable.
    pd.testing.assert_frame_equal(rainobj.verify(*sample_paths, threads=2, threshold=10).pairs,
                                  expected)
    with pytest.raises(ValueError, match="threads needs a whole number of 1 or more"):
        rainobj.verify(*sample_paths, threads=0)


def test_sample_has_pairs_and_empty_fields(sample_paths):
    # The cases above must cover both kinds of CSV field.
    assert rainobj.verify(*sample_paths).npair == 5
    pairs = rainobj.verify(*sample_paths, threshold=25.0, missing=9999, forecast_grid_code=2,
                           radius=0.5).pairs
    assert pairs.isna().to_numpy().any()


def test_write_object_files_as_the_program(sample_paths, verify_cli, tmp_path):
    result = rainobj.verify(*sample_paths)
    folder = tmp_path / "new" / "objects"
    result.write_object_files(folder)
    cli = verify_cli(*cli_inputs(*sample_paths))
    assert {p.name: p.read_bytes() for p in folder.iterdir()} == cli.object_files


def object_rows(content):
    """(id, object number) of each station line of an object file, in file order."""
    lines = content.decode("gbk").splitlines()[5:]
    return [(float(line.split()[0]), int(float(line.split()[4]))) for line in lines]


@pytest.mark.parametrize("side", ["obs", "fcst"])
def test_kept_stations_carry_both_object_numbers(side, sample_paths):
    result = rainobj.verify(*sample_paths)
    kept = getattr(result, f"{side}_objects")
    assert list(kept.columns) == ["id", "lon", "lat", "precip", "object_identified",
                                  "object_matched"]
    suffix = "ob" if side == "obs" else "ec"
    identified = object_rows(result.object_file(f"com_{suffix}.txt"))
    matched = object_rows(result.object_file(f"mat_{suffix}.txt"))
    # Identification order is com file order; matching moves rows, so compare as sets.
    assert list(zip(kept["id"].astype(float), kept["object_identified"])) == identified
    assert sorted(zip(kept["id"].astype(float), kept["object_matched"])) == sorted(matched)
    assert (kept["precip"] > 50.0).all()
    # Matching renumbers: pair k is object k on both sides.
    assert set(range(1, result.npair + 1)) <= set(kept["object_matched"])


def test_read_stations_keeps_every_record(sample_paths):
    frame = rainobj.read_stations(sample_paths[0])
    assert list(frame.columns) == ["id", "lon", "lat", "alt", "precip"]
    assert (frame.dtypes == np.float32).all()
    assert len(frame) == 2513
    assert frame.iloc[0].tolist() == [50001.0, np.float32(123.07), np.float32(53.27),
                                      np.float32(14.9), np.float32(0.2)]
    stations = rainobj.read_station_list(sample_paths[2])
    assert list(stations.columns) == ["id", "lon", "lat"]
    # 50001  5316  12304: 53 degrees 16 minutes north, 123 degrees 4 minutes east.
    assert stations.iloc[0].tolist() == [50001.0, rainobj.degrees_minutes(12304.0),
                                         rainobj.degrees_minutes(5316.0)]
    assert abs(stations.iloc[0]["lat"] - (53 + 16 / 60)) < 1e-4


def with_bad_record(folder):
    """The sample with 9999 in the observed file's line 99 and a station id holding letters in
    its line 100."""
    copy_sample(folder)
    path = folder / OBS
    lines = path.read_text().splitlines(keepends=True)
    lines[98] = "57999  116.50  30.50    10.0 9999.0\n"
    lines[99] = "5A123  116.00  30.00    10.0   80.0\n"
    path.write_text("".join(lines))
    return folder


def test_warnings_carry_the_programs_texts(tmp_path, verify_cli):
    folder = with_bad_record(tmp_path / "bad")
    paths = [folder / OBS, folder / FCST, folder / LIST]
    cli = verify_cli(*cli_inputs(*paths))
    expected = [line[len("rainobj-verify: "):] for line in cli.stderr.splitlines()
                if line.startswith("rainobj-verify: ")]
    assert len(expected) == 2 and "line 100" in expected[0]
    assert expected[1].endswith("kept as precipitation (--missing 9999 drops them)")

    with pytest.warns(rainobj.RunWarning) as seen:
        result = rainobj.verify(*paths)
    assert [str(w.message) for w in seen] == expected
    assert result.warnings == expected
    assert seen[0].filename == __file__  # pointed at the caller

    # Reading the whole file counts the records read instead of the stations kept.
    with pytest.warns(rainobj.RunWarning) as seen:
        frame = rainobj.read_stations(paths[0])
    assert [str(w.message) for w in seen] == [
        f'{paths[0]}: line 100: item "5A123" is not a number; reading stopped there, '
        '94 records read']
    assert len(frame) == 94

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert rainobj.verify(SAMPLE / OBS, SAMPLE / FCST, SAMPLE / LIST).warnings == []


def test_matcher_keyword(sample_paths):
    assert rainobj.verify(*sample_paths).settings["matcher"] == "two-stage"
    assert rainobj.verify(*sample_paths, matcher="single-stage").settings["matcher"] == "single-stage"
    with pytest.raises(ValueError, match="matcher must be two-stage or single-stage: 'greedy'"):
        rainobj.verify(*sample_paths, matcher="greedy")


def test_threshold_list_gives_each_single_run_with_threshold_columns(sample_paths):
    listed = rainobj.verify(*sample_paths, threshold=[50, 10.5, "p99"], fcst_threshold="match")
    assert isinstance(listed, rainobj.ThresholdResults) and len(listed) == 3
    assert [r.threshold for r in listed] == ["50", "10.5", "p99"]
    pairs, scores = listed.pairs, listed.scores
    assert list(pairs.columns[:3]) == ["threshold", "threshold_obs", "threshold_fcst"]
    assert list(scores["threshold"]) == ["50", "10.5", "p99"]
    for k, result in enumerate(listed):
        amount_obs, amount_fcst = result.threshold_amounts
        alone = rainobj.verify(*sample_paths, threshold=float(np.float32(amount_obs)),
                               fcst_threshold=float(np.float32(amount_fcst)))
        # The amounts alone are still a case with a forecast threshold of its own.
        assert len(alone) == 1
        single = alone[0]
        assert result.report() == single.report()
        for name in ("com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"):
            assert result.object_file(name) == single.object_file(name)
        rows = pairs[pairs["threshold"] == result.threshold].drop(
            columns=["threshold", "threshold_obs", "threshold_fcst"]).reset_index(drop=True)
        pd.testing.assert_frame_equal(rows, single.pairs)
        assert scores.iloc[k]["obs_kept"] == single.scores["obs_kept"]
        assert scores.iloc[k]["fcst_kept"] <= scores.iloc[k]["obs_kept"]


def test_one_amount_is_the_plain_result(sample_paths):
    assert isinstance(rainobj.verify(*sample_paths, threshold=[25]), rainobj.Result)
    with pytest.raises(ValueError, match="threshold is given twice: '25.0'"):
        rainobj.verify(*sample_paths, threshold=[25, 25.0])
