#!/bin/sh
# Launch cost under Wine: launcher.exe running the test agent, against
# minimal_parent.exe, which only creates the same agent and waits for it.
# The two alternate within one run (which goes first flips each round), with
# one Wine server kept up throughout; prints the median of each and the ratio.
#
#   bench/launch_cost.sh WINDOWS_BUILD_DIR [RUNS]     (RUNS defaults to 25)
#
# WINEPREFIX defaults to a prefix inside the Windows build directory.
set -eu
bin=$(cd "$1" && pwd)
runs=${2:-25}
work=$bin/bench-launch-cost
baseline=minimal_parent.exe
. "$(dirname "$0")/wine_bench.sh"
url=https://idp.example.com/sso

runLauncher() { printf '%s' "$url" | wine "$work/launcher.exe" >/dev/null 2>&1; }
# The parent gets the same piped input, unread, so that both pay for the pipe.
runParent() { printf '%s' "$url" | wine "$work/minimal_parent.exe" >/dev/null 2>&1; }
# Elapsed nanoseconds of one run; a failed run ends the benchmark.
timed() {
  start=$(date +%s%N)
  "$1" || { echo "$1 failed" >&2; exit 1; }
  echo $(($(date +%s%N) - start))
}

# Warm-up: creates the prefix on first use and loads both programs once.
runLauncher || true
runParent || true
timed runLauncher >/dev/null
timed runParent >/dev/null

: >"$work/launcher.ns"
: >"$work/parent.ns"
round=1
while [ "$round" -le "$runs" ]; do
  if [ $((round % 2)) -eq 1 ]; then
    timed runLauncher >>"$work/launcher.ns"
    timed runParent >>"$work/parent.ns"
  else
    timed runParent >>"$work/parent.ns"
    timed runLauncher >>"$work/launcher.ns"
  fi
  round=$((round + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
launcherMedian=$(median "$work/launcher.ns")
parentMedian=$(median "$work/parent.ns")
awk -v l="$launcherMedian" -v p="$parentMedian" -v n="$runs" 'BEGIN {
  printf "runs each:            %d\n", n
  printf "minimal parent median: %.1f ms\n", p / 1e6
  printf "launcher median:       %.1f ms\n", l / 1e6
  printf "ratio launcher/parent: %.3f\n", l / p
}'
