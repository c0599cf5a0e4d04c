#!/usr/bin/env python3
"""Runs two tolvar binaries over the corpus and reports every run whose output differs.

A change that must not alter any output (a speed-up, a refactoring) is checked
with the binary before it and the one after: each RFC text and ABNF file is
extracted, then a set of option lines runs on every extracted grammar and every
ABNF file of the corpus as it stands. Each run is compared three ways: standard output, standard error and the
exit status with the streams apart, and both streams through one pipe, which
shows the order in which they were written as one terminal would show it.

Usage: compare_binaries.py OLD NEW [-j JOBS] [--corpus DIR]
Prints the runs that differ (the first few in full) and a count; exits 1 if any
differ, 2 if the corpus is missing.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

TIMEOUT = 120

# Option lines run on every grammar; "START" stands for the grammar's first
# definition (the parser generator needs a start symbol).
OPTION_SETS = [
    [],
    ["-check"],
    ["-check-undefined", "-check-multiple", "-check-empty", "-check-left-recursion",
     "-check-right-recursion", "-check-white-edges", "-check-firstfollow", "-check-whitespace"],
    ["-d", "-d", "-d", "-check-firstfollow", "-check-empty"],
    ["-d", "-check-left-recursion", "-check-right-recursion", "-check-white-edges"],
    ["-ws-on", "-check-whitespace", "-check-white-edges"],
    ["-re-on", "-check-empty", "-check-undefined"],
    ["-utf8", "-check-multiple", "-check-firstfollow"],
    ["-depend"],
    ["-graph"],
    ["-tsort"],
    ["-isort"],
    ["-sort", "-unnamespace"],
    ["-termgrammar"],
    ["-tarn"],
    ["-gen", "START", "-local"],
    ["-gen", "START", "-cpp", "-no-main"],
]


def run(binary, args, merged):
    try:
        if merged:
            p = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=TIMEOUT)
            return (p.returncode, p.stdout)
        p = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT)
        return (p.returncode, p.stdout, p.stderr)
    except subprocess.TimeoutExpired:
        return ("timeout",)


def first_definition(binary, grammar):
    p = subprocess.run([binary, grammar], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=TIMEOUT)
    for line in p.stdout.decode("latin-1").splitlines():
        if line and not line[0].isspace() and "=" in line:
            return line.split("=")[0].strip()
    return "x"


def compare(old, new, args):
    diffs = []
    for merged in (False, True):
        a, b = run(old, args, merged), run(new, args, merged)
        if a != b:
            diffs.append((args, merged, a, b))
    return diffs


def show(diff):
    args, merged, a, b = diff
    print("DIFFERS (%s): %s" % ("one pipe" if merged else "streams apart", " ".join(args)))
    for name, x, y in zip(["status", "stdout", "stderr"], a, b):
        if x != y:
            print("  %s old: %r" % (name, x if not isinstance(x, bytes) else x[:300]))
            print("  %s new: %r" % (name, y if not isinstance(y, bytes) else y[:300]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("-j", "--jobs", type=int, default=4)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"))
    o = ap.parse_args()
    old, new = os.path.realpath(o.old), os.path.realpath(o.new)
    if not os.path.isdir(o.corpus):
        print("corpus not found at %s" % o.corpus)
        return 2
    rfcs, abnfs = [], []
    # The ABNF files are in the form of RFC 5234 (definitions end without a
    # period): read as they stand they mostly stop at a syntax error, so they
    # are also extracted, like the RFC texts.
    for sub in ("rfc", "rfc-unpaginated", "rfc-crlf", "abnf"):
        d = os.path.join(o.corpus, sub)
        rfcs += [os.path.join(d, f) for f in sorted(os.listdir(d))]
    d = os.path.join(o.corpus, "abnf")
    abnfs = [os.path.join(d, f) for f in sorted(os.listdir(d))]

    diffs, runs = [], 0
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
        # The extraction itself, then its result as a grammar file.
        jobs = []
        for i, rfc in enumerate(rfcs):
            jobs.append(pool.submit(compare, old, new, ["-extract", rfc]))
            jobs.append(pool.submit(compare, old, new, ["-extract", "-d", "-d", rfc]))
            grammar = os.path.join(work, "%02d-%s-%s.abnf" % (
                i, os.path.basename(os.path.dirname(rfc)), os.path.basename(rfc)))
            with open(grammar, "wb") as f:
                f.write(subprocess.run([new, "-extract", rfc], stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=TIMEOUT).stdout)
            abnfs.append(grammar)
        for grammar in abnfs:
            start = first_definition(new, grammar)
            for opts in OPTION_SETS:
                args = [start if a == "START" else a for a in opts] + [grammar]
                jobs.append(pool.submit(compare, old, new, args))
        for j in jobs:
            runs += 2
            diffs += j.result()
    for d in diffs[:10]:
        show(d)
    print("%d runs (each with both binaries), %d differ" % (runs, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
