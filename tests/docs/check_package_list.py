#!/usr/bin/env python3
"""The README's apt-get list and the one .ci/run installs name the same packages.

    check_package_list.py README.md .ci/run
"""

import re
import sys
from pathlib import Path


def packages(text, source):
    """The packages of the one `apt-get install` command of the text, its lines joined."""
    joined = re.sub(r"\\\n", " ", text)
    commands = re.findall(r"apt-get install ([^\n]*)", joined)
    if len(commands) != 1:
        sys.exit(f"{source}: {len(commands)} apt-get install commands, not one")
    return {word for word in commands[0].split() if not word.startswith("-")}


readme = packages(Path(sys.argv[1]).read_text(encoding="utf-8"), sys.argv[1])
ci = packages(Path(sys.argv[2]).read_text(encoding="utf-8"), sys.argv[2])
for name in sorted(readme - ci):
    print(f"only in {sys.argv[1]}: {name}")
for name in sorted(ci - readme):
    print(f"only in {sys.argv[2]}: {name}")
print(f"{len(readme)} packages in {sys.argv[1]}, {len(ci)} in {sys.argv[2]}")
sys.exit(1 if readme != ci else 0)
