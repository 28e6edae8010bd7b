#!/bin/sh
# A large piped input under Wine: launcher.exe handing 64 MiB and 256 MiB of
# "a" to the test agent, against large_input_floor.exe, which only reads the
# input into the command line, converts it once and starts the same agent.
# Both get the same kind of pipe (cat of the same file) and alternate within
# one run (which goes first flips each round), with one Wine server kept up
# throughout. Prints, for each size, the median wall time and the median peak
# resident memory of each, and the ratios launcher/floor. Before measuring,
# it checks that the agent reports the same command line from both (Wine
# hands it only the first 32767 units, and both pay the same for that).
#
#   bench/large_input.sh WINDOWS_BUILD_DIR [ROUNDS]     (ROUNDS defaults to 7)
#
# WINEPREFIX defaults to a prefix inside the Windows build directory.
#
# Peak memory is that of the run's process tree: the loader process that runs
# the program, and the agent's; not the shared Wine server, which runs in a
# session of its own. Each run starts in a new session, which the agent
# keeps, and the tree is found by sampling /proc for that session every few
# milliseconds. The figure is the sum, over the program names in the tree, of
# the largest VmHWM of a process of that name: VmHWM is the kernel's own
# record of a process's peak, so no short peak between samples is missed.
# Per name, because Wine starts a child by forking the parent: until they
# exec or end, the forks show the parent's pages under the parent's name,
# which a plain sum would count again, and their peak never exceeds the
# parent's. The sum of the peaks bounds the tree's peak from above; only the
# agent, whose own peak is small, may peak at another moment than the parent.
set -eu
bin=$(cd "$1" && pwd)
rounds=${2:-7}
work=$bin/bench-large-input
baseline=large_input_floor.exe
. "$(dirname "$0")/wine_bench.sh"
trap 'rm -f "$work"/input-* "$work/agent-report"' EXIT
for mib in 64 256; do
  head -c $((mib * 1024 * 1024)) /dev/zero | tr '\0' a >"$work/input-$mib"
done

python3 - "$work" "$rounds" "$wine64" <<'EOF'
import os
import statistics
import subprocess
import sys
import time

work, rounds, wine64 = sys.argv[1], int(sys.argv[2]), sys.argv[3]
programs = {"floor": os.path.join(work, "large_input_floor.exe"),
            "launcher": os.path.join(work, "launcher.exe")}
sizes = [64, 256]


def sample(session, sessions, peaks):
    """Latest name and VmHWM (KiB) of each process of the session."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            if pid not in sessions:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
                sessions[pid] = int(stat[stat.rindex(")") + 2:].split()[3])
            if sessions[pid] != session:
                continue
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/status") as f:
                hwm = [int(line.split()[1]) for line in f if line.startswith("VmHWM:")]
            if hwm:  # an ended process that is not yet reaped has none
                peaks[pid] = (name, hwm[0])
        except (OSError, ValueError, IndexError):
            pass  # the process ended meanwhile


def run(program, mib, stdout=subprocess.DEVNULL):
    """Wall seconds, peak KiB of the process tree, exit status."""
    with open(os.path.join(work, f"input-{mib}"), "rb") as data:
        feeder = subprocess.Popen(["cat"], stdin=data, stdout=subprocess.PIPE)
    start = time.monotonic()
    # A fixed address-space layout: Debian's Wine, which has no preloader, now
    # and then fails to start under a randomized one.
    process = subprocess.Popen(["setarch", os.uname().machine, "-R", wine64, program],
                               stdin=feeder.stdout, stdout=stdout,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    feeder.stdout.close()
    sessions, peaks = {}, {}
    while process.poll() is None:
        sample(process.pid, sessions, peaks)
        time.sleep(0.002)
    seconds = time.monotonic() - start
    feeder.wait()
    byName = {}
    for name, hwm in peaks.values():
        byName[name] = max(byName.get(name, 0), hwm)
    return seconds, sum(byName.values()), process.returncode


def agentLines(program, mib):
    """What the agent reports of its command line and arguments."""
    out = os.path.join(work, "agent-report")
    with open(out, "wb") as f:
        _, _, status = run(program, mib, stdout=f)
    with open(out, "rb") as f:
        lines = [l for l in f.read().split(b"\n") if l.startswith((b"commandLine=", b"arg"))]
    return status, lines


# Warm-up, and a check that both hand the agent the same command line.
for mib in sizes:
    reports = {name: agentLines(path, mib) for name, path in programs.items()}
    for name, (status, lines) in reports.items():
        if status != 0 or not lines:
            sys.exit(f"{name} failed on {mib} MiB (status {status})")
    if reports["floor"][1] != reports["launcher"][1]:
        sys.exit(f"the agent received different command lines at {mib} MiB")

load = os.getloadavg()[0]
results = {(name, mib): [] for name in programs for mib in sizes}
for index in range(rounds):
    for mib in sizes:
        order = list(programs) if index % 2 == 0 else list(reversed(programs))
        for name in order:
            seconds, peak, status = run(programs[name], mib)
            if status != 0:
                sys.exit(f"{name} failed on {mib} MiB (status {status})")
            results[(name, mib)].append((seconds, peak))

print(f"rounds: {rounds}; load average at start {load:.1f}, at end {os.getloadavg()[0]:.1f}")
median = {}
for mib in sizes:
    for name in programs:
        times = [s for s, _ in results[(name, mib)]]
        peaks = [p / 1024 for _, p in results[(name, mib)]]
        median[(name, mib)] = (statistics.median(times), statistics.median(peaks))
        print(f"{mib:4d} MiB  {name:8s}  time {median[(name, mib)][0]:6.2f} s "
              f"(min {min(times):.2f}, max {max(times):.2f})  "
              f"peak {median[(name, mib)][1]:7.0f} MiB (min {min(peaks):.0f}, max {max(peaks):.0f})")
    t = median[("launcher", mib)][0] / median[("floor", mib)][0]
    m = median[("launcher", mib)][1] / median[("floor", mib)][1]
    print(f"{mib:4d} MiB  ratio launcher/floor: time {t:.2f}, peak {m:.2f}")
for name in programs:
    t = median[(name, 256)][0] / median[(name, 64)][0]
    m = median[(name, 256)][1] / median[(name, 64)][1]
    print(f"64 -> 256 MiB  {name:8s}  time x{t:.2f}, peak x{m:.2f}")
EOF
