#!/usr/bin/env python3
"""Runs verify_season.sh on a small season built from the shared fixtures: a case whose name
needs CSV quoting, a case with files found by pattern, and a case without a forecast file. Once
with xargs and, where GNU parallel is installed, once with it. Checks the per-case folders and
that season.csv (read with Python's csv module) holds every completed case's pairs behind its
name.

usage: check_season.py VERIFY_SEASON_SH RAINOBJ_VERIFY FIXTURES_DIR
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def gnu_parallel_installed():
    try:
        run = subprocess.run(["parallel", "--version"], capture_output=True, check=False)
    except OSError:
        return False
    return run.stdout.startswith(b"GNU parallel")


def build_season(root, fixtures):
    cases = root / "cases"
    quoted_case = cases / 'day 1, "a"'
    pattern_case = cases / "day2"
    broken_case = cases / "day3"
    for folder in (quoted_case, pattern_case, broken_case):
        folder.mkdir(parents=True)
    two_pairs = fixtures / "two_pairs_group_merge" / "input"
    small = fixtures / "missing_list_small_pair" / "input"
    shutil.copy(two_pairs / "sta2513.dat", cases / "sta2513.dat")
    shutil.copy(two_pairs / "12072208.000", quoted_case / "obs_2012072208.000")
    shutil.copy(two_pairs / "12072020.036", quoted_case / "fcst_2012072020.036")
    shutil.copy(small / "12072208.000", pattern_case / "obs_2012072308.000")
    shutil.copy(small / "12072020.036", pattern_case / "fcst_2012072120.036")
    shutil.copy(small / "12072208.000", broken_case / "obs_2012072408.000")
    return cases


def check_run(script, verify, cases, out, runner):
    env = dict(os.environ)
    if runner == "xargs":
        env["VERIFY_SEASON_RUNNER"] = "xargs"
    else:
        env.pop("VERIFY_SEASON_RUNNER", None)
    run = subprocess.run(
        ["bash", str(script), "--obs", "obs_*.000", "--fcst", "fcst_*.036", "--jobs", "2",
         "--verify", str(verify), str(cases), str(out), "--", "--utf8"],
        capture_output=True, env=env, check=False)
    tag = "[%s] " % runner
    # day3 has no forecast file: the season completes the others and reports it.
    check(run.returncode == 1, tag + "exit status %d" % run.returncode)
    check(b"3 cases, 2 completed" in run.stderr and b"day3" in run.stderr,
          tag + "summary: %r" % run.stderr)
    check(b"forecast file" in (out / "day3" / "messages.txt").read_bytes(), tag + "day3 message")

    with open(out / "season.csv", newline="", encoding="utf-8") as f:
        season = list(csv.reader(f))
    for name in ['day 1, "a"', "day2"]:
        case_out = out / name
        check((case_out / "exit_status").read_text() == "0\n", tag + name + " status")
        for file in ["com_ob.txt", "mat_ec.txt", "pairs.json", "map.svg"]:
            check((case_out / file).is_file(), tag + name + " " + file)
        # Options after "--" reach rainobj-verify: the report is in UTF-8 ("第" opens a block).
        check("\u7b2c" in (case_out / "report.txt").read_text(encoding="utf-8"),
              tag + name + " UTF-8 report")
        with open(case_out / "pairs.csv", newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        check(season[0] == ["case"] + rows[0], tag + "season header")
        check(len(rows) > 1, tag + name + " has pairs")
        check([r[1:] for r in season[1:] if r[0] == name] == rows[1:], tag + name + " rows")
    check(len(season) == 1 + 2 + 1, tag + "season rows: %d" % len(season))


def main():
    script, verify, fixtures = (Path(a).resolve() for a in sys.argv[1:4])
    runners = ["xargs"] + (["parallel"] if gnu_parallel_installed() else [])
    for runner in runners:
        with tempfile.TemporaryDirectory(prefix="rainobj-season-") as scratch:
            root = Path(scratch)
            cases = build_season(root, fixtures)
            check_run(script, verify, cases, root / "out", runner)
    print("season check (%s): %s" % (", ".join(runners), "failed" if failures else "ok"))


if __name__ == "__main__":
    main()
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)
