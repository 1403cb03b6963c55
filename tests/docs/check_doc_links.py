#!/usr/bin/env python3
"""Every relative link and image of the given pages points at a file or folder that exists.

    check_doc_links.py PAGE...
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


def main():
    arguments = sys.argv[1:]
    broken = []
    checked = 0
    for page in map(Path, arguments):
        for number, target in relative_targets(page.read_text(encoding="utf-8")):
            checked += 1
            path = target.split("#", 1)[0]
            if not (page.parent / path).exists():
                broken.append(f"{page}:{number}: {target} does not exist")
    for line in broken:
        print(line)
    print(f"{checked} relative links checked, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
