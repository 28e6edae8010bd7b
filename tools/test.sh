#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, checks that
# the C++ files are as clang-format makes them, builds launcher.exe and the
# native tests, runs the unit tests (under AddressSanitizer and
# UndefinedBehaviorSanitizer) and the end-to-end tests under Wine, then each
# fuzz target briefly (FUZZ_SECONDS, 15 by default).
#
# Ends with the verdict, "N passed, M failed", counting the format check, each
# ctest test and each fuzz target as one (and a failed build as one failure);
# exits 1 when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine maps Unix file names through the locale: UTF-8, so that names such as
# "é" reach Windows as the characters they are.
export LC_ALL=C.UTF-8
bash tools/install-deps.sh

passed=0
failed=0
tiers=""
failures=() # what failed, by name, for the summary

echo "== format check"
if format_report=$(bash tools/format.sh --check); then
  passed=$((passed + 1))
  format_line="passed"
else
  echo "$format_report"
  failed=$((failed + 1))
  # The report names each file on a line of its own, indented.
  files=$(sed -n 's/^  //p' <<<"$format_report" | paste -sd' ' -)
  failures+=("format check: ${files:-see above} (bash tools/format.sh formats them)")
  format_line="FAILED"
fi

echo "== build"
if bash tools/build.sh; then
  echo "== unit and end-to-end tests"
  mkdir -p build
  ctest_log=build/ctest.log
  ctest --preset native -j "$(nproc)" 2>&1 | tee "$ctest_log" || true
  # ctest's own summary: "100% tests passed, 0 tests failed out of 176".
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$ctest_log" || true)
  if [ -n "$summary" ]; then
    ctest_total=${summary##* }
    ctest_failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + ctest_total - ctest_failed))
    failed=$((failed + ctest_failed))
    # Its list of the failed tests: "	 12 - Suite.Name (Failed)".
    while IFS= read -r name; do
      failures+=("$name")
    done < <(sed -n '/^The following tests FAILED:/,/^$/s/^[[:space:]]*[0-9]* - //p' "$ctest_log")
    ctest_line="$((ctest_total - ctest_failed)) of $ctest_total passed"
  else
    failed=$((failed + 1))
    failures+=("ctest, which gave no summary ($ctest_log)")
    ctest_line="FAILED"
  fi
  # The label summary gives the tiers: "unit    =  14.51 sec*proc (121 tests)".
  tiers=$(sed -nE 's/^(unit|e2e) +=.*\(([0-9]+) tests?\)$/\2 \1/p' "$ctest_log" |
    sed 's/e2e$/end-to-end/' | paste -sd, - | sed 's/,/, /g')
else
  failed=$((failed + 1))
  failures+=("the build (its output is above)")
  ctest_line="not run: the build failed"
fi

echo "== fuzz targets"
seconds=${FUZZ_SECONDS:-15}
fuzz_total=0
fuzz_passed=0
for source in tests/fuzz/*.cpp; do
  [ -f "$source" ] || continue
  name=$(basename "$source" .cpp)
  fuzz_total=$((fuzz_total + 1))
  if bash tools/fuzz.sh "$seconds" "$name"; then
    fuzz_passed=$((fuzz_passed + 1))
  else
    failures+=("fuzz target $name (its report and input are above)")
  fi
done
passed=$((passed + fuzz_passed))
failed=$((failed + fuzz_total - fuzz_passed))

echo "== summary"
echo "format check: $format_line"
echo "ctest${tiers:+ ($tiers)}: $ctest_line"
echo "fuzz targets, $seconds s each: $fuzz_passed of $fuzz_total passed"
if [ ${#failures[@]} -gt 0 ]; then
  echo "failed:"
  printf '  %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
