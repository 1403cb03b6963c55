#!/usr/bin/env python3
"""The block runner itself: a page that agrees passes, and a drifted output, a failing block, an
unknown part and an option of --help missing from the page each fail it, named by their line.

    run_doc_blocks_test.py RUNNER SCRATCH [--python PY]
"""

import subprocess
import sys
from pathlib import Path

runner, scratch = sys.argv[1], Path(sys.argv[2])
extra = sys.argv[3:]
here = Path(__file__).resolve().parent
failures = []


def run(page, parts, *more):
    return subprocess.run(
        [sys.executable, runner, str(here / "fixtures" / page), "--source", str(here),
         "--scratch", str(scratch / page), "--bin", str(scratch), "--parts", parts, *extra, *more],
        capture_output=True, text=True)


agreeing = run("matches.md", "python" if extra else "")
if agreeing.returncode != 0:
    failures.append(f"matches.md failed:\n{agreeing.stdout}{agreeing.stderr}")
if "fixtures/matches.md:23: not run: built by the test itself" not in agreeing.stdout:
    failures.append(f"matches.md: the not-run block is not named:\n{agreeing.stdout}")

drifting = run("drifts.md", "")
expected = ["FAIL fixtures/drifts.md:3: the output differs from the page's block at line 7",
            "FAIL fixtures/drifts.md:12: sh block ended with status 1",
            "FAIL fixtures/drifts.md:17: unknown part in <!-- needs: no-such-part -->: no-such-part",
            "fixtures/drifts.md: 2 blocks ran, 0 skipped, 3 failed"]
if drifting.returncode != 1:
    failures.append(f"drifts.md ended with status {drifting.returncode}, not 1")
for line in expected:
    if line not in drifting.stdout:
        failures.append(f"drifts.md: no line {line!r} in:\n{drifting.stdout}")

options = run("options.md", "", "--options-of", str(here / "fixtures" / "fake-help.sh"))
if options.returncode != 1 or "option not on the page: fake-help.sh --beta" not in options.stdout \
        or "--alpha" in options.stdout or "--help" in options.stdout:
    failures.append(f"options.md: the missing --beta alone should fail it:\n{options.stdout}")

for failure in failures:
    print(failure)
print(f"block runner: {len(failures)} failures")
sys.exit(1 if failures else 0)
