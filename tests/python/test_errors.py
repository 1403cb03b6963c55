"""Each kind of error raises its exception with the programs' message."""

import errno

import pytest

pytest.importorskip("numpy")
pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import FCST, LIST, OBS, cli_inputs, copy_sample  # noqa: E402


def case_folder(tmp_path, kind):
    """The sample with one input broken as `kind` says; returns the three paths."""
    folder = copy_sample(tmp_path / kind)
    obs, fcst, stations = folder / OBS, folder / FCST, folder / LIST
    if kind == "missing_obs":
        obs.unlink()
    elif kind == "missing_list":  # the sample's objects need areas, so the list is read
        stations.unlink()
    elif kind == "folder_fcst":
        fcst.unlink()
        fcst.mkdir()
    elif kind == "short_header":
        obs.write_text("diamond 3 12072208.000\n12 07 22 08 0\n")
    elif kind == "short_list":
        stations.write_text("")
    return obs, fcst, stations


# kind, exception, RunError.kind, errno
STOPPED_RUNS = [
    ("missing_obs", FileNotFoundError, "cannot_open", errno.ENOENT),
    ("missing_list", FileNotFoundError, "cannot_open", errno.ENOENT),
    ("folder_fcst", rainobj.RunError, "cannot_read", errno.EISDIR),
    ("short_header", rainobj.RunError, "bad_format", None),
    ("short_list", rainobj.RunError, "bad_format", None),
]


@pytest.mark.parametrize("kind,exception,run_kind,error_number", STOPPED_RUNS)
def test_stopped_run_raises_with_the_programs_message(kind, exception, run_kind, error_number,
                                                      tmp_path, verify_cli):
    paths = case_folder(tmp_path, kind)
    cli = verify_cli(*cli_inputs(*paths))
    assert cli.status == 1
    with pytest.raises(exception) as raised:
        rainobj.verify(*paths)
    error = raised.value
    assert isinstance(error, rainobj.RunError)
    assert isinstance(error, FileNotFoundError) == (exception is FileNotFoundError)
    assert str(error) == cli.message
    assert (error.kind, error.errno) == (run_kind, error_number)


def test_stopped_run_keeps_the_warnings_before_it(tmp_path):
    obs, fcst, stations = case_folder(tmp_path, "missing_list")
    lines = obs.read_text().splitlines(keepends=True)
    obs.write_text("".join(lines[:-1] + ["x 1 2 3 4\n"]))
    with pytest.warns(rainobj.RunWarning, match="is not a number") as seen:
        with pytest.raises(FileNotFoundError) as raised:
            rainobj.verify(obs, fcst, stations)
    assert raised.value.warnings == [str(w.message) for w in seen]


def test_missing_file_to_read_stations(tmp_path):
    with pytest.raises(FileNotFoundError, match="^cannot open .*nothing.000: No such file"):
        rainobj.read_stations(tmp_path / "nothing.000")


# Python keywords and the rainobj-verify options that take the same values.
BAD_SETTINGS = [
    ({"radius": -1}, ["--radius", "-1"]),
    ({"merge_rate_obs": 0.0}, ["--merge-rate-obs", "0.0"]),
    ({"min_rate": 1.5}, ["--min-rate", "1.5"]),
    ({"threshold": "50mm"}, ["--threshold", "50mm"]),
    ({"missing": float("inf")}, ["--missing", "inf"]),
    ({"forecast_grid_code": 1.5}, ["--forecast-grid-code", "1.5"]),
]


@pytest.mark.parametrize("settings,options", BAD_SETTINGS)
def test_bad_setting_raises_value_error_worded_as_the_program(settings, options, sample_paths,
                                                              verify_cli):
    cli = verify_cli(*cli_inputs(*sample_paths), *options)
    assert cli.status == 2 and not cli.object_files
    # "--radius must not be negative: '-1' (see rainobj-verify --help)"
    refusal = cli.stderr.strip()[len("rainobj-verify: --"):].split(" (see ")[0]
    name, reason = refusal.split(" ", 1)
    with pytest.raises(ValueError) as raised:
        rainobj.verify(*sample_paths, **settings)
    assert str(raised.value) == f"{name.replace('-', '_')} {reason}"


@pytest.mark.parametrize("call", [
    lambda p: rainobj.verify(*p, radious=1.0),       # not a setting
    lambda p: rainobj.verify(*p, stations=p[2]),     # a file, given as station_list
    lambda p: rainobj.verify(3, p[1], p[2]),         # neither a path nor a DataFrame
])
def test_wrong_argument_raises_type_error(call, sample_paths):
    with pytest.raises(TypeError):
        call(sample_paths)


def test_object_file_that_cannot_be_written(sample_paths, tmp_path):
    result = rainobj.verify(*sample_paths)
    (tmp_path / "com_ob.txt").mkdir()  # a folder where the file goes
    with pytest.raises(rainobj.RunError) as raised:
        result.write_object_files(tmp_path)
    assert str(raised.value) == f"cannot write {tmp_path / 'com_ob.txt'}: Is a directory"
    assert raised.value.kind == "cannot_write"
