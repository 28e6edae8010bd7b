#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds
# launcher.exe and the native tests, runs the unit tests (under AddressSanitizer
# and UndefinedBehaviorSanitizer) and the end-to-end tests under Wine, then
# each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine maps Unix file names through the locale: UTF-8, so that names such as
# "é" reach Windows as the characters they are.
export LC_ALL=C.UTF-8
bash tools/install-deps.sh
bash tools/build.sh
ctest --preset native -j "$(nproc)"
bash tools/fuzz.sh "${FUZZ_SECONDS:-15}"
