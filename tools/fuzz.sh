#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shopt -s nullglob
targets=(tests/fuzz/*.cpp)
[ ${#targets[@]} -gt 0 ] || exit 0
cmake --preset fuzz >/dev/null
for source in "${targets[@]}"; do
  name=$(basename "$source" .cpp)
  cmake --build --preset fuzz -j "$(nproc)" --target "$name"
  mkdir -p "build/fuzz/corpus/$name"
  echo "fuzzing $name for ${seconds}s"
  "build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 "build/fuzz/corpus/$name" 2>&1 | tail -n 3
done
