# Shared set-up of the benchmarks under Wine, sourced after setting
#   bin       the Windows build directory (absolute)
#   work      the folder to lay the run out in
#   baseline  the program of the Windows build that the launcher is measured against
# Lays out launcher.exe, the baseline and the test agent as vemra-saml.exe in
# $work, and keeps one Wine server up for the run. WINEPREFIX defaults to a
# prefix inside the Windows build directory. Gives wine(), which starts a
# program under Wine with a fixed address-space layout: Debian's Wine, which
# has no preloader, now and then fails to start under a randomized one.
wine64=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
WINEPREFIX=${WINEPREFIX:-$bin/bench-wineprefix}
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$work"
mkdir -p "$work" "$WINEPREFIX"
cp "$bin/launcher.exe" "$bin/$baseline" "$work/"
cp "$bin/test_agent.exe" "$work/vemra-saml.exe"

wine() { setarch "$(uname -m)" -R "$wine64" "$@"; }

# The server detaches: its standard streams must not be ours.
# (It refuses, harmlessly, when one already runs for this prefix.)
"$wineserver" -p 600 </dev/null >/dev/null 2>&1 || true
# The first program of a new server starts Wine's own background processes:
# with its streams on /dev/null, and before any measured run.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
