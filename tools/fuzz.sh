#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds,
# on a corpus kept in build/fuzz/corpus/<target>. Quiet while nothing is found:
# one line per target. A target that fails shows the fuzzer's report and the
# input that failed, as a hex dump, and the script exits 1.
#   bash tools/fuzz.sh [SECONDS [TARGET...]]   (15 s, every target of tests/fuzz/)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
targets=("${@:2}")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*.cpp; do
    [ -f "$source" ] && targets+=("$(basename "$source" .cpp)")
  done
fi
[ ${#targets[@]} -gt 0 ] || exit 0

mkdir -p build
log=build/fuzz-build.log
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"; } \
  >"$log" 2>&1; then
  echo "fuzz: building ${targets[*]} failed; its output ($log):"
  cat "$log"
  exit 1
fi

failed=0
for name in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$name
  found=build/fuzz/found/$name
  report=build/fuzz/$name.log
  rm -rf "$found"
  mkdir -p "$corpus" "$found"
  if "build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="$found/" "$corpus" >"$report" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$report")
    echo "fuzz: $name passed (${seconds} s, ${runs:-?} inputs)"
    continue
  fi
  failed=$((failed + 1))
  # The report without libFuzzer's progress lines (#<count> ...).
  echo "fuzz: $name FAILED; the fuzzer's report ($report):"
  grep -v '^#[0-9]' "$report" || true
  for input in "$found"/*; do
    [ -f "$input" ] || continue
    echo "fuzz: $name failed on $input ($(stat -c %s "$input") bytes; the first 4 KiB shown):"
    head -c 4096 "$input" | od -A x -t x1z -v
  done
done
[ "$failed" -eq 0 ]
