#!/bin/sh
# Builds the literal reference rainobj: this source tree with identification and matching
# replaced by the literal algorithms of tests/literal (every pair rate and every rank
# recomputed in every round), as the programs ran before any fast path. The same files and
# report, bit for bit, at the literal cost; bench/startup_bench.py times the real cases with it.
#
# usage: bench/literal_build.sh BUILD_DIR      (then BUILD_DIR/bin/rainobj)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
copy="$build/source"
rm -rf "$copy"
mkdir -p "$copy"
(cd "$source_dir" && tar --exclude=./build --exclude=./.git -cf - .) | (cd "$copy" && tar -xf -)
run="$copy/src/run/run.cpp"
sed -i -e 's/^    OBJE_STA_COM(/    literal::OBJE_STA_COM(/' -e 's/^    OB_MAT2(/    literal::OB_MAT2(/' \
    -e 's|^#include "run/run.h"|#include "run/run.h"\n#include "literal/literal_identification.h"\n#include "literal/literal_matching.h"|' "$run"
grep -q 'literal::OB_MAT2' "$run" && grep -q 'literal::OBJE_STA_COM' "$run" ||
  { echo "literal_build.sh: the run's calls were not found in $run" >&2; exit 1; }
printf '\ntarget_link_libraries(rainobj_run PRIVATE $<BUILD_INTERFACE:rainobj_literal>)\n' >>"$copy/src/run/CMakeLists.txt"
cmake -S "$copy" -B "$build/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAINOBJ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/build" --target rainobj
ln -sfn "$build/build/bin" "$build/bin"
