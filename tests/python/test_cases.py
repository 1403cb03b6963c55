"""Many cases in threads and on a two-worker dask.distributed LocalCluster: every case gives
exactly the result of running it alone in this process, in case order, failures in place."""

import os
import pickle

import pytest

pytest.importorskip("numpy")
pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import assert_same_result  # noqa: E402


def with_failures(cases, tmp_path):
    """The generated cases with a bad one in the middle: a missing file and a bad setting."""
    broken = dict(cases[0], case="missing", obs=str(tmp_path / "none.000"))
    refused = dict(cases[1], case="refused", radius="-1")
    return cases[:3] + [broken, refused] + cases[3:]


def in_process(cases):
    return [rainobj.verify(c["obs"], c["fcst"], c["stations"]) for c in cases]


def assert_same_outcomes(outcomes, cases, expected):
    assert len(outcomes) == len(cases)
    results = iter(expected)
    for case, outcome in zip(cases, outcomes):
        if case["case"] == "missing":
            assert isinstance(outcome, FileNotFoundError)
            assert isinstance(outcome, rainobj.RunError) and outcome.kind == "cannot_open"
            assert str(outcome) == f"cannot open {case['obs']}: No such file or directory"
        elif case["case"] == "refused":
            assert isinstance(outcome, ValueError)
            assert str(outcome) == "radius must not be negative: '-1'"
        else:
            assert_same_result(outcome, next(results))


def test_generated_cases_differ(generated_cases):
    # The comparisons below mean something only if the cases are not all alike.
    results = in_process(generated_cases)
    assert len({r.report(utf8=False) for r in results}) == len(results)
    assert all(r.npair > 0 for r in results)


@pytest.mark.parametrize("jobs", [1, 3])
def test_threads_equal_in_process(jobs, generated_cases, tmp_path):
    cases = with_failures(generated_cases, tmp_path)
    outcomes = rainobj.run_cases(cases, jobs=jobs, errors="return")
    assert_same_outcomes(outcomes, cases, in_process(generated_cases))


@pytest.mark.parametrize("jobs", [1, 3])
def test_cases_take_their_threads_from_rainobj_threads(jobs, generated_cases, monkeypatch):
    expected = in_process(generated_cases)
    cases = [dict(c, threads=2) if k % 2 else c for k, c in enumerate(generated_cases)]
    for outcome, result in zip(rainobj.run_cases(cases, jobs=jobs), expected):
        assert_same_result(outcome, result)
    monkeypatch.setenv("RAINOBJ_THREADS", "many")
    outcomes = rainobj.run_cases(generated_cases[:2], jobs=jobs, errors="return")
    assert all(isinstance(o, ValueError) and "RAINOBJ_THREADS" in str(o) for o in outcomes)


def test_result_survives_pickling(generated_cases):
    # What a Dask worker sends back: every table and text, without the compiled result.
    case = generated_cases[2]
    result = rainobj.verify(case["obs"], case["fcst"], case["stations"])
    assert_same_result(pickle.loads(pickle.dumps(result)), result)


def test_first_failure_raised_in_case_order(generated_cases, tmp_path):
    with pytest.raises(FileNotFoundError):
        rainobj.run_cases(with_failures(generated_cases, tmp_path), jobs=2)


def test_relative_names_taken_from_base_dir(generated_cases, tmp_path, monkeypatch):
    case = generated_cases[0]
    folder = os.path.dirname(case["obs"])
    relative = {k: os.path.basename(v) if k != "case" else v for k, v in case.items()}
    relative["merge_rate_obs"] = "0.4"  # CASES.csv gives settings as text
    monkeypatch.chdir(tmp_path)  # not the case folder
    (outcome,) = rainobj.run_cases([relative], base_dir=folder)
    assert_same_result(outcome, rainobj.verify(case["obs"], case["fcst"], case["stations"],
                                               merge_rate_obs=0.4))


def test_dask_cluster_equals_in_process(dask_client, generated_cases, tmp_path):
    cases = with_failures(generated_cases, tmp_path)
    outcomes = rainobj.run_cases(cases, client=dask_client, errors="return")
    assert_same_outcomes(outcomes, cases, in_process(generated_cases))
    # The cases ran on the workers, not here.
    assert len(dask_client.scheduler_info()["workers"]) == 2
