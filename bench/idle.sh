#!/usr/bin/env bash
# Benchmark (not a test): how often the idle appliance's programs wake up.
# Starts the appliance in a sandbox of its own as ./run.sh does (scripted,
# no key pressed, after a first run that took the update offered at boot),
# waits for the first screen (the source menu) and ten
# seconds more, then counts over 60 s, from /proc, each program's wakeups
# (context switches of all its threads) and processor time. Prints one line
# per program and, on its last line, the most wakeups per second of one
# program against the goal (at most 20).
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
pid_of() {  # the process of PROGRAM working in SANDBOX/s/root/bin
  local exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    [ "${exe##*/}" = "$1" ] && [ "$(readlink "$p/cwd" 2>/dev/null)" = "$sandbox/s/root/bin" ] &&
      { echo "${p#/proc/}"; return; }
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
declare -A pids before
for p in "${programs[@]}"; do
  pids[$p]=$(pid_of "$p")
  [ -n "${pids[$p]}" ] && before[$p]=$(sample "${pids[$p]}")
done
sleep "$seconds"
hz=$(getconf CLK_TCK)
worst=0
worstName=none
for p in "${programs[@]}"; do
  if [ -z "${pids[$p]}" ] || [ ! -d "/proc/${pids[$p]}" ]; then
    printf '%-14s not running\n' "$p"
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
echo "idle appliance: at most $worst wakeups per second in one program ($worstName) (goal: at most 20 per program)"
