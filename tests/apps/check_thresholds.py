#!/usr/bin/env python3
"""Percentile and frequency-matched thresholds of rainobj-verify against numpy: on stations with
many ties, missing marks and NaN, each side's amount is numpy's default percentile of its own
finite values (the missing value dropped), and `match` is the smallest forecast value above
which lie no more forecast stations than observed ones above the observed amount.

usage: check_thresholds.py RAINOBJ_VERIFY STATION_LIST
"""
import csv
import json
import subprocess
import sys
import tempfile
from pathlib import Path

try:
    import numpy as np
except ImportError:
    print("numpy is not installed (apt-get install python3-numpy): skipped")
    sys.exit(77)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def station_file(path, values):
    lines = ["diamond 3 test", "12 07 22 08 0", "0", "1 25 0", f"1 {len(values)}"]
    for k, v in enumerate(values):
        lon = 110.0 + 0.37 * (k % 20)
        lat = 25.0 + 0.41 * (k // 20)
        lines.append(f"{50001 + k} {lon:.2f} {lat:.2f} 10.0 {v}")
    path.write_text("\n".join(lines) + "\n")


def amounts(values):
    """The finite values as the reader holds them (float32), the missing mark dropped."""
    kept = []
    for v in values:
        x = np.float32(float(v))
        if np.isfinite(x) and x != np.float32(9999.0):
            kept.append(float(x))
    return np.array(kept, dtype=np.float64)


def run(exe, folder, args):
    out = folder / "case.csv"
    done = subprocess.run([exe, "--obs", str(folder / "obs.000"), "--fcst", str(folder / "fcst.036"),
                           "--stations", STATIONS, "--missing", "9999", "--no-report",
                           "--out", str(folder / "out"), "--case-csv", str(out),
                           "--json", str(folder / "pairs.json")] + args,
                          capture_output=True, text=True)
    check(done.returncode == 0, f"{args}: exit {done.returncode}: {done.stderr}")
    rows = list(csv.DictReader(out.open()))
    # The JSON names the same thresholds and amounts, one document per threshold.
    document = json.loads((folder / "pairs.json").read_text())
    runs = document["thresholds"] if len(rows) > 1 else [document]
    check(len(runs) == len(rows), f"{len(runs)} JSON documents for {len(rows)} rows")
    for run_doc, row in zip(runs, rows):
        check(run_doc["threshold"] == row["threshold"], f"JSON threshold {run_doc['threshold']}")
        for side in ("obs", "fcst"):
            key = "threshold_" + side
            check(np.float32(run_doc[key]) == np.float32(float(row[key])), f"JSON {key}")
    return rows


def main():
    global STATIONS
    exe, STATIONS = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(24)
    # Tenths of a millimetre from a skewed distribution: many ties, as real gauges give.
    obs = [f"{v:.1f}" for v in np.round(rng.gamma(0.6, 30.0, 300), 1)]
    fcst = [f"{v:.1f}" for v in np.round(rng.gamma(0.7, 25.0, 300), 0)]  # whole millimetres
    for k in (3, 50, 170):
        obs[k] = "9999.0"
    obs[7], fcst[11] = "NaN", "nan"
    fcst[20:60] = ["0.0"] * 40  # one long tie at the bottom
    obs_values, fcst_values = amounts(obs), amounts(fcst)

    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        station_file(folder / "obs.000", obs)
        station_file(folder / "fcst.036", fcst)

        percentiles = ["0", "25", "33.3", "50", "62.5", "90", "99.5", "100"]
        rows = run(exe, folder, ["--threshold", ",".join("p" + p for p in percentiles)])
        check(len(rows) == len(percentiles), f"{len(rows)} rows")
        for p, row in zip(percentiles, rows):
            check(row["threshold"] == "p" + p, f"label {row['threshold']}")
            for side, values in (("obs", obs_values), ("fcst", fcst_values)):
                expected = np.float32(np.percentile(values, float(p)))
                got = np.float32(float(row["threshold_" + side]))
                check(got == expected, f"p{p} {side}: {got} != numpy {expected}")
                kept = int((values > float(got)).sum())
                check(int(row[side + "_kept"]) == kept, f"p{p} {side}_kept {row[side + '_kept']} != {kept}")

        rows = run(exe, folder, ["--threshold", "10,25,p90,p99.5", "--fcst-threshold", "match"])
        for row in rows:
            obs_amount = float(row["threshold_obs"])
            observed_above = int((obs_values > obs_amount).sum())
            # Independently: every distinct forecast value and how many lie above it.
            distinct = np.unique(fcst_values)
            above = np.array([(fcst_values > v).sum() for v in distinct])
            expected = np.float32(distinct[above <= observed_above].min())
            got = np.float32(float(row["threshold_fcst"]))
            check(got == expected, f"match at {row['threshold']}: {got} != {expected}")
            check(int(row["fcst_kept"]) <= observed_above, f"match at {row['threshold']} keeps more")
            check(int(row["obs_kept"]) == observed_above, f"obs_kept at {row['threshold']}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
