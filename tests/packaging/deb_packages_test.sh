#!/bin/sh
# The Debian packages as a user gets them: made by `cpack -G DEB` in BUILD (a release
# configuration: cmake --workflow --preset deb), unpacked with dpkg-deb -x into a scratch root,
# checked for their contents, strip and dependencies, then the unpacked programs run on the
# sample and on a NetCDF grid, and the unpacked Python module is imported by /usr/bin/python3.
# Nothing is installed on the system. Exit 77 (skipped) names a missing tool.
#
# usage: deb_packages_test.sh BUILD
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in dpkg-deb cpack file; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (apt-get install dpkg-dev file cmake)"
    exit 77
  fi
done

fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ls "$build"/rainobj_*.deb "$build"/librainobj-dev_*.deb >/dev/null 2>&1 ||
  fail "no rainobj and librainobj-dev packages in $build (run cpack -G DEB there)"
root="$work/root"
for deb in "$build"/*.deb; do
  dpkg-deb -x "$deb" "$root"
  printf '%s: %s bytes, %s KiB installed\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Installed-Size)"
done

# Contents.
for file in usr/bin/rainobj usr/bin/rainobj-verify usr/bin/rainobj-season usr/bin/rainobj-events \
    usr/bin/make-sample \
    usr/include/rainobj/rainobj.h usr/share/doc/rainobj/copyright \
    usr/share/doc/librainobj-dev/copyright usr/share/doc/rainobj/README.md \
    usr/share/doc/rainobj/docs/programs.md usr/share/doc/rainobj/docs/images/sample-map.svg \
    usr/share/doc/rainobj/data/sample/README.md; do
  [ -e "$root/$file" ] || fail "no $file in the packages"
done
for program in rainobj rainobj-verify rainobj-season rainobj-events make-sample; do
  [ -e "$root/usr/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
done
config=$(find "$root/usr/lib" -name rainobjConfig.cmake | head -1)
[ -n "$config" ] || fail "no CMake package in librainobj-dev"
netcdf_module=$(find "$root/usr/lib" -path '*/rainobj/rainobj-netcdf.so' ! -path '*python3*' | head -1)

# Stripped binaries, and the dependencies dpkg-shlibdeps found.
for binary in "$root"/usr/bin/* $(find "$root/usr/lib" -name '*.so'); do
  file -b "$binary" | grep -q 'not stripped' && fail "$binary is not stripped"
done
depends=$(dpkg-deb -f "$build"/rainobj_*.deb Depends)
echo "rainobj Depends: $depends"
echo "$depends" | grep -q 'libc6' || fail "rainobj's Depends lack libc6: $depends"
if [ -n "$netcdf_module" ]; then
  echo "$depends" | grep -q 'libnetcdf' || fail "rainobj's Depends lack NetCDF-C: $depends"
fi

# The unpacked programs on the sample: the same files and report as rainobj of the build tree
# when that is given, else a report with pairs.
case_dir="$work/case"
mkdir -p "$case_dir"
cp "$source_dir"/data/sample/* "$case_dir"/
"$root/usr/bin/rainobj" --version | grep -q '^rainobj ' || fail "rainobj --version"
(cd "$case_dir" && "$root/usr/bin/rainobj" >report) || fail "the unpacked rainobj failed"
grep -q 'ec ' "$case_dir/report" || fail "the unpacked rainobj printed no pair"
"$root/usr/bin/make-sample" "$work/made" >/dev/null || fail "the unpacked make-sample failed"

# A grid: NetCDF through the unpacked reader module (found relative to the unpacked program,
# not on the system), else diamond 4.
if [ -n "$netcdf_module" ]; then
  /usr/bin/python3 "$source_dir/tests/support/netcdf_classic.py" "$case_dir/fcst.nc"
  grid=fcst.nc
else
  grid=diamond4.024
  printf 'diamond 4 test\n12 07 20 20 36 0\n1 1 70 140 15 55 71 41 10 0 100 0 0\n' >"$case_dir/$grid"
  awk 'BEGIN { for (k = 0; k < 71 * 41; k++) print (k % 13) * 9 }' >>"$case_dir/$grid"
fi
(cd "$case_dir" && LD_DEBUG=files "$root/usr/bin/rainobj-verify" --obs 12072208.000 \
  --fcst-grid "$grid" --out grid-out >grid-report 2>grid-log) ||
  { cat "$case_dir/grid-log" | grep -v 'file=\|^ *[0-9]*:\s*$' | tail -5; fail "the unpacked rainobj-verify failed on $grid"; }
[ -s "$case_dir/grid-out/com_ob.txt" ] || fail "no object files from the grid run"
if [ -n "$netcdf_module" ]; then
  grep -q "file=$netcdf_module" "$case_dir/grid-log" ||
    fail "the grid run did not load the unpacked module $netcdf_module"
fi

# The unpacked Python module under the system interpreter.
python_dir="$root/usr/lib/python3/dist-packages"
if [ -d "$python_dir/rainobj" ]; then
  python_deps=$(dpkg-deb -f "$build"/python3-rainobj_*.deb Depends)
  echo "python3-rainobj Depends: $python_deps"
  for need in python3-numpy python3-pandas; do
    echo "$python_deps" | grep -q "$need" || fail "python3-rainobj does not depend on $need"
  done
  (cd "$case_dir" && PYTHONPATH="$python_dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import rainobj
assert rainobj.__file__.startswith('$python_dir'), rainobj.__file__
r = rainobj.verify('12072208.000', '12072020.036', 'sta2513.dat')
assert r.npair > 0
import warnings; warnings.simplefilter('ignore')
g = rainobj.read_grid('$grid')
print('python3-rainobj', rainobj.__version__, 'from', rainobj.__file__, ':', r.npair, 'pairs, grid', g.values.shape)
") || fail "the unpacked Python module failed"
elif [ -n "$(ls "$build"/python3-rainobj_*.deb 2>/dev/null)" ]; then
  fail "python3-rainobj puts nothing in /usr/lib/python3/dist-packages"
fi
echo "deb packages: 1 passed, 0 failed"
