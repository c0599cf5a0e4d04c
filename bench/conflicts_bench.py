#!/usr/bin/env python3
"""Times "-check-conflicts" on every grammar "-extract" gets from the corpus (the
RFC texts in rfc/ and the ABNF files in abnf/).

Printed per grammar: the exit status, the wall time (best of RUNS runs) and peak
memory of that run, the number of LL(1) conflicts, the largest lookahead NFA
(states of the expanded NFA of one decision) and the largest DFA built before
minimization, how many decisions were built with shared symbols because their
unfolded automaton was too large ("shared"), and the size of standard error in
lines and bytes. The NFA and DFA figures come from a second run with "-d -d",
in a folder whose qxdebug directory holds, in place of each dump file the run
would write, a directory of that name: the dumps cannot be opened for writing,
by root either, so none is made.

Two generated grammars come last: a sequence of 20,000 symbols without choices,
whose follow grammar holds 20,000 contexts over one chain of rule nodes (walked
as trees, the analyses would be quadratic in it), and a sequence of 2,000
optional symbols that begin alike and differ in their second and third bytes:
2,000 conflicts, each decided after three bytes, each with the rest of the
sequence as its right context.

A grammar "beyond the budget" has a decision whose expanded NFA has more than
2,000,000 states: building it state by state is what ran out of memory, so its
automata come from the unfolded construction. The targets: 1 s and 500 MB per
grammar, 10 s for the grammars beyond the budget, 30 s for the whole corpus,
50 ms for rfc3986.txt.

    bench/conflicts_bench.py [--tolvar build/tolvar] [--corpus DIR] [--runs N]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUDGET = 2000000


def run_timed(cmd, out_path, err_path, stats):
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        t0 = time.perf_counter()
        code = subprocess.run(["/usr/bin/time", "-o", stats, "-f", "%M"] + cmd,
                              stdout=out, stderr=err).returncode
        secs = time.perf_counter() - t0
    kb = int(open(stats).read().split()[-1])
    return code, secs, kb / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", default=os.path.join(REPO, "build", "tolvar"))
    ap.add_argument("--corpus", default=os.environ.get("TOLVAR_CORPUS",
                                                       os.path.join(REPO, "..", "shared", "corpus")))
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    files = []
    for sub, pattern in (("rfc", ".txt"), ("abnf", ".abnf")):
        d = os.path.join(args.corpus, sub)
        if os.path.isdir(d):
            files += [os.path.join(d, f) for f in sorted(os.listdir(d)) if f.endswith(pattern)]
    work = tempfile.mkdtemp(prefix="tolvar-conflictbench-")
    generated = []
    for name, element, n in (("sequence of 20,000 symbols", "x%d", 20000),
                             ("2,000 optional symbols", "[x%d]", 2000)):
        path = os.path.join(work, f"gen{len(generated)}.abnf")
        with open(path, "w") as g:
            g.write("s = " + " ".join(element % i for i in range(n)) + ".\n")
            for i in range(n):
                g.write(f"x{i} = \"q\" %d{i % 200 + 32} %d{i // 200 % 200 + 32}.\n")
        generated.append((name, path))
    debug_dir = os.path.join(work, "debug")
    dumps = os.path.join(debug_dir, "qxdebug")

    def block_dumps(conflicts):
        # The dumps of conflict n are qxdebug/n-KIND.dot.
        shutil.rmtree(dumps, ignore_errors=True)
        os.makedirs(dumps)
        for n in range(1, max(conflicts, 0) + 1):
            for kind in ("nfa", "dfa0", "dfa1", "dfa2", "unbounded"):
                os.makedirs(os.path.join(dumps, f"{n}-{kind}.dot"))
    print(f"{'grammar':36} {'exit':>4} {'seconds':>8} {'MB':>7} {'LL(1)':>5} {'max NFA':>15} "
          f"{'max DFA':>7} {'shared':>6} {'err lines':>9} {'err bytes':>9}")
    total = 0.0
    slow, most_err = [], (0, 0, "")
    try:
        for f in files + generated:
            if isinstance(f, tuple):
                name, path = f
            else:
                name = os.path.relpath(f, args.corpus)
                ex = subprocess.run([tolvar, "-extract", f], capture_output=True)
                if ex.returncode != 0 or not ex.stdout.strip():
                    print(f"{name:36} (extracts nothing)")
                    continue
                path = os.path.join(work, "g.abnf")
                with open(path, "wb") as g:
                    g.write(ex.stdout)
            out, err, stats = (os.path.join(work, n) for n in ("out", "err", "time"))
            best = None
            for _ in range(args.runs):
                r = run_timed([tolvar, "-check-conflicts", path], out, err, stats)
                if best is None or r[1] < best[1]:
                    best = r
            code, secs, mb = best
            if not isinstance(f, tuple):
                total += secs
            summary = open(out, encoding="latin-1").read()
            m = re.search(r"There (?:was|were) (\d+) LL\(1\) conflict", summary)
            conflicts = int(m.group(1)) if m else -1
            report = open(err, "rb").read()
            err_lines, err_bytes = report.count(b"\n"), len(report)
            if err_bytes > most_err[1]:
                most_err = (err_lines, err_bytes, name)
            shared = report.count(b"was built with shared symbols")
            block_dumps(conflicts)
            dbg = subprocess.run([tolvar, "-d", "-d", "-check-conflicts", path], cwd=debug_dir,
                                 capture_output=True).stderr.decode("latin-1")
            nfas = [int(n) for n in re.findall(r"NFA has (\d+) states", dbg)]
            dfas = [int(n) for n in re.findall(r"The dfa has (\d+) states", dbg)]
            max_nfa, max_dfa = max(nfas, default=0), max(dfas, default=0)
            beyond = max_nfa - 1 > BUDGET
            limit = 10 if beyond else 1
            if secs >= limit or mb >= 500:
                slow.append(f"{name} ({secs:.2f} s, {mb:.0f} MB)")
            print(f"{name:36} {code:>4} {secs:8.3f} {mb:7.1f} {conflicts:>5} {max_nfa - 1:>15}"
                  f"{'*' if beyond else ' '} {max_dfa:>6} {shared:>6} {err_lines:>9} {err_bytes:>9}",
                  flush=True)
            if name.endswith("rfc3986.txt") and secs >= 0.05:
                slow.append(f"{name} ({secs * 1000:.0f} ms, target 50 ms)")
    finally:
        shutil.rmtree(work)
    print()
    print(f"* beyond the budget of {BUDGET:,} NFA states (target 10 s instead of 1 s)")
    print(f"whole corpus: {total:.2f} s (target 30 s)")
    print(f"largest standard error: {most_err[0]} lines, {most_err[1]} bytes ({most_err[2]})")
    print("over the targets:", ", ".join(slow) or "none")
    return 0


if __name__ == "__main__":
    sys.exit(main())
