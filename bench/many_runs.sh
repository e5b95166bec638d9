#!/usr/bin/env bash
# Runs of the real catchment side by side, on a busy machine and fenced, at
# the default thread settings against the same runs at one thread each (or
# the count the fence allows). Every figure is a ratio of two times taken in
# this one call: below 1 the default is faster.
#
#   bench/many_runs.sh [options] [mode ...]
#
# modes (all of them when none is given):
#   ensemble  N runs started at the same moment, for each N of --runs: the
#             time for all N at the default, at OMP_WAIT_POLICY=passive, and
#             at OMP_NUM_THREADS=1 each
#   loaded    one run beside as many busy processes as cores: started with
#             it, started as its first step begins (after its start-up), and
#             started after 30 % of its steps; default against one thread
#   fenced    one run under taskset -c 0-1 and one in a cgroup of a 2-CPU
#             quota: its threads (from modell.log and /proc/<pid>/status)
#             and its time against OMP_NUM_THREADS=2 in the same fence
#   quiet     one run alone at the default, at 1 and at 8 threads; with
#             --baseline PROGRAM each beside the same run of PROGRAM
# options:
#   --program PATH   the program (default build/app/talvorun)
#   --baseline PATH  another build of it for the quiet mode
#   --runs "N ..."   the ensemble sizes (default "2 4 8 16")
#   --years 1|5      January 1989 (default) or 1989-1993
#   --repeat K       take the best of K times for each figure (default 1)
#   --realdata DIR   the real catchment (default ../shared/realdata beside
#                    the source)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(dirname "$here")"
program="$source_dir/build/app/talvorun"
baseline=""
runs="2 4 8 16"
years=1
repeat=1
realdata="$source_dir/../shared/realdata"
modes=()
while (($#)); do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --years) years="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --realdata) realdata="$2"; shift 2 ;;
    ensemble | loaded | fenced | quiet) modes+=("$1"); shift ;;
    *) echo "many_runs.sh: unknown argument $1 (see the head of $0)" >&2; exit 2 ;;
  esac
