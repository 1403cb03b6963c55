#!/usr/bin/env python3
"""The link check itself, on a fixture page: links to files, to headings of another page and of
the page itself (a repeated heading numbered) pass; a missing heading, a missing file and a
missing heading of another page each fail it, named by their line.

    check_doc_links_test.py CHECKER
"""

import subprocess
import sys
from pathlib import Path

page = Path(__file__).resolve().parent / "fixtures" / "links.md"
run = subprocess.run([sys.executable, sys.argv[1], str(page)], capture_output=True, text=True)
expected = [f"{page}:9: #no-such-heading: no such heading in links.md",
            f"{page}:10: no-such-page.md does not exist",
            f"{page}:11: matches.md#no-such-heading: no such heading in matches.md",
            "7 relative links checked, 3 broken"]
failures = [] if run.returncode == 1 else [f"ended with status {run.returncode}, not 1"]
if run.stdout.splitlines() != expected:
    failures.append("printed:\n" + run.stdout + "instead of:\n" + "\n".join(expected))
print("\n".join(failures) or "link check: every fixture link judged as expected")
sys.exit(1 if failures else 0)
