#!/bin/sh
# Times short runs, where start-up is most of the cost, and prints the figures:
# /bin/true (what starting any process costs on this machine), an empty input,
# and the grammar that -extract gets from RFC 3261 (SIP) printed and through
# every check but the conflict report. Then the same checks with their
# messages read from a pipe, as an editor or a make rule reads them, and with
# the collector left to pick its number of marker threads, which it does by the
# number of cores, to show what one marker saves (note [start-up] in
# driver/main.cc).
# Milliseconds of wall-clock time, best and median of RUNS runs (default 40),
# the commands taking turns so that a busy machine slows all of them alike.
#
# Usage: bench/startup_bench.sh [TOLVAR] [RUNS] (default build/tolvar, 40)
set -eu
cd "$(dirname "$0")/.."
tolvar=$(realpath "${1:-build/tolvar}")
runs=${2:-40}
rfc=../shared/corpus/rfc/rfc3261.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: > "$work/empty.abnf"
if [ -f "$rfc" ]; then
  "$tolvar" -extract "$rfc" > "$work/sip.abnf" 2>/dev/null
else
  echo "corpus not found at $rfc: the SIP rows are left out"
fi

python3 - "$tolvar" "$runs" "$work" <<'EOF'
import os, statistics, subprocess, sys, time
tolvar, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
checks = ["-check-undefined", "-check-multiple", "-check-empty", "-check-left-recursion",
          "-check-right-recursion", "-check-white-edges", "-check-firstfollow",
          "-check-whitespace"]
sip = os.path.join(work, "sip.abnf")
# GC_MARKERS takes precedence over the count the program sets, so the last row
# asks for what the collector would pick by itself: one marker per core.
cores = {"GC_MARKERS": str(os.cpu_count() or 1)}
# Rows: name, command, environment to add, whether standard error goes to a
# pipe (else to /dev/null).
rows = [("/bin/true", ["/bin/true"], None, False),
        ("empty input", [tolvar, os.path.join(work, "empty.abnf")], None, False)]
if os.path.exists(sip):
    rows += [("SIP grammar, printed", [tolvar, sip], None, False),
             ("SIP grammar, checks", [tolvar] + checks + [sip], None, False),
             ("  messages to a pipe", [tolvar] + checks + [sip], None, True),
             ("  with a marker per core", [tolvar] + checks + [sip], cores, False)]
times = {row[0]: [] for row in rows}
for _ in range(runs):
    for name, cmd, env, pipe in rows:
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE if pipe else subprocess.DEVNULL,
                       env=dict(os.environ, **env) if env else None)
        times[name].append((time.perf_counter() - start) * 1000)
print("%-26s %9s %9s" % ("", "best ms", "median ms"))
for row in rows:
    t = sorted(times[row[0]])
    print("%-26s %9.2f %9.2f" % (row[0], t[0], statistics.median(t)))
EOF
