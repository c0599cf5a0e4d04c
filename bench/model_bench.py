#!/usr/bin/env python3
"""Times the grammar-model commands of tolvar on generated grammars.

Three shapes, each with 1,000, 3,000 and 9,000 definitions:
  tree  every rule refers to up to three rules below it; the leaves are formal
        character rules, and a few refer to core rules (DIGIT, ALPHA) or to
        undefined names, so closing and the undefined check have work to do;
  cycle every rule refers to the next one (the last to the first) and to two
        others spread over the grammar: one recursive component of all rules;
  wide  a chain, every rule referring to the next one and to 30 undefined names
        of its own: far more nodes than definitions, as in a grammar that leans
        on many rules it does not define.
For each grammar the commands -depend, -tsort, -subset (from the first rule),
-check-undefined and the default result run once each (best of --repeat runs),
their output thrown away; the table gives wall-clock seconds.

Usage: bench/model_bench.py [--tolvar build/tolvar] [--repeat N] [--sizes 1000,3000,9000]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def name(i):
    return "rule-%d" % i


def tree_grammar(n):
    lines = []
    for i in range(n):
        kids = [c for c in (3 * i + 1, 3 * i + 2, 3 * i + 3) if c < n]
        if kids:
            alts = ['%s "," %s' % (name(kids[0]), name(kids[-1]))]
            alts += ["[%s]" % name(k) for k in kids[1:]]
            rhs = " | ".join(alts)
        elif i % 50 == 0:
            rhs = "1*DIGIT ALPHA"
        elif i % 97 == 0:
            rhs = "undefined-%d %%d65" % i
        else:
            rhs = "%%d%d-%d" % (48 + i % 10, 58 + i % 60)
        lines.append("%s = %s." % (name(i), rhs))
    return "\n".join(lines) + "\n"


def cycle_grammar(n):
    lines = []
    for i in range(n):
        a, b, c = (i + 1) % n, (7 * i + 3) % n, (13 * i + 5) % n
        lines.append('%s = %s "x" %s | *%s | "y".' % (name(i), name(a), name(b), name(c)))
    return "\n".join(lines) + "\n"


def wide_grammar(n):
    lines = []
    for i in range(n):
        undefined = " ".join("undefined-%d-%d" % (i, j) for j in range(30))
        nxt = name(i + 1) if i + 1 < n else '"z"'
        lines.append("%s = %s %s." % (name(i), nxt, undefined))
    return "\n".join(lines) + "\n"


COMMANDS = [
    ("-depend", ["-depend"]),
    ("-tsort", ["-tsort"]),
    ("-subset", ["-subset", name(0)]),
    ("-check-undefined", ["-check-undefined"]),
    ("default", []),
]


def run(tolvar, args, path, repeat):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        p = subprocess.run([tolvar] + args, stdin=open(path, "rb"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if p.returncode != 0 or b"parse error" in p.stderr or b"overflow" in p.stderr:
            sys.exit("tolvar %s failed on %s:\n%s" % (" ".join(args), path,
                                                      p.stderr.decode("latin-1")[:2000]))
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", default=os.path.join(os.path.dirname(__file__), "..", "build", "tolvar"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--sizes", default="1000,3000,9000")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print("%-6s %6s" % ("shape", "defs") + "".join("%18s" % c for c, _ in COMMANDS))
    with tempfile.TemporaryDirectory(prefix="tolvar-bench-") as folder:
        for shape, make in (("tree", tree_grammar), ("cycle", cycle_grammar), ("wide", wide_grammar)):
            for n in sizes:
                path = os.path.join(folder, "%s-%d.abnf" % (shape, n))
                with open(path, "w") as f:
                    f.write(make(n))
                row = [run(args.tolvar, cmd, path, args.repeat) for _, cmd in COMMANDS]
                print("%-6s %6d" % (shape, n) + "".join("%17.3fs" % t for t in row), flush=True)


if __name__ == "__main__":
    main()
