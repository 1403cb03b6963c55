#!/usr/bin/env python3
"""Runs the blocks of one documentation page that claim to run, on the bundled data.

    run_doc_blocks.py PAGE --source DIR --scratch DIR --bin DIR [--python PY] [--pythonpath DIR]
        [--parts netcdf,grib,...] [--build DIR --cxx CXX --cxx-link-flags FLAGS]
        [--options-of PROGRAM ...]

`sh` blocks run in `bash -euo pipefail`, `python` blocks in the interpreter, `cpp` blocks are
compiled against the installed library (a CMake project, as the pages tell a user) and run; all
in one scratch folder that stands for the source root. An `output` block right after one of them
is what it prints on standard output (a line `...` matches any number of lines). A block after
`<!-- needs: PART -->` is skipped when the part is not built; one after `<!-- not run: ... -->`
is skipped always (CI runs those commands itself). With --options-of, every option that the
program's --help lists must appear on the page.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
from pathlib import Path

RUNNABLE = {"sh", "python", "cpp"}
KNOWN_PARTS = {"netcdf", "grib", "python", "matplotlib", "dask", "pandas", "basemap"}
BLOCK_TIMEOUT = 120


class Block:
    def __init__(self, info, line, lines, marker):
        self.info = info
        self.line = line  # line number of the opening fence
        self.text = "".join(lines)
        self.marker = marker  # the HTML comment on the line before the fence, if any


def blocks_of(page_text):
    """The fenced blocks of a page, each with the comment line just before it."""
    blocks = []
    lines = page_text.splitlines(keepends=True)
    i = 0
    previous = ""
    while i < len(lines):
        opening = re.match(r"^(\s*)(```+|~~~+)\s*([^\s`]*)", lines[i])
        if not opening:
            if lines[i].strip():
                previous = lines[i].strip()
            i += 1
            continue
        indent, fence, info = opening.group(1), opening.group(2), opening.group(3)
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line)
            i += 1
        marker = previous if previous.startswith("<!--") else ""
        blocks.append(Block(info, start, body, marker))
        previous = ""
        i += 1
    return blocks


def output_matches(expected, actual):
    """Line by line; a line holding only `...` matches any number of lines."""
    want = expected.splitlines()
    got = actual.splitlines()

    def match(w, g):
        if w == len(want):
            return g == len(got)
        if want[w] == "...":
            return any(match(w + 1, k) for k in range(g, len(got) + 1))
        return g < len(got) and want[w] == got[g] and match(w + 1, g + 1)

    return match(0, 0)


def prepare_scratch(scratch, source):
    """A fresh folder standing for the source root: a link per entry the pages name."""
    if scratch.exists():
        shutil.rmtree(scratch)
    scratch.mkdir(parents=True)
    for entry in ("data", "examples"):
        if (source / entry).exists():
            (scratch / entry).symlink_to(source / entry)


def available_parts(args):
    parts = set(filter(None, args.parts.split(",")))
    if "python" in parts and args.python:
        for name, module in (("matplotlib", "matplotlib"), ("dask", "distributed"),
                             ("pandas", "pandas")):
            probe = subprocess.run([args.python, "-c", f"import {module}"],
                                   capture_output=True)
            if probe.returncode == 0:
                parts.add(name)
    return parts


def needed_parts(marker):
    found = re.match(r"<!--\s*needs:\s*(.*?)\s*-->$", marker)
    if not found:
        return []
    return [p for p in re.split(r"[\s,]+", found.group(1)) if p]


def compile_cpp(block, number, args, scratch, environment):
    """A CMake project of the one program against the library installed into a scratch prefix."""
    prefix = scratch / "build" / "docs-prefix"
    if not prefix.exists():
        subprocess.run([args.cmake, "--install", args.build, "--prefix", str(prefix),
                        "--component", "dev"], check=True, capture_output=True)
    project = scratch / "build" / f"docs-cpp-{number}"
    project.mkdir(parents=True, exist_ok=True)
    (project / "main.cpp").write_text(block.text)
    (project / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(doc_example CXX)\n"
        "find_package(rainobj 1 REQUIRED)\n"
        "add_executable(doc_example main.cpp)\n"
        "target_link_libraries(doc_example PRIVATE rainobj::rainobj)\n")
    configure = subprocess.run(
        [args.cmake, "-S", str(project), "-B", str(project / "build"), "-G", "Ninja",
         f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCMAKE_CXX_COMPILER={args.cxx}",
         f"-DCMAKE_EXE_LINKER_FLAGS={args.cxx_link_flags}"],
        capture_output=True, text=True, env=environment)
    if configure.returncode != 0:
        return None, configure.stdout + configure.stderr
    build = subprocess.run([args.cmake, "--build", str(project / "build")],
                           capture_output=True, text=True, env=environment)
    if build.returncode != 0:
        return None, build.stdout + build.stderr
    return [str(project / "build" / "doc_example")], ""


def run_block(command, scratch, environment):
    """The block's process in a group of its own, so that a hung block is ended whole."""
    process = subprocess.Popen(command, cwd=scratch, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=BLOCK_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def check_options(page_text, programs, environment):
    """Every --option (and -h) that a program's --help lists stands on the page."""
    missing = []
    for program in programs:
        shown = subprocess.run([program, "--help"], capture_output=True, text=True,
                               env=environment)
        options = sorted(set(re.findall(r"(?<![\w-])(--[a-z0-9][a-z0-9-]*)", shown.stdout)))
        if not options:
            missing.append(f"{program} --help lists no options (status {shown.returncode})")
        for option in options:
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", page_text):
                missing.append(f"{Path(program).name} {option}")
    return missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--source", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--python", default="")
    parser.add_argument("--pythonpath", default="")
    parser.add_argument("--parts", default="")
    parser.add_argument("--build", default="")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--cxx-link-flags", default="")
    parser.add_argument("--options-of", nargs="*", default=[])
    args = parser.parse_args()

    page = Path(args.page)
    source = Path(args.source).resolve()
    scratch = Path(args.scratch).resolve()
    page_name = page.relative_to(source) if page.is_relative_to(source) else page
    page_text = page.read_text(encoding="utf-8")
    prepare_scratch(scratch, source)

    environment = dict(os.environ)
    environment["PATH"] = args.bin + os.pathsep + environment.get("PATH", "")
    if args.pythonpath:
        environment["PYTHONPATH"] = args.pythonpath
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    environment["MPLBACKEND"] = "Agg"
    if args.python:
        # `python3` in a block is the interpreter the module was built for.
        python_bin = scratch / "build" / "docs-python"
        python_bin.mkdir(parents=True)
        (python_bin / "python3").symlink_to(args.python)
        environment["PATH"] = str(python_bin) + os.pathsep + environment["PATH"]

    parts = available_parts(args)
    failures = []
    ran = skipped = 0
    blocks = blocks_of(page_text)
    for number, block in enumerate(blocks):
        if block.info not in RUNNABLE:
            continue
        where = f"{page_name}:{block.line}"
        if block.marker.startswith("<!-- not run"):
            print(f"{where}: {block.marker[4:-3].strip()}")
            continue
        needs = needed_parts(block.marker)
        unknown = [p for p in needs if p not in KNOWN_PARTS]
        if unknown:
            failures.append(f"{where}: unknown part in {block.marker}: {', '.join(unknown)}")
            continue
        lacking = [p for p in needs if p not in parts]
        if block.info == "python" and "python" not in parts and "python" not in lacking:
            lacking.append("python")
        if lacking:
            skipped += 1
            print(f"SKIPPED [1] {where}: needs {', '.join(lacking)}, not built or not installed")
            continue

        if block.info == "sh":
            command = ["bash", "-euo", "pipefail", "-c", block.text]
        elif block.info == "python":
            script = scratch / "build" / "docs-blocks" / f"block-{block.line}.py"
            script.parent.mkdir(parents=True, exist_ok=True)
            script.write_text(block.text)
            command = [args.python, str(script)]
        else:
            command, log = compile_cpp(block, number, args, scratch, environment)
            if command is None:
                failures.append(f"{where}: the C++ program does not build:\n{log}")
                continue
        run = run_block(command, scratch, environment)
        if run is None:
            failures.append(f"{where}: still running after {BLOCK_TIMEOUT} s")
            continue
        ran += 1
        stdout = run.stdout.decode("utf-8", errors="replace")
        stderr = run.stderr.decode("utf-8", errors="replace")
        if run.returncode != 0:
            failures.append(f"{where}: {block.info} block ended with status {run.returncode}\n"
                            f"--- block:\n{block.text}--- stdout:\n{stdout}--- stderr:\n{stderr}")
            continue
        following = blocks[number + 1] if number + 1 < len(blocks) else None
        if following is not None and following.info == "output":
            if not output_matches(following.text, stdout):
                failures.append(f"{where}: the output differs from the page's block at line "
                                f"{following.line}\n--- page:\n{following.text}"
                                f"--- printed:\n{stdout}--- stderr:\n{stderr}")

    if args.options_of:
        for missing in check_options(page_text, args.options_of, environment):
            failures.append(f"{page_name}: option not on the page: {missing}")

    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{page_name}: {ran} blocks ran, {skipped} skipped, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
