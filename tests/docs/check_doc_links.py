#!/usr/bin/env python3
"""Every relative link and image of the given pages points at a file or folder that exists.

    check_doc_links.py [--pending FILE ROOT] PAGE...

FILE lists pages (relative to ROOT, the source root, one a line, # comments) that are linked while
they are written on another branch: a link to one of them is reported as skipped while the page
is absent, and the entry itself is an error once the page exists, so the list cannot outlive
its use.
"""

import re
import sys
from pathlib import Path

# [text](target) and ![alt](target); the target ends at a blank or the closing parenthesis.
LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")


def relative_targets(text):
    in_fence = False
    for number, line in enumerate(text.splitlines(), 1):
        if re.match(r"^\s*(```|~~~)", line):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
                continue
            yield number, target


def pending_pages(list_file):
    root = list_file.parent
    entries = []
    for line in list_file.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            entries.append(line)
    return root, entries


def main():
    arguments = sys.argv[1:]
    pending = set()
    broken = []
    if arguments[:1] == ["--pending"]:
        list_file, source_root = Path(arguments[1]), Path(arguments[2])
        arguments = arguments[3:]
        for entry in pending_pages(list_file)[1]:
            if (source_root / entry).exists():
                broken.append(f"{list_file}: {entry} exists now; take it off the list")
            pending.add((source_root / entry).resolve())
    checked = 0
    for page in map(Path, arguments):
        for number, target in relative_targets(page.read_text(encoding="utf-8")):
            checked += 1
            path = target.split("#", 1)[0]
            resolved = (page.parent / path).resolve()
            if resolved in pending and not resolved.exists():
                print(f"SKIPPED [1] {page.name}:{number}: {path} is written on another branch")
                continue
            if not (page.parent / path).exists():
                broken.append(f"{page}:{number}: {target} does not exist")
    for line in broken:
        print(line)
    print(f"{checked} relative links checked, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
