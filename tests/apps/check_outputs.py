#!/usr/bin/env python3
"""Runs rainobj-verify on a fixture and reads its CSV, JSON and SVG the way users will: with
Python's csv, json and xml.etree modules and no options. Checks that they parse, that CSV and
JSON agree, that the attributes are the report's values, that the station counts are those of
the object files, and that the map holds one mark per kept station.

usage: check_outputs.py RAINOBJ_VERIFY FIXTURE_INPUT_DIR
"""
import csv
import json
import math
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

ATTRIBUTES = ["mean_lon", "mean_lat", "ew_width", "ns_width", "major_axis", "minor_axis",
              "tilt", "area", "mean_precip", "max_precip"]
DIAGNOSTICS = ["displacement_deg", "displacement_km", "bearing_deg", "obs_area_km2",
               "fcst_area_km2", "area_ratio", "tilt_diff_deg", "major_axis_ratio",
               "mean_precip_diff", "max_precip_diff"]
SVG = "{http://www.w3.org/2000/svg}"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def report_field(text):
    """A CSV value as the report prints it: the float's exact value to 2 decimals, halves away
    from zero, in 8 columns."""
    exact = struct.unpack("f", struct.pack("f", float(text)))[0]
    return "%8s" % Decimal(exact).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def object_numbers(path):
    """Object number of each station line of an object file (GBK caption, CR LF)."""
    lines = path.read_bytes().split(b"\r\n")[5:]
    return [float(line[30:38]) for line in lines if line]


def main():
    verify, fixture = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    with tempfile.TemporaryDirectory(prefix="rainobj-verify-py-") as scratch:
        work = Path(scratch)
        for item in fixture.iterdir():
            shutil.copy(item, work / item.name)
        run = subprocess.run(
            [str(verify), "--utf8", "--out", "objects", "--csv", "pairs.csv",
             "--json", "pairs.json", "--svg", "map.svg"],
            cwd=work, capture_output=True, check=False)
        check(run.returncode == 0, "exit status %d: %r" % (run.returncode, run.stderr))
        if failures:
            return

        with open(work / "pairs.csv", newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        with open(work / "pairs.json", encoding="utf-8") as f:
            document = json.load(f)
        check(len(rows) > 0, "the fixture must give pairs")
        check(len(rows) == len(document["pairs"]) == document["npair"], "pair counts differ")

        expected_header = (["pair", "obs_stations", "fcst_stations"] +
                           ["obs_" + a for a in ATTRIBUTES] + ["fcst_" + a for a in ATTRIBUTES] +
                           DIAGNOSTICS)
        with open(work / "pairs.csv", newline="", encoding="utf-8") as f:
            check(next(csv.reader(f)) == expected_header, "CSV header")

        # CSV and JSON hold the same values; an empty CSV field is a JSON null.
        for row, pair in zip(rows, document["pairs"]):
            for key in ["pair", "obs_stations", "fcst_stations"]:
                check(int(row[key]) == pair[key], "pair %s %s" % (row["pair"], key))
            for side in ["obs", "fcst"]:
                for a in ATTRIBUTES:
                    check(float(row[side + "_" + a]) == pair[side][a],
                          "pair %s %s_%s" % (row["pair"], side, a))
            for d in DIAGNOSTICS:
                if row[d] == "":
                    check(pair[d] is None, "pair %s %s: empty in CSV only" % (row["pair"], d))
                else:
                    value = float(row[d])
                    check(math.isfinite(value) and value == pair[d],
                          "pair %s %s" % (row["pair"], d))
        check(document["inputs"] == {"observed": "12072208.000", "forecast": "12072020.036",
                                     "station_list": "sta2513.dat"}, "JSON inputs")
        check(document["settings"]["threshold"] == 50 and document["settings"]["missing"] is None,
              "JSON settings")

        # The attributes are the report's values (UTF-8 report: value lines start "ob", "ec").
        report = run.stdout.decode("utf-8").split("\n")
        value_lines = {"ob": [l for l in report if l.startswith("ob")],
                       "ec": [l for l in report if l.startswith("ec")]}
        for tag, side in [("ob", "obs"), ("ec", "fcst")]:
            check(len(value_lines[tag]) == len(rows), "report lines of " + tag)
            for row, line in zip(rows, value_lines[tag]):
                printed = [line[2 + 8 * i:10 + 8 * i] for i in range(10)]
                computed = [report_field(row[side + "_" + a]) for a in ATTRIBUTES]
                check(printed == computed, "pair %s %s: report %r, CSV %r"
                      % (row["pair"], side, printed, computed))

        # Station counts are the object files' rows of each pair.
        ob_numbers = object_numbers(work / "objects" / "mat_ob.txt")
        ec_numbers = object_numbers(work / "objects" / "mat_ec.txt")
        for row in rows:
            k = int(row["pair"])
            check(int(row["obs_stations"]) == ob_numbers.count(k), "obs_stations of pair %d" % k)
            check(int(row["fcst_stations"]) == ec_numbers.count(k), "fcst_stations of pair %d" % k)

        # The map: well-formed XML, one mark per kept station of each side.
        root = ET.parse(work / "map.svg").getroot()
        circles = list(root.iter(SVG + "circle"))
        obs_marks = [c for c in circles if c.get("class") == "obs-station"]
        fcst_marks = [c for c in circles if c.get("class") == "fcst-station"]
        check(len(obs_marks) == len(ob_numbers), "observed marks %d, stations %d"
              % (len(obs_marks), len(ob_numbers)))
        check(len(fcst_marks) == len(ec_numbers), "forecast marks %d, stations %d"
              % (len(fcst_marks), len(ec_numbers)))
        labels = [t.text for t in root.iter(SVG + "text") if t.get("class") == "pair-label"]
        check(sorted(set(labels)) == sorted(row["pair"] for row in rows), "pair labels")


if __name__ == "__main__":
    main()
    for failure in failures:
        print("FAIL:", failure)
    print("outputs check: " + ("failed" if failures else "ok"))
    sys.exit(1 if failures else 0)
