#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset, each for the given seconds on a
# copy of its seed corpus (tests/fuzz/corpus/<target>, never written to),
# with its dictionary when there is one, up to $FUZZ_JOBS (default: nproc)
# targets at a time. A target fails on a crash, a hang ($FUZZ_TIMEOUT s for
# one input, default 10),
# a sanitizer report, a leak, or more than 1 GB in one allocation or in all.
#
#   tests/fuzz/run_fuzzers.sh <seconds> [target ...]   (default: every target)
#
# Logs, the grown corpora and the inputs of failures land in $FUZZ_OUT
# (default: build-fuzz/fuzz-runs/<date-time>). One summary line per target;
# the exit status is non-zero when any target failed. With CI set, only the
# summary (and the log tail of a failed target) is printed.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
bin_dir="${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}/tests/fuzz"

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds> [target ...]" >&2
  exit 2
fi
seconds="$1"
shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$here"/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
jobs="${FUZZ_JOBS:-$(nproc)}"
out="${FUZZ_OUT:-$source_dir/build-fuzz/fuzz-runs/$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$out"

# One target: prints its summary line last; exit status 0 when clean.
run_one() {
  local name="${1#fuzz_}"
  local program="$bin_dir/fuzz_$name"
  local dir="$out/$name"
  # The targets work in a directory below TMPDIR; one that ends in a crash
  # leaves it behind, here rather than in /tmp.
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  if [ ! -x "$program" ]; then
    echo "fuzz_$name: FAILED, no program $program (build the fuzz preset)"
    return 1
  fi
  if [ ! -d "$here/corpus/$name" ]; then
    echo "fuzz_$name: FAILED, no seed corpus $here/corpus/$name"
    return 1
  fi
  cp "$here/corpus/$name"/* "$dir/corpus/"
  local seeds
  seeds=$(find "$dir/corpus" -type f | wc -l)
  local args=(-max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=1024 -timeout="${FUZZ_TIMEOUT:-10}"
              -print_final_stats=1 -artifact_prefix="$dir/artifacts/")
  [ -f "$here/dict/$name.dict" ] && args+=(-dict="$here/dict/$name.dict")
  TMPDIR="$dir/tmp" OMP_NUM_THREADS=1 ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$program" "${args[@]}" "$dir/corpus" </dev/null >"$dir/log" 2>&1
  local status=$?
  local runs corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  corpus=$(find "$dir/corpus" -type f | wc -l)
  if [ $status -eq 0 ]; then
    echo "fuzz_$name: ok, ${runs:-?} runs in ${seconds} s, corpus $seeds -> $corpus inputs"
    return 0
  fi
  local found
  found=$(find "$dir/artifacts" -type f | head -1)
  echo "fuzz_$name: FAILED (exit $status) after ${runs:-?} runs, input ${found:-none}, log $dir/log"
  [ -n "${CI:-}" ] && tail -n 40 "$dir/log" | sed "s/^/  fuzz_$name| /"
  return 1
}

[ -z "${CI:-}" ] && echo "fuzzing ${targets[*]} for $seconds s each, $jobs at a time; output in $out"
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
