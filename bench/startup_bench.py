#!/usr/bin/env python3
"""Whole-process times, medians of repeated runs, of the programs of one or more builds side by
side: the start (`rainobj --version` against a C++ program that prints one line, and /bin/true),
a dry national case (nothing above the threshold), the national sample, and the real cases of
../shared/realdata (the 600-station Jiangxi case) when present. Prints its figures; not a test.

    bench/startup_bench.py --build build/release [--build NAME=DIR ...] [--runs N]
        [--literal DIR] [--realdata DIR]

Each --build is a build tree (its bin/ programs), optionally named (now=build/release,
no-grids=DIR). --literal names a build of bench/literal_build.sh: the real case is also run
literally (a few runs, it takes seconds each) and the ratio printed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "sample"
FILES = ("12072208.000", "12072020.036", "sta2513.dat")


def run_once(argv, cwd):
    """Wall time of one whole process, from spawn to reaped, its output discarded."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    previous = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.chdir(previous)
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"startup_bench: {' '.join(argv)} failed in {cwd} (status {status})")
    return elapsed


def median_ms(argv, cwd, runs):
    run_once(argv, cwd)  # warms the page cache
    return statistics.median(run_once(argv, cwd) for _ in range(runs)) * 1000.0


def case_folder(parent, name, source):
    folder = Path(parent) / name
    folder.mkdir()
    for file in FILES:
        shutil.copy(Path(source) / file, folder / file)
    return folder


def hello_program(parent):
    """A C++ program that prints one line and returns, built with this machine's c++ -O2."""
    source = Path(parent) / "hello.cpp"
    source.write_text('#include <cstdio>\nint main() { std::puts("hello 1.0"); return 0; }\n')
    binary = Path(parent) / "hello"
    subprocess.run([os.environ.get("CXX", "c++"), "-O2", str(source), "-o", str(binary)],
                   check=True)
    return str(binary)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", required=True, help="[NAME=]BUILD_DIR")
    parser.add_argument("--literal", help="a build of bench/literal_build.sh")
    parser.add_argument("--realdata", default=str(ROOT.parent / "shared" / "realdata"))
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--literal-runs", type=int, default=3)
    args = parser.parse_args()

    builds = []
    for build in args.build:
        name, _, folder = build.rpartition("=")
        folder = Path(folder).resolve()
        builds.append((name or folder.name, folder))

    with tempfile.TemporaryDirectory() as scratch:
        hello = hello_program(scratch)
        national = case_folder(scratch, "national", SAMPLE)
        jiangxi_source = Path(args.realdata) / "jiangxi-20170331"
        jiangxi = case_folder(scratch, "jiangxi", jiangxi_source) if jiangxi_source.is_dir() else None

        print(f"whole processes, median of {args.runs} runs, ms")
        print(f"  {'/bin/true':<58} {median_ms(['/bin/true'], scratch, args.runs):8.2f}")
        print(f"  {'C++ program printing one line (c++ -O2)':<58} "
              f"{median_ms([hello], scratch, args.runs):8.2f}")
        for name, folder in builds:
            rainobj = str(folder / "bin" / "rainobj")
            verify = str(folder / "bin" / "rainobj-verify")
            rows = [
                ("rainobj --version", [rainobj, "--version"], scratch),
                ("dry national case (rainobj-verify --threshold 10000)",
                 [verify, "--threshold", "10000", "--out", "out"], national),
                ("national sample (rainobj)", [rainobj], national),
            ]
            if jiangxi:
                rows.append(("real 600-station case, Jiangxi (rainobj)", [rainobj], jiangxi))
            print(f"{name} ({folder})")
            for label, argv, cwd in rows:
                print(f"  {label:<58} {median_ms(argv, cwd, args.runs):8.2f}")

        if args.literal and jiangxi:
            literal = str(Path(args.literal).resolve() / "bin" / "rainobj")
            literal_ms = median_ms([literal], jiangxi, args.literal_runs)
            fast_ms = median_ms([str(builds[0][1] / "bin" / "rainobj")], jiangxi,
                                args.runs)
            print(f"literal reference ({args.literal}), real 600-station case, "
                  f"median of {args.literal_runs}: {literal_ms:.0f} ms; "
                  f"{builds[0][0]}: {fast_ms:.2f} ms, {literal_ms / fast_ms:.0f}x faster")


if __name__ == "__main__":
    main()
