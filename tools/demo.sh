#!/usr/bin/env bash
# The main job on a fresh machine: builds launcher.exe, lays it out beside a
# stand-in agent named vemra-saml.exe (the test agent, which reports what it
# received), runs it under Wine with a URL on its standard input, and shows
# what the agent got and how the launcher ended.
#
#   bash tools/demo.sh [--full] [URL]
#     URL      written to the launcher's standard input, then a line feed
#              (default ' https://idp.example.com/sso?a=1&b=%41 ')
#     --full   also prints the agent's whole report as it wrote it
#   DEMO_AGENT=none     no agent beside the launcher
#   DEMO_AGENT_EXIT=N   the agent ends with exit code N
#
# The install and build write to build/demo-build.log, shown only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."

full=false
if [ "${1-}" = --full ]; then
  full=true
  shift
fi
url=' https://idp.example.com/sso?a=1&b=%41 '
[ $# -eq 0 ] || url=$1
agent=${DEMO_AGENT:-test}
case $agent in
test | none) ;;
*)
  echo "DEMO_AGENT is 'test' (the default) or 'none', not '$agent'" >&2
  exit 2
  ;;
esac

export LC_ALL=C.UTF-8 WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
# Debian's Wine has no preloader: with a randomized address-space layout a
# start now and then finds its fixed addresses taken and fails. A fixed one
# (inherited by the agent's process too) does not.
wine() { setarch "$(uname -m)" -R /usr/lib/wine/wine64 "$@"; }
mkdir -p build
log=build/demo-build.log
: >"$log"
step() { # step DESCRIPTION COMMAND...: runs it into the log; on failure shows the log
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1 </dev/null; then
    echo "demo: $what failed; its output ($log):" >&2
    cat "$log" >&2
    exit 1
  fi
}
echo "demo: installing what is missing and building (output in $log)" >&2
step "installing the build tools" bash tools/install-deps.sh
step "configuring the Windows build" cmake --preset windows
step "building launcher.exe and the test agent" \
  cmake --build --preset windows -j "$(nproc)" --target launcher test_agent
# The first start creates the Wine prefix; that takes seconds and says things.
[ -d "$WINEPREFIX" ] || step "creating the Wine prefix" wine wineboot -i

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp build/windows/launcher.exe "$demo/launcher.exe"
# Orders for the test agent come from its environment only.
unset TEST_AGENT_EXIT TEST_AGENT_MARK TEST_AGENT_SLEEP_MS TEST_AGENT_STDERR \
  TEST_AGENT_SURVIVE_CONSOLE_EVENTS
if [ "$agent" = test ]; then
  cp build/windows/test_agent.exe "$demo/vemra-saml.exe"
  beside="with the test agent beside it as vemra-saml.exe"
  if [ -n "${DEMO_AGENT_EXIT-}" ]; then
    export TEST_AGENT_EXIT=$DEMO_AGENT_EXIT
    beside+=", told to end with exit code $DEMO_AGENT_EXIT"
  fi
else
  beside="with no agent beside it"
fi

status=0
printf '%s\n' "$url" | wine "$demo/launcher.exe" \
  >"$demo/stdout" 2>"$demo/stderr" || status=$?

# The agent's report: one key=value line per item, each value escaped with
# \\ \r \n \t and \xHH, which printf %b undoes exactly.
declare -A item=()
args=()
complete=false
while IFS= read -r line; do
  if [ "$line" = end ]; then
    complete=true
    break
  fi
  key=${line%%=*}
  value=$(printf '%bx' "${line#*=}")
  value=${value%x} # keeps trailing line ends, which $(...) would drop
  case $key in
  arg[0-9]*) args+=("$value") ;;
  *) item[$key]=$value ;;
  esac
done <"$demo/stdout"

label() { printf '%-26s' "$1"; }
echo "$demo/launcher.exe under Wine, $beside"
label "input (then a line feed):"
printf '[%s]\n' "$url"
if $complete; then
  label "the agent ran as:"
  printf '%s\n' "${item[modulePath]}"
  label "in the directory:"
  printf '%s\n' "${item[currentDirectory]}"
  label "its command line:"
  printf '[%s]\n' "${item[commandLine]}"
  label "its ${#args[@]} arguments:"
  for i in "${!args[@]}"; do
    [ "$i" -eq 0 ] || label ""
    printf '[%s]\n' "${args[$i]}"
  done
elif [ -s "$demo/stdout" ]; then
  label "standard output:"
  echo "(not a whole report from the test agent)"
  cat "$demo/stdout"
else
  label "the agent:"
  echo "did not run (nothing on standard output)"
fi
label "launcher exit status:"
echo "$status"
if [ -s "$demo/stderr" ]; then
  label "its standard error:"
  cat "$demo/stderr"
fi
if $full && [ -s "$demo/stdout" ]; then
  echo
  echo "the agent's whole report, as it wrote it (\\\\ is one backslash; \\r \\n \\t \\xHH):"
  cat "$demo/stdout"
fi
