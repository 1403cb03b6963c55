#!/usr/bin/env bash
# verify_season.sh: runs rainobj-verify over every case of a season in parallel (GNU parallel,
# or xargs -P when it is not installed), one case per invocation and one output folder per
# case, and collects the per-case pair tables into one season CSV with a `case` column.
#
# usage: verify_season.sh [OPTIONS] CASES_DIR OUT_DIR [-- RAINOBJ_VERIFY_OPTIONS...]
#
# Every sub-folder of CASES_DIR is a case holding one observed and one forecast station file.
#   --obs PATTERN     glob of the observed file inside a case     (default 12072208.000)
#   --fcst PATTERN    glob of the forecast file inside a case     (default 12072020.036)
#   --stations FILE   station list shared by all cases            (default CASES_DIR/sta2513.dat)
#   --jobs N          cases run at once                           (default: number of cores)
#   --verify EXE      the rainobj-verify program (default $RAINOBJ_VERIFY, else from PATH)
# OUT_DIR/CASE/ receives the four object files, report.txt (GBK unless --utf8 is passed on),
# messages.txt, pairs.csv, pairs.json, map.svg and exit_status; OUT_DIR/season.csv holds the
# pairs of every case that completed. Exit status 0 when every case completed, 1 otherwise,
# 2 for a bad command line. VERIFY_SEASON_RUNNER=xargs uses xargs even where GNU parallel is.
set -euo pipefail

script="${BASH_SOURCE[0]}"
program="verify_season.sh"

# One case, run by parallel or xargs: every argument but the last is passed on to
# rainobj-verify, the last is the case folder. Settings come in the VERIFY_SEASON_* variables.
run_case() {
  local case_dir="${*: -1}"
  local extra=("${@:1:$#-1}")
  local name out
  name="$(basename -- "$case_dir")"
  out="$VERIFY_SEASON_OUT/$name"
  mkdir -p -- "$out"
  rm -f -- "$out/exit_status" "$out/pairs.csv"

  local obs fcst
  shopt -s nullglob
  # The pattern is left unquoted so that it globs; the folder is quoted.
  local obs_matches=("$case_dir"/$VERIFY_SEASON_OBS)
  local fcst_matches=("$case_dir"/$VERIFY_SEASON_FCST)
  shopt -u nullglob
  if [[ ${#obs_matches[@]} -ne 1 || ${#fcst_matches[@]} -ne 1 ]]; then
    printf '%s: %s: needs one observed file (%s) and one forecast file (%s), found %d and %d\n' \
      "$program" "$case_dir" "$VERIFY_SEASON_OBS" "$VERIFY_SEASON_FCST" \
      "${#obs_matches[@]}" "${#fcst_matches[@]}" >"$out/messages.txt"
    echo 3 >"$out/exit_status"
    return 3
  fi
  obs="${obs_matches[0]}"
  fcst="${fcst_matches[0]}"

  local status=0
  "$VERIFY_SEASON_EXE" --obs "$obs" --fcst "$fcst" --stations "$VERIFY_SEASON_STATIONS" \
    --out "$out" --csv "$out/pairs.csv" --json "$out/pairs.json" --svg "$out/map.svg" \
    "${extra[@]}" >"$out/report.txt" 2>"$out/messages.txt" || status=$?
  echo "$status" >"$out/exit_status"
  return "$status"
}

if [[ "${1-}" == "--run-case" ]]; then
  shift
  run_case "$@"
  exit
fi

usage() {
  sed -n '2,17p' "$script" | sed 's/^# \{0,1\}//'
}

refuse() {
  printf '%s: %s (see %s --help)\n' "$program" "$1" "$program" >&2
  exit 2
}

obs_pattern="12072208.000"
fcst_pattern="12072020.036"
stations=""
jobs=""
verify_exe="${RAINOBJ_VERIFY-}"
positional=()
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --obs|--fcst|--stations|--jobs|--verify)
      [[ $# -ge 2 ]] || refuse "$1 needs a value"
      case "$1" in
        --obs) obs_pattern="$2" ;;
        --fcst) fcst_pattern="$2" ;;
        --stations) stations="$2" ;;
        --jobs) jobs="$2" ;;
        --verify) verify_exe="$2" ;;
      esac
      shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -*) refuse "unknown option '$1'" ;;
    *) positional+=("$1"); shift ;;
  esac
