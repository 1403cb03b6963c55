"""Shared helpers of the Python tests: the programs of this build (from CTest's environment),
rainobj-verify runs to compare with, generated cases, and exact comparisons of results."""

import ctypes
import os
import shutil
import subprocess
from pathlib import Path

import pytest

SAMPLE = Path(os.environ.get("RAINOBJ_SAMPLE", Path(__file__).parents[2] / "data" / "sample"))
OBS, FCST, LIST = "12072208.000", "12072020.036", "sta2513.dat"


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"{variable} does not name a built program (run these tests through CTest)")
    return os.path.abspath(path)


class VerifyRun:
    """rainobj-verify's outputs of one case: stdout, stderr, status, the pairs CSV, the case
    record and the object files."""

    def __init__(self, folder, args, utf8=False):
        out = folder / "out"
        csv = folder / "pairs.csv"
        case_csv = folder / "case.csv"
        command = [program("RAINOBJ_VERIFY"), *args, "--out", str(out), "--csv", str(csv),
                   "--case-csv", str(case_csv)]
        if utf8:
            command.append("--utf8")
        run = subprocess.run(command, capture_output=True, timeout=120, check=False)
        self.status = run.returncode
        self.stdout = run.stdout
        self.stderr = run.stderr.decode()
        self.csv = csv.read_text() if csv.exists() else None
        self.case_csv = case_csv.read_text() if case_csv.exists() else None
        self.object_files = {p.name: p.read_bytes() for p in out.glob("*.txt")}

    @property
    def warnings(self):
        """The warnings' texts without "rainobj-verify: ", as Result.warnings holds them."""
        prefix = "rainobj-verify: "
        return [line[len(prefix):] for line in self.stderr.splitlines() if line.startswith(prefix)]

    @property
    def message(self):
        """The stopping message without "rainobj-verify: ", as the exception must carry it."""
        last = self.stderr.strip().splitlines()[-1]
        prefix = "rainobj-verify: "
        assert last.startswith(prefix), self.stderr
        return last[len(prefix):]


@pytest.fixture
def verify_cli(tmp_path):
    count = iter(range(1000))

    def run(*args, utf8=False):
        folder = tmp_path / f"cli{next(count)}"
        folder.mkdir()
        return VerifyRun(folder, [str(a) for a in args], utf8=utf8)

    return run


@pytest.fixture
def sample_paths():
    return SAMPLE / OBS, SAMPLE / FCST, SAMPLE / LIST


def cli_inputs(obs, fcst, stations):
    return ["--obs", obs, "--fcst", fcst, "--stations", stations]


_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]


def strtof(text):
    """The float a text reads as in C (correctly rounded, no detour through double)."""
    import numpy as np
    return np.float32(_libc.strtof(text.encode(), None))


def bits(column):
    """A column's values as bit patterns (floats) or as they are (integers)."""
    import numpy as np
    values = column.to_numpy()
    if values.dtype == np.float32:
        return values.view(np.uint32)
    return values


def assert_same_frame(a, b):
    assert list(a.columns) == list(b.columns)
    for name in a.columns:
        assert a[name].dtype == b[name].dtype, name
        assert (bits(a[name]) == bits(b[name])).all(), name


def assert_same_result(a, b):
    """Every table, text and file of two results, bit for bit."""
    assert a.npair == b.npair
    assert_same_frame(a.pairs, b.pairs)
    assert_same_frame(a.obs_objects, b.obs_objects)
    assert_same_frame(a.fcst_objects, b.fcst_objects)
    assert a.report(utf8=False) == b.report(utf8=False)
    assert a.report(utf8=True) == b.report(utf8=True)
    for name in ("com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"):
        assert a.object_file(name) == b.object_file(name), name
    assert a.warnings == b.warnings
    assert list(a.scores) == list(b.scores)
    assert all(x == y or (x != x and y != y) for x, y in zip(a.scores.values(), b.scores.values()))


@pytest.fixture(scope="session")
def generated_cases(tmp_path_factory):
    """Six generated cases (make-sample, seeds 1..6, both rain patterns), one folder each."""
    make_sample = program("RAINOBJ_MAKE_SAMPLE")
    root = tmp_path_factory.mktemp("cases")
    cases = []
    for seed in range(1, 7):
        folder = root / f"case{seed}"
        pattern = "scattered" if seed % 3 == 0 else "events"
        subprocess.run([make_sample, str(folder), "--seed", str(seed), "--kept", "150",
                        "--pattern", pattern], check=True, capture_output=True, timeout=120)
        cases.append({"case": f"case{seed}", "obs": str(folder / OBS),
                      "fcst": str(folder / FCST), "stations": str(folder / LIST)})
    return cases


def copy_sample(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in (OBS, FCST, LIST):
        shutil.copy(SAMPLE / name, folder / name)
    return folder


@pytest.fixture(scope="module")
def dask_client():
    """A two-worker dask.distributed LocalCluster, workers importing rainobj from the same
    PYTHONPATH as this process."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def assert_same_as_verify_run(result, cli):
    """A Result against rainobj-verify's run of the same case: the pair table bit for bit with
    its CSV, the case record, the report and object files byte for byte, the warnings."""
    from test_verify import assert_pairs_equal_csv, assert_scores_equal_record
    assert cli.status == 0, cli.stderr
    assert_pairs_equal_csv(result.pairs, cli.csv)
    assert_scores_equal_record(result.scores, cli.case_csv)
    assert result.report(utf8=False) == cli.stdout
    for name, content in cli.object_files.items():
        assert result.object_file(name) == content, name
    assert result.warnings == cli.warnings
