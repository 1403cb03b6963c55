#!/usr/bin/env python3
"""Every relative link and image of the given pages points at a file or folder that exists, and
a link to a heading of a page (`page.md#heading`, `#heading`) at a heading that page has.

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
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            yield number, target


def heading_anchors(text):
    """The anchors a Markdown renderer gives the page's headings: lower case, punctuation
    dropped, blanks made hyphens, a repeated heading numbered -1, -2, ..."""
    anchors, seen, in_fence = set(), {}, False
    for line in text.splitlines():
        if re.match(r"^\s*(```|~~~)", line):
            in_fence = not in_fence
            continue
        heading = None if in_fence else re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            anchor = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-")
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def main():
    arguments = sys.argv[1:]
    broken = []
    checked = 0
    for page in map(Path, arguments):
        for number, target in relative_targets(page.read_text(encoding="utf-8")):
            checked += 1
            path, _, anchor = target.partition("#")
            linked = page.parent / path if path else page
            if not linked.exists():
                broken.append(f"{page}:{number}: {target} does not exist")
            elif anchor and linked.suffix == ".md" and anchor not in heading_anchors(
                    linked.read_text(encoding="utf-8")):
                broken.append(f"{page}:{number}: {target}: no such heading in {linked.name}")
    for line in broken:
        print(line)
    print(f"{checked} relative links checked, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