done
[[ ${#positional[@]} -eq 2 ]] || refuse "needs CASES_DIR and OUT_DIR"
cases_dir="${positional[0]}"
out_dir="${positional[1]}"
[[ -d "$cases_dir" ]] || refuse "no such folder: '$cases_dir'"
[[ -z "$jobs" || "$jobs" =~ ^[1-9][0-9]*$ ]] || refuse "--jobs needs a positive whole number"
[[ -n "$jobs" ]] || jobs="$(nproc 2>/dev/null || echo 2)"
[[ -n "$stations" ]] || stations="$cases_dir/sta2513.dat"
if [[ -z "$verify_exe" ]]; then
  verify_exe="$(command -v rainobj-verify || true)"
  [[ -n "$verify_exe" ]] || refuse "rainobj-verify not found: give --verify EXE or set RAINOBJ_VERIFY"
fi
[[ -x "$verify_exe" ]] || refuse "not an executable: '$verify_exe'"

mkdir -p -- "$out_dir"
out_real="$(cd -- "$out_dir" && pwd -P)"

# The cases, in name order; the output folder is not one even when it lies among them.
cases=()
while IFS= read -r -d '' dir; do
  [[ "$(cd -- "$dir" && pwd -P)" == "$out_real" ]] && continue
  cases+=("$dir")
done < <(find "$cases_dir" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
[[ ${#cases[@]} -gt 0 ]] || { printf '%s: no case folder in %s\n' "$program" "$cases_dir" >&2; exit 1; }

export VERIFY_SEASON_OUT="$out_dir" VERIFY_SEASON_OBS="$obs_pattern"
export VERIFY_SEASON_FCST="$fcst_pattern" VERIFY_SEASON_STATIONS="$stations"
export VERIFY_SEASON_EXE="$verify_exe"

# A failed case is recorded in its exit_status file; the runner's own status is not needed.
if [[ "${VERIFY_SEASON_RUNNER-}" != "xargs" ]] &&
   parallel --version 2>/dev/null | head -n 1 | grep -q '^GNU parallel'; then
  printf '%s\0' "${cases[@]}" |
    parallel --will-cite -0 -q -j "$jobs" bash "$script" --run-case "${extra[@]}" || true
else
  printf '%s\0' "${cases[@]}" |
    xargs -0 -n 1 -P "$jobs" bash "$script" --run-case "${extra[@]}" || true
fi

# The season table: the per-case rows behind the case name, quoted for CSV.
season="$out_dir/season.csv"
temp="$(mktemp "$out_dir/.season.csv.tmp-XXXXXX")"
header=""
failed=()
for dir in "${cases[@]}"; do
  name="$(basename -- "$dir")"
  case_out="$out_dir/$name"
  status="$(cat -- "$case_out/exit_status" 2>/dev/null || echo missing)"
  if [[ "$status" != "0" || ! -f "$case_out/pairs.csv" ]]; then
    failed+=("$name")
    continue
  fi
  if [[ -z "$header" ]]; then
    header="$(head -n 1 -- "$case_out/pairs.csv")"
    printf 'case,%s\n' "$header" >"$temp"
  fi
  quoted="\"${name//\"/\"\"}\""
  tail -n +2 -- "$case_out/pairs.csv" | while IFS= read -r row; do
    printf '%s,%s\n' "$quoted" "$row"
  done >>"$temp"
done
if [[ -z "$header" ]]; then
  rm -f -- "$temp"
else
  chmod "$(printf '%o' $(( 0666 & ~$(umask) )))" -- "$temp"
  mv -f -- "$temp" "$season"
fi

printf '%s: %d cases, %d completed' "$program" "${#cases[@]}" $(( ${#cases[@]} - ${#failed[@]} )) >&2
if [[ ${#failed[@]} -gt 0 ]]; then
  printf '; failed (see OUT_DIR/CASE/messages.txt):' >&2
  printf ' %q' "${failed[@]}" >&2
  printf '\n' >&2
  exit 1
fi
printf '\n' >&2
