#!/usr/bin/env bash
# Benchmark (not a test): how often the idle appliance's programs wake up.
# Starts the appliance in a sandbox of its own as ./run.sh does (scripted,
# no key pressed, after a first run that took the update offered at boot),
# waits for the first screen (the source menu) and ten
# seconds more, then counts over 60 s, from /proc, each program's wakeups
# (context switches of all its threads) and processor time. Prints one line
# per program and, on its last line, the most wakeups per second of one
# program against the goal (at most 20). A program that is not found, or
# ends before the count does, was not measured: the benchmark then fails.
#
#   bench/idle.sh [SECONDS]      (default 60)
#
# Builds the programs in build/bench-run (another folder with
# BRISVAL_BENCH_RUN_BUILD=...) when needed, three jobs at a time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${BRISVAL_BENCH_RUN_BUILD:-$here/build/bench-run}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISVAL_PLATFORM=host \
      -DBRISVAL_TESTS=OFF >/dev/null
cmake --build "$build" -j 3 >/dev/null

sandbox=$(mktemp -d /tmp/brisval-idle-bench-XXXXXX)
run=""
finish() {
  # The run ends by itself once its script is done (or at once when
  # interrupted, as ./run.sh does); its sandbox goes afterwards.
  [ -n "$run" ] && wait "$run" 2>/dev/null || true
  rm -rf "$sandbox"
}
trap finish EXIT
# A device in use: a first run skips the first-use wizard and takes the
# update the stand-in server offers at boot (its screen would stay up, the
# reboot being only logged on a PC); on the run measured the first screen is
# then the source menu. Its scripted wait starts there: ten seconds of
# settling, the count, and a few seconds more.
"$here/run.sh" --no-build --build-dir "$build" --sandbox "$sandbox/s" --configured \
  --keys "wait:1" >"$sandbox/first-run.log" 2>&1 || { cat "$sandbox/first-run.log" >&2; exit 1; }
"$here/run.sh" --no-build --build-dir "$build" --sandbox "$sandbox/s" --png "$sandbox/png" \
  --keys "wait:$((seconds + 15))" >"$sandbox/run.log" 2>&1 &
run=$!
for _ in $(seq 300); do
  [ -f "$sandbox/png/00-start.png" ] && break
  kill -0 "$run" 2>/dev/null || { cat "$sandbox/run.log" >&2; exit 1; }
  sleep 1
done
[ -f "$sandbox/png/00-start.png" ] || { echo "idle: no first screen after 300 s" >&2; exit 1; }
sleep 10

programs=(BrisvalKernel BrisvalAudio BrisvalShow BrisvalCache BrisvalUPnP BrisvalUpdate)
declare -A pids before
# The appliance's processes: a program of the list whose environment names
# this run's sandbox. One pass over /proc, read by the shell itself (no
# process per entry: a busy machine has hundreds of them).
find_programs() {
  local p name var want=BRISVAL_ROOT=$sandbox/s
  for p in /proc/[0-9]*; do
    read -r name 2>/dev/null <"$p/comm" || continue
    case " ${programs[*]} " in *" $name "*) ;; *) continue ;; esac
    [ -z "${pids[$name]:-}" ] || continue
    while IFS= read -r -d '' var; do
      if [ "$var" = "$want" ]; then pids[$name]=${p#/proc/}; break; fi
    done 2>/dev/null <"$p/environ" || true
  done
}
sample() {  # pid: "switches ticks" over all its threads
  local pid=$1 switches=0 ticks=0 v
  for t in /proc/"$pid"/task/*; do
    v=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) || v=0
    switches=$((switches + v))
  done
  ticks=$(awk '{print $14 + $15}' /proc/"$pid"/stat 2>/dev/null || echo 0)
  echo "$switches $ticks"
}
find_programs
for p in "${programs[@]}"; do
  [ -n "${pids[$p]:-}" ] && before[$p]=$(sample "${pids[$p]}")
done
sleep "$seconds"
hz=$(getconf CLK_TCK)
worst=0
worstName=none
missing=()
for p in "${programs[@]}"; do
  if [ -z "${pids[$p]:-}" ] || [ ! -d "/proc/${pids[$p]}" ]; then
    printf '%-14s not running\n' "$p"
    missing+=("$p")
    continue
  fi
  read -r s0 t0 <<<"${before[$p]}"
  read -r s1 t1 <<<"$(sample "${pids[$p]}")"
  rate=$(awk -v a="$s0" -v b="$s1" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }')
  cpu=$(awk -v a="$t0" -v b="$t1" -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }')
  printf '%-14s %8s wakeups/s  %6s %% CPU\n' "$p" "$rate" "$cpu"
  if awk -v r="$rate" -v w="$worst" 'BEGIN { exit !(r > w) }'; then
    worst=$rate
    worstName=$p
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "idle: measured nothing for ${missing[*]}: not running for the whole count (the run's log follows)" >&2
  cat "$sandbox/run.log" >&2
  exit 1
fi
echo "idle appliance: at most $worst wakeups per second in one program ($worstName) (goal: at most 20 per program)"
