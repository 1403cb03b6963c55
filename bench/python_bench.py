#!/usr/bin/python3
"""The Python module against the C++ run: one case (the bundled sample by default) through
rainobj.verify() from files and from DataFrames, and through bench_verify_case, the library
run as rainobj-verify computes it. Optionally many generated cases through rainobj.run_cases()
in threads and on dask.distributed LocalClusters of growing size, and a generated season
through rainobj.season() in the library's threads and on LocalClusters. Prints its figures.

usage: python_bench.py [--build DIR] [--sample DIR] [--repeat N] [--rounds N] [--cases N]
                       [--workers 1,4] [--season-cases N] [--season-stations N]

--build is the CMake build folder (default build/test): the module is imported from its
python/package folder unless rainobj is importable already; bench_verify_case and make-sample
come from it too.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def import_rainobj(build):
    try:
        import rainobj
    except ImportError:
        sys.path.insert(0, str(build / "python" / "package"))
        import rainobj
    return rainobj


def timed(call, repeat):
    """Median and minimum milliseconds of `call` over `repeat` runs after one warm-up run."""
    call()
    ms = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        ms.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(ms), min(ms)


def cpp_figure(build, paths, repeat):
    program = build / "bench" / "bench_verify_case"
    out = subprocess.run([str(program), *map(str, paths), str(repeat)], check=True,
                         capture_output=True, text=True).stdout
    return float(out.split("median ")[1].split(" ms")[0])


def everything(result):
    """What rainobj-verify makes of a run: the pair table, the report, the object files."""
    result.pairs
    result.report(utf8=False)
    for name in ("com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"):
        result.object_file(name)


def one_case(rainobj, build, sample, repeat, rounds):
    """Medians of `repeat` runs, the C++ and the Python figures taken in turn, `rounds` times;
    the lowest median of each counts, so a burst of load on a shared machine does not decide."""
    paths = [sample / "12072208.000", sample / "12072020.036", sample / "sta2513.dat"]
    frames = [rainobj.read_stations(paths[0]), rainobj.read_stations(paths[1]),
              rainobj.read_station_list(paths[2])]
    rows = [
        ("verify(paths)", lambda: rainobj.verify(*paths)),
        ("verify(paths).pairs", lambda: rainobj.verify(*paths).pairs),
        ("verify(paths) + pairs, report, object files", lambda: everything(rainobj.verify(*paths))),
        ("verify(DataFrames)", lambda: rainobj.verify(*frames)),
    ]
    cpp = []
    python = [[] for _ in rows]
    for _ in range(rounds):
        cpp.append(cpp_figure(build, paths, repeat))
        for figures, (_, call) in zip(python, rows):
            figures.append(timed(call, repeat)[0])
    best_cpp = min(cpp)
    print(f"{sample}: best of {rounds} rounds of {repeat} runs (medians)")
    print(f"  C++ verify_case + report + object files + CSV   {best_cpp:7.3f} ms")
    for (name, _), figures in zip(rows, python):
        best = min(figures)
        print(f"  Python {name:<42} {best:7.3f} ms  {(best / best_cpp - 1.0) * 100.0:+6.1f} %")
    # Tables and texts are made when first asked for; a DataFrame costs pandas a fixed
    # fraction of a millisecond, whatever the number of pairs.
    alone = min(python[0])
    verdict = "within" if alone <= best_cpp * 1.10 else "NOT within"
    print(f"verify on the sample: {alone:.3f} ms against {best_cpp:.3f} ms, "
          f"{verdict} 10 % of the C++ run")


def many_cases(rainobj, build, count, workers, repeat):
    with tempfile.TemporaryDirectory() as root:
        cases = []
        for seed in range(1, count + 1):
            folder = Path(root) / f"case{seed}"
            subprocess.run([str(build / "tools" / "sample_generator" / "make-sample"), str(folder),
                            "--seed", str(seed)], check=True, capture_output=True)
            cases.append({"case": folder.name, "obs": str(folder / "12072208.000"),
                          "fcst": str(folder / "12072020.036"),
                          "stations": str(folder / "sta2513.dat")})
        print(f"{count} generated cases (make-sample --seed 1..{count}):")
        one, _ = timed(lambda: rainobj.run_cases(cases, jobs=1), 1)
        print(f"  one thread        {one / 1000.0:7.2f} s")
        for jobs in (j for j in workers if j > 1):
            threads, _ = timed(lambda: rainobj.run_cases(cases, jobs=jobs), repeat)
            print(f"  {jobs:2d} threads        {threads / 1000.0:7.2f} s  ({one / threads:4.1f}x)")
        try:
            import distributed
        except ImportError:
            print("  dask.distributed not installed (apt-get install python3-distributed)")
            return
        base = None
        for n in workers:
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                seconds, _ = timed(lambda: rainobj.run_cases(cases, client=client), repeat)
            base = base or seconds
            print(f"  LocalCluster {n:2d} workers {seconds / 1000.0:7.2f} s  ({base / seconds:4.1f}x "
                  f"against {workers[0]} worker{'s' if workers[0] > 1 else ''})")


def season_cases(rainobj, build, count, stations, workers, rounds):
    """season() over `count` generated cases (make-sample --season, four cases a day): one
    thread, the library's threads, LocalClusters of one and more single-threaded worker
    processes. Best of `rounds` runs each, so a burst of load on a shared machine does not
    decide; every way must give the same files."""
    days = max(1, count // 4)
    with tempfile.TemporaryDirectory() as root:
        folder = Path(root) / "season"
        subprocess.run([str(build / "tools" / "sample_generator" / "make-sample"), str(folder),
                        "--season", str(days), "--stations", str(stations)],
                       check=True, capture_output=True)
        cases = folder / "CASES.csv"
        print(f"season of {days * 4} generated cases (make-sample --season {days} "
              f"--stations {stations}), best of {rounds} runs:")

        def best(call):
            call()  # warm-up: workers import rainobj, files enter the page cache
            seconds = []
            for _ in range(rounds):
                start = time.perf_counter()
                outcome = call()
                seconds.append(time.perf_counter() - start)
            return min(seconds), outcome

        one, reference = best(lambda: rainobj.season(cases, jobs=1))
        print(f"  in process, 1 thread          {one:7.3f} s")
        for jobs in (j for j in workers if j > 1):
            seconds, outcome = best(lambda: rainobj.season(cases, jobs=jobs))
            same = "same files" if outcome.files == reference.files else "FILES DIFFER"
            print(f"  in process, {jobs:2d} threads        {seconds:7.3f} s  ({one / seconds:4.1f}x)  "
                  f"{same}")
        try:
            import distributed
        except ImportError:
            print("  dask.distributed not installed (apt-get install python3-distributed)")
            return
        figures = {}
        for n in workers:
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                seconds, outcome = best(lambda: rainobj.season(cases, client=client))
            figures[n] = seconds
            same = "same files" if outcome.files == reference.files else "FILES DIFFER"
            print(f"  LocalCluster, {n:2d} worker{'s' if n > 1 else ' '}     {seconds:7.3f} s  "
                  f"({figures[workers[0]] / seconds:4.1f}x against {workers[0]})  {same}")
        if len(workers) > 1:
            low, high = workers[0], workers[-1]
            speedup = figures[low] / figures[high]
            verdict = "at least" if speedup >= 3.0 else "NOT"
            print(f"season on {high} workers against {low}: {speedup:.2f}x, {verdict} 3x faster")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "test")
    parser.add_argument("--sample", type=Path, default=ROOT / "data" / "sample")
    parser.add_argument("--repeat", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cases", type=int, default=0, help="generated cases for run_cases")
    parser.add_argument("--workers", default="1,4", help="thread and worker counts, e.g. 1,4")
    parser.add_argument("--season-cases", type=int, default=0,
                        help="time season() over a generated season of N cases instead (e.g. 200)")
    parser.add_argument("--season-stations", type=int, default=2513,
                        help="stations of the season's network")
    args = parser.parse_args()
    rainobj = import_rainobj(args.build)
    print(f"rainobj {rainobj.__version__} from {Path(rainobj.__file__).parent}")
    workers = [int(w) for w in args.workers.split(",")]
    if args.season_cases > 0:
        season_cases(rainobj, args.build, args.season_cases, args.season_stations, workers,
                     args.rounds)
        return
    one_case(rainobj, args.build, args.sample, args.repeat, args.rounds)
    if args.cases > 0:
        many_cases(rainobj, args.build, args.cases, workers, max(1, args.repeat // 25))


if __name__ == "__main__":
    main()