done
((${#modes[@]})) || modes=(ensemble loaded fenced quiet)
catchment="$realdata/testdomain-500m"
if [[ ! -f "$catchment/dem.asc" ]]; then
  echo "many_runs.sh: the real catchment is not at $catchment (--realdata DIR)" >&2
  exit 2
fi
if [[ ! -x "$program" ]]; then
  echo "many_runs.sh: no program at $program (build it, or --program PATH)" >&2
  exit 2
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
[[ -z "$baseline" ]] || baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"
cores=$(nproc --all)
steps=$([[ "$years" == 5 ]] && echo 1827 || echo 31)

work="$(mktemp -d "${TMPDIR:-/tmp}/talvorun-many-runs.XXXXXX")"
busy_pids=()
stop_busy() {
  local p
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${busy_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  busy_pids=()
}
cleanup() {
  stop_busy
  [[ -z "${quota_dir:-}" ]] || rmdir "$quota_dir" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Folder k: the data linked in, an empty out/, the whole-chain control file
# over the period.
folder() {
  local dir="$work/run$1"
  if [[ ! -d "$dir" ]]; then
    mkdir -p "$dir/data"
    ln -s "$catchment"/* "$dir/data/"
    local set_end=()
    [[ "$years" == 5 ]] || set_end=(-e 's/^\$set \$end_day = .*/$set $end_day = 31/'
      -e 's/^\$set \$end_month = .*/$set $end_month = 1/'
      -e 's/^\$set \$end_year = .*/$set $end_year = 1989/')
    sed -e 's|^\$set \$realdata = .*|$set $realdata = data/|' "${set_end[@]}" \
      "$source_dir/tests/realdata/testdomain-500m-full.cntrl" >"$dir/run.cntrl"
  fi
  rm -rf "$dir/out" "$dir/modell.log"
  mkdir -p "$dir/out"
  echo "$dir"
}

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# Starts a run in folder dir with the environment words given ("-" for
# none); its pid in started_pid.
start_run() {
  local dir="$1" prog="$2"
  shift 2
  (cd "$dir" && exec env "$@" "$prog" run.cntrl >stdout.txt 2>&1) &
  started_pid=$!
}
check_run() {
  if ! wait "$1"; then
    echo "many_runs.sh: a run in $2 failed; its output:" >&2
    tail -20 "$2/stdout.txt" >&2
    exit 1
  fi
}

# The seconds n runs started at once take for all of them, with the
# environment words given.
side_by_side() {
  local n="$1"
  shift
  local best=""
  for ((r = 0; r < repeat; ++r)); do
    local pids=() dirs=() k
    for ((k = 0; k < n; ++k)); do dirs+=("$(folder "$k")"); done
    local t0
    t0=$(now)
    for ((k = 0; k < n; ++k)); do
      start_run "${dirs[$k]}" "$program" "$@"
      pids+=("$started_pid")
    done
    for ((k = 0; k < n; ++k)); do check_run "${pids[$k]}" "${dirs[$k]}"; done
    best=$(smaller "$best" "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')")
  done
  echo "$best"
}

# The steps the run in dir has begun (its progress lines).
steps_done() {
  local n
  n=$(grep -c "actual parameters" "$1/stdout.txt" 2>/dev/null || true)
  echo "${n:-0}"
}

start_busy() {
  local k
  for ((k = 0; k < cores; ++k)); do
    sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}

# The seconds of one run beside busy processes started once it has printed
# `from` steps (0: with it), with the environment words given.
run_loaded() {
  local from="$1"
  shift
  local best=""
  for ((r = 0; r < repeat; ++r)); do
    local dir t0
    dir="$(folder 0)"
    t0=$(now)
    ((from > 0)) || start_busy
    start_run "$dir" "$program" "$@"
    local pid=$started_pid
    if ((from > 0)); then
      while kill -0 "$pid" 2>/dev/null && (($(steps_done "$dir") < from)); do
        sleep 0.002
      done
      start_busy
    fi
    check_run "$pid" "$dir"
    best=$(smaller "$best" "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')")
    stop_busy
  done
  echo "$best"
}

# The teams the run in dir logged, as "8 of 8 -> 3 of 8".
teams_of() {
  sed -n 's/^time loop threads: \([0-9]* of [0-9]*\) from .*/\1/p' "$1/modell.log" |
    paste -sd '>' - | sed 's/>/ -> /g'
}

# One run under the launcher words given ("taskset -c 0-1" ...), with the
# environment words given after "--": "seconds threads-seen teams".
run_fenced() {
  local launcher=()
  while [[ "$1" != "--" ]]; do launcher+=("$1"); shift; done
  shift
  local best="" most=0 dir
  for ((r = 0; r < repeat; ++r)); do
    dir="$(folder 0)"
    local t0
    t0=$(now)
    (cd "$dir" && exec "${launcher[@]}" env "$@" "$program" run.cntrl >stdout.txt 2>&1) &
    local pid=$!
    # the program's own threads, however it was launched
    while kill -0 "$pid" 2>/dev/null; do
      local t
      for t in $(pgrep -f "$program run.cntrl" 2>/dev/null || true); do
        local n
        n=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$t/status" 2>/dev/null || echo 0)
        ((n > most)) && most=$n
      done
      sleep 0.01
    done
    check_run "$pid" "$dir"
    best=$(smaller "$best" "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')")
  done
  echo "$best $most $(teams_of "$dir" | tr ' ' '_')"
}

# A launcher that puts the run into a cgroup of a 2-CPU quota, in
# quota_launcher; quota_how says which way worked.
quota_dir=""
find_quota() {
  quota_launcher=()
  quota_how=""
  if command -v systemd-run >/dev/null &&
    systemd-run --quiet --scope -p CPUQuota=200% true >/dev/null 2>&1; then
    quota_launcher=(systemd-run --quiet --scope -p CPUQuota=200%)
    quota_how="systemd-run --scope -p CPUQuota=200%"
    return
  fi
  local v2=/sys/fs/cgroup v1=/sys/fs/cgroup/cpu
  if [[ -f $v2/cgroup.controllers ]] && mkdir "$v2/talvorun-bench-$$" 2>/dev/null; then
    quota_dir="$v2/talvorun-bench-$$"
    if echo "200000 100000" >"$quota_dir/cpu.max" 2>/dev/null; then
      quota_launcher=(sh -c "echo \$\$ > $quota_dir/cgroup.procs && exec \"\$0\" \"\$@\"")
      quota_how="a cgroup v2 with cpu.max 200000 100000"
      return
    fi
    rmdir "$quota_dir"
    quota_dir=""
  fi
  if [[ -f $v1/cpu.cfs_quota_us ]] && mkdir "$v1/talvorun-bench-$$" 2>/dev/null; then
    quota_dir="$v1/talvorun-bench-$$"
    if echo 100000 >"$quota_dir/cpu.cfs_period_us" && echo 200000 >"$quota_dir/cpu.cfs_quota_us"
    then
      quota_launcher=(sh -c "echo \$\$ > $quota_dir/tasks && exec \"\$0\" \"\$@\"")
      quota_how="a cgroup v1 with cpu.cfs_quota_us 200000 per 100000"
      return
    fi
    rmdir "$quota_dir"
    quota_dir=""
  fi
}

echo "talvorun runs side by side: $program"
echo "the real catchment, $([[ "$years" == 5 ]] && echo 1989-1993 || echo "January 1989"), $steps steps; $cores cores; best of $repeat"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in "${modes[@]}"; do
  case "$mode" in
    ensemble)
      echo
      echo "== ensemble: N runs started at once, seconds for all N =="
      printf '%4s %9s %9s %9s %14s %14s\n' N default passive "1 thread" "default/1thr" "passive/1thr"
      for n in $runs; do
        d=$(side_by_side "$n" -u OMP_NUM_THREADS)
        p=$(side_by_side "$n" -u OMP_NUM_THREADS OMP_WAIT_POLICY=passive)
        o=$(side_by_side "$n" OMP_NUM_THREADS=1)
        printf '%4s %9.2f %9.2f %9.2f %14s %14s\n' "$n" "$d" "$p" "$o" "$(ratio "$d" "$o")" \
          "$(ratio "$p" "$o")"
      done
      ;;
    loaded)
      echo
      echo "== loaded: one run beside $cores busy processes, seconds =="
      printf '%-34s %9s %9s %14s %s\n' "busy processes start" default "1 thread" "default/1thr" \
        "default's teams"
      for from in 0 1 $(((steps * 3 + 9) / 10)); do
        case $from in
          0) label="with the run" ;;
          1) label="at its first step" ;;
          *) label="after $from of $steps steps" ;;
        esac
        d=$(run_loaded "$from" -u OMP_NUM_THREADS)
        teams=$(teams_of "$work/run0")
        o=$(run_loaded "$from" OMP_NUM_THREADS=1)
        printf '%-34s %9.2f %9.2f %14s %s\n' "$label" "$d" "$o" "$(ratio "$d" "$o")" "$teams"
      done
      ;;
    fenced)
      echo
      echo "== fenced: seconds, the most threads seen in /proc/<pid>/status, the teams logged =="
      printf '%-52s %9s %8s  %s\n' fence seconds threads teams
      fences=("taskset -c 0-1")
      find_quota
      if ((${#quota_launcher[@]})); then
        fences+=("quota")
      else
        echo "(no cgroup quota could be made here: neither systemd-run nor a writable cgroup)"
      fi
      for fence in "${fences[@]}"; do
        if [[ "$fence" == quota ]]; then
          launch=("${quota_launcher[@]}")
          name="$quota_how"
        else
          read -ra launch <<<"$fence"
          name="$fence"
        fi
        read -r ds dt dteams < <(run_fenced "${launch[@]}" -- -u OMP_NUM_THREADS)
        read -r ts tt tteams < <(run_fenced "${launch[@]}" -- OMP_NUM_THREADS=2)
        printf '%-52s %9.2f %8s  %s\n' "$name, default" "$ds" "$dt" "${dteams//_/ }"
        printf '%-52s %9.2f %8s  %s\n' "$name, OMP_NUM_THREADS=2" "$ts" "$tt" "${tteams//_/ }"
        echo "  default / 2 threads: $(ratio "$ds" "$ts")"
      done
      ;;
    quiet)
      echo
      echo "== quiet: one run alone, seconds =="
      for setting in "-u OMP_NUM_THREADS" OMP_NUM_THREADS=1 OMP_NUM_THREADS=8; do
        read -ra words <<<"$setting"
        best="" base=""
        for ((r = 0; r < repeat; ++r)); do
          dir="$(folder 0)"
          t0=$(now)
          start_run "$dir" "$program" "${words[@]}"
          check_run "$started_pid" "$dir"
          best=$(smaller "$best" "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')")
          if [[ -n "$baseline" ]]; then
            dir="$(folder 0)"
            t0=$(now)
            start_run "$dir" "$baseline" "${words[@]}"
            check_run "$started_pid" "$dir"
            base=$(smaller "$base" "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')")
          fi
        done
        label=$([[ "$setting" == -u* ]] && echo default || echo "$setting")
        if [[ -n "$baseline" ]]; then
          printf '%-20s %8.2f  baseline %8.2f  ratio %s\n' "$label" "$best" "$base" \
            "$(ratio "$best" "$base")"
        else
          printf '%-20s %8.2f\n' "$label" "$best"
        fi
      done
      ;;
  esac
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
