"""Many cases at once: in threads of this process, or as tasks on a dask.distributed cluster.

A case is a dict of settings named as CASES.csv's columns and rainobj-verify's options (obs,
fcst, stations, threshold, merge_rate_obs, ...; values as numbers or as the CSV's texts), with
an optional "case" entry naming it. Each case runs through the library exactly as verify()
runs it, so a case gives the same result whichever way it is run, and results come back in
case order. The library releases the GIL, so threads run cases in parallel.
"""

import os
from concurrent.futures import ThreadPoolExecutor

from . import _core
from .verification import _warn, apply_settings, case_options, run, with_thread_default

CASE_NAME = "case"


def _resolved(case, base_dir):
    """The case with relative file names made absolute against `base_dir`, so that a worker in
    another folder (or on another machine sharing the files) reads the same files."""
    paths = {name for name, is_path, _ in case_options() if is_path}
    out = {}
    for key, value in case.items():
        if key.replace("-", "_") in paths and value is not None:
            value = os.path.join(base_dir, os.fspath(value))
        out[key] = value
    return out


def case_input_from(case):
    """A _core.CaseInput from one case dict."""
    case_input = _core.CaseInput()
    apply_settings(case_input,
                   with_thread_default({k: v for k, v in case.items() if k != CASE_NAME}),
                   allow_paths=True)
    return case_input


def run_case(case):
    """Runs one case dict; returns its Result, or raises as verify() does (warnings are in
    Result.warnings and RunError.warnings, not given through the warnings module)."""
    return run(case_input_from(case), emit_warnings=False)


def _task(case):
    # Exceptions travel back as values, so one failed case neither hides the others nor
    # depends on how the cluster reports errors.
    try:
        return True, run_case(case)
    except (_core.RunError, ValueError, TypeError, MemoryError) as error:
        return False, error


def run_cases(cases, *, jobs=None, client=None, base_dir=None, errors="raise"):
    """Runs every case and returns their Results in case order.

    cases     an iterable of case dicts (see the module's text)
    jobs      threads to run cases in when no client is given (default: the number of cores)
    client    a dask.distributed Client: each case becomes a task on its workers, which must
              import rainobj and see the input files
    base_dir  folder that relative file names are taken from (default: the current folder)
    errors    "raise": after every case has run, raise the first failure in case order;
              "return": put the exception (RunError, ValueError, ...) in the failed case's place

    The warnings of every completed case are then given through the warnings module, in case
    order.
    """
    if errors not in ("raise", "return"):
        raise ValueError(f"errors must be 'raise' or 'return', not {errors!r}")
    base_dir = os.path.abspath(os.fspath(base_dir) if base_dir is not None else os.curdir)
    cases = [_resolved(dict(case), base_dir) for case in cases]
    if client is not None:
        futures = client.map(_task, cases, pure=False)
        outcomes = client.gather(futures)
    elif jobs == 1 or len(cases) <= 1:
        outcomes = [_task(case) for case in cases]
    else:
        # Cases at once on every core: each in one thread of its own unless told otherwise
        # (threads=, RAINOBJ_THREADS), so that cases and their parts do not multiply.
        if not os.environ.get("RAINOBJ_THREADS"):
            cases = [case if case.get("threads") is not None else {**case, "threads": 1}
                     for case in cases]
        with ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
            outcomes = list(pool.map(_task, cases))

    results = []
    for completed, value in outcomes:
        if completed:
            _warn(value.warnings, stacklevel=2)
        elif errors == "raise":
            raise value
        results.append(value)
    return results
