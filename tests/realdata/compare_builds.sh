#!/usr/bin/env bash
# Runs January 1989 of the real catchment with the default build and with
# the build whose hot loops have no AVX2 copies (the nowide preset), and
# compares every file the two runs write, byte for byte. On a processor
# with AVX2 the default build always takes the AVX2 copies, so this is what
# shows that the plain copies give the same bytes.
#
#   tests/realdata/compare_builds.sh DEFAULT_PROGRAM NOWIDE_PROGRAM
#   e.g. tests/realdata/compare_builds.sh build/app/talvorun build-nowide/app/talvorun
#
# The data are read where they lie: $TALVORUN_REALDATA_DIR/testdomain-500m
# (default: ../shared/realdata beside the source folder), linked into a
# temporary run folder as the reference test does, never copied. The
# control file is tests/realdata/testdomain-500m-full.cntrl with its end
# moved to 31 January 1989. Each program runs once, at the thread count the
# environment gives (the outputs do not depend on it; other tests hold it).
# Left out of the comparison, as in the reference test: modell.log and the
# compiled control file (*.$$$; the run's notes, paths and dates) and the
# lock file (its process id).
#
# Exit status: 0 when every output is the same, or when the comparison is
# skipped (no real catchment, or a processor without AVX2, where both
# builds run the same plain copies); 1 when outputs differ or a run fails;
# 2 when the arguments are not a default and a nowide build of the program.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"

fail() {
  local code="$1"
  shift
  echo "compare_builds: $*" >&2
  exit "$code"
}

if [ $# -ne 2 ]; then
  echo "usage: $0 DEFAULT_PROGRAM NOWIDE_PROGRAM" >&2
  exit 2
fi

# The number of AVX2 copies of functions in a program; a program without
# symbols cannot show which copies it holds.
avx2_clones() {
  local symbols
  symbols="$(nm -C "$1" 2>/dev/null)" || true
  [ -n "$symbols" ] ||
    fail 2 "$1 has no symbols (stripped?): nm cannot show whether it holds AVX2 copies; give the unstripped program of the build folder"
  grep -c '\[clone \.avx2\]' <<<"$symbols" || true
}

programs=()
for program in "$1" "$2"; do
  if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    fail 2 "$program is not an executable program; build it first (cmake --build --preset default, cmake --build --preset nowide)"
  fi
  programs+=("$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")
done
default_program="${programs[0]}"
nowide_program="${programs[1]}"

# Each side must be the build it is said to be, or the step would compare a
# build with itself and prove nothing.
clones="$(avx2_clones "$default_program")" || exit $?
[ "$clones" -gt 0 ] ||
  fail 2 "$1 holds no AVX2 copies of the hot loops: it is not a default g++ build for x86-64 (build it with cmake --preset default)"
nowide_clones="$(avx2_clones "$nowide_program")" || exit $?
[ "$nowide_clones" -eq 0 ] ||
  fail 2 "$2 still holds $nowide_clones AVX2 copies of the hot loops: it is not a nowide build (build it with cmake --preset nowide && cmake --build --preset nowide)"

data="${TALVORUN_REALDATA_DIR:-$source_dir/../shared/realdata}/testdomain-500m"
if [ ! -f "$data/dem.asc" ]; then
  echo "compare_builds: skipped: the real catchment is not at $data" \
       "(set TALVORUN_REALDATA_DIR to the folder that holds testdomain-500m)"
  exit 0
fi
if ! grep -qw avx2 /proc/cpuinfo 2>/dev/null; then
  echo "compare_builds: skipped: this processor has no AVX2, so the default build" \
       "runs the same plain copies as the nowide build and there is nothing to compare"
  exit 0
fi

# January 1989 of the shipped control file: only its end date moves.
control="$source_dir/tests/realdata/testdomain-500m-full.cntrl"
[ -f "$control" ] || fail 2 "the control file $control is missing"
for name in end_day end_month end_year; do
  grep -q "\$set \$$name = " "$control" ||
    fail 2 "$control sets no \$$name (a line \"\$set \$$name = ...\"), so the run's end cannot be moved to 31 January 1989"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/talvorun-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
sed -e 's/\$set \$end_day = .*/$set $end_day = 31/' \
    -e 's/\$set \$end_month = .*/$set $end_month = 1/' \
    -e 's/\$set \$end_year = .*/$set $end_year = 1989/' \
    "$control" >"$work/testdomain-500m-full-january.cntrl"

# One run in a folder of its own: data/ links every file of the data (the
# program writes derived grids beside the grids it reads), out/ takes the
# results; the program's own messages go beside the folder.
run() {
  local build="$1" program="$2" dir="$work/$1"
  mkdir "$dir" "$dir/data" "$dir/out"
  local entry
  for entry in "$data"/*; do ln -s "$entry" "$dir/data/"; done
  cp "$work/testdomain-500m-full-january.cntrl" "$dir/"
  local start status=0
  start="$(date +%s%N)"
  (cd "$dir" && "$program" testdomain-500m-full-january.cntrl) >"$work/$build.out" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "compare_builds: the $build build's run ($program) ended with status $status; its last messages:" >&2
    tail -n 20 "$work/$build.out" >&2
    exit 1
  fi
  local ms=$((($(date +%s%N) - start) / 1000000))
  printf 'compare_builds: %s build: January 1989 run in %d.%01d s\n' "$build" $((ms / 1000)) $((ms % 1000 / 100))
}
run default "$default_program"
run nowide "$nowide_program"

# Every file either run wrote (the links to the data are not theirs).
written() {
  (cd "$work/$1" && find . -type f ! -name modell.log ! -name '*.$$$' ! -name '*.lock' |
    sed 's|^\./||' | LC_ALL=C sort)
}
written default >"$work/default.files"
written nowide >"$work/nowide.files"
count="$(grep -c '^out/' "$work/default.files" || true)"
if [ "$count" -eq 0 ]; then
  echo "compare_builds: the default build's run wrote nothing to out/, so there is nothing to compare; its last messages:" >&2
  tail -n 20 "$work/default.out" >&2
  exit 1
fi

faults=()
while IFS= read -r f; do faults+=("  $f: written by the default build only"); done \
  < <(LC_ALL=C comm -23 "$work/default.files" "$work/nowide.files")
while IFS= read -r f; do faults+=("  $f: written by the nowide build only"); done \
  < <(LC_ALL=C comm -13 "$work/default.files" "$work/nowide.files")
compared=0
while IFS= read -r f; do
  compared=$((compared + 1))
  if ! cmp -s "$work/default/$f" "$work/nowide/$f"; then
    # cmp names where the bytes part (its status 1 is the finding, not a failure)
    how="$(cd "$work" && cmp "default/$f" "nowide/$f" 2>&1 | sed 's|^default/.* nowide/.* differ: ||' || true)"
    faults+=("  $f: $how")
  fi
done < <(LC_ALL=C comm -12 "$work/default.files" "$work/nowide.files")

if [ ${#faults[@]} -gt 0 ]; then
  shown=":"
  [ ${#faults[@]} -le 20 ] || shown="; the first 20:"
  echo "compare_builds: the nowide build's January 1989 differs from the default build's" \
       "in ${#faults[@]} files ($compared written by both; the default build holds $clones AVX2 copies)$shown" >&2
  printf '%s\n' "${faults[@]:0:20}" >&2
  exit 1
fi
echo "compare_builds: all $compared outputs of January 1989 are the same in the default build" \
     "($clones AVX2 copies) and the nowide build"
