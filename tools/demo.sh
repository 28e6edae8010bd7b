#!/usr/bin/env bash
# The main job on a fresh machine: builds launcher.exe, lays it out beside a
# stand-in agent named vemra-saml.exe (the test agent, which reports what it
# received), and runs it under Wine with a URL on its standard input.
#   bash tools/demo.sh ' https://idp.example.com/sso?a=1&b=%41 '
set -euo pipefail
cd "$(dirname "$0")/.."
url=${1:-' https://idp.example.com/sso?a=1&b=%41 '}
bash tools/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target launcher test_agent >/dev/null

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp build/windows/launcher.exe "$demo/launcher.exe"
cp build/windows/test_agent.exe "$demo/vemra-saml.exe"

export LC_ALL=C.UTF-8 WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
# The first start creates the Wine prefix; do that quietly, apart from the run.
[ -d "$WINEPREFIX" ] || /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
status=0
printf '%s\n' "$url" | /usr/lib/wine/wine64 "$demo/launcher.exe" || status=$?
echo "launcher exit status: $status"
