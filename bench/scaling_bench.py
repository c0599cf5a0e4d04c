#!/usr/bin/env python3
"""Runs generated grammars of growing size N through the conflict check and the
parser generator, and prints per family the wall time and peak memory at each
N, the exponent of a power law fitted to the times, and each step from one N to
the next where the time grows by more than the square of the size ratio (a
cliff, not a polynomial). Where N is a depth of nesting (gen-count, gen-list),
the automata grow with a power of N by nature: the growth per level is printed
instead, and no step is flagged.

Families (the grammars are in tolvar's own form):
  nested      -check-conflicts  rI = *rJ "a". (J = I + 1): N repetitions nested
                                through symbols; each decision's right context
                                runs up through every level above it
  options     -check-conflicts  s = [x0] [x1] ... with xI = "q" and two bytes
                                that tell them apart: N conflicts, each with the
                                rest of the sequence as its right context
  recursive   -check-conflicts  one strongly connected component of N
                                definitions, rI = rA "x" rB | rC | "y" with
                                A, B, C spread over the grammar
  nullable    -check-conflicts  the same with *rC, so that every definition can
                                derive the empty string
  option-rec  -check-conflicts  the options family ending in a recursive e =
                                "q" [e] "z", in every option's right context
  chain       -check            rI = rJ "a" | "b".: N conflicts, the Ith decided
                                after I + 2 bytes (up to the state limit)
  gen-star    -gen s -cpp       s = *(*(...*("a")...)) "b". with N levels
  gen-count   -gen s -cpp       s = *10(*10(...*10("a")...)) "b". with N levels
  gen-seq     -gen s -cpp       s = a a ... a. with N symbols
  gen-list    -gen s -cpp       s = 2#3(2#3(...2#3("a")...)) "b". with N levels

Every run has a time limit and a memory limit; a run that hits either is shown
as such and left out of the fit. Times are best of --runs; compare builds by
running this in turns with each, as the machine's load moves the figures.

    bench/scaling_bench.py [--tolvar build/tolvar] [--runs 1] [--timeout 120]
                           [--mem-mb 8000] [--family NAME ...] [--quick]
"""

import argparse
import math
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def nested(n):
    lines = [f'r{i} = *r{i + 1} "a".' for i in range(n - 1)] + [f'r{n - 1} = *"a" "a".']
    return "\n".join(lines) + "\n"


def options(n, tail=""):
    lines = ["s = " + " ".join(f"[x{i}]" for i in range(n)) + tail + "."]
    lines += [f'x{i} = "q" %d{32 + i % 200} %d{32 + i // 200 % 200}.' for i in range(n)]
    return "\n".join(lines) + "\n"


def option_rec(n):
    return options(n, " e") + 'e = "q" [e] "z".\n'


def recursive(n, star=""):
    lines = []
    for i in range(n):
        a, b, c = (i + 1) % n, (7 * i + 3) % n, (13 * i + 5) % n
        lines.append(f'r{i} = r{a} "x" r{b} | {star}r{c} | "y".')
    return "\n".join(lines) + "\n"


def chain(n):
    lines = [f'r{i} = r{i + 1} "a" | "b".' for i in range(n - 1)] + [f'r{n - 1} = "b".']
    return "\n".join(lines) + "\n"


def nest(n, op, inner='"a"'):
    return "s = " + (op + "(") * n + inner + ")" * n + ' "b".\n'


def sequence(n):
    return "s = " + " ".join("a" for _ in range(n)) + '.\na = "a".\n'


CHECK = ["-check-conflicts"]
GEN = ["-gen", "s", "-cpp"]

# name, command line, generator, sizes, sizes with --quick, N is a depth
FAMILIES = [
    ("nested", CHECK, nested, [100, 300, 1000, 2000], [100, 300], False),
    ("options", CHECK, options, [300, 1000, 3000], [300, 1000], False),
    ("recursive", CHECK, recursive, [100, 300, 1000, 3000], [100, 300], False),
    ("nullable", CHECK, lambda n: recursive(n, "*"), [100, 300, 1000, 3000], [100, 300], False),
    ("option-rec", CHECK, option_rec, [100, 300, 1000, 3000], [100, 300], False),
    ("chain", ["-check"], chain, [300, 1000, 3000, 10000], [300, 1000], False),
    ("gen-star", GEN, lambda n: nest(n, "*"), [50, 100, 200], [50, 100], False),
    ("gen-count", GEN, lambda n: nest(n, "*10"), [1, 2, 3, 4], [1, 2], True),
    ("gen-seq", GEN, sequence, [10000, 30000, 100000], [10000, 30000], False),
    ("gen-list", GEN, lambda n: nest(n, "2#3"), [3, 4, 5, 6, 8], [3, 4], True),
]
# Times below this are mostly start-up, too small to fit or to flag a step.
SMALL = 0.1


def run(tolvar, args, path, timeout, mem_mb, work):
    """Wall seconds and peak megabytes of one run, or None and what stopped it."""
    stats, err = os.path.join(work, "time"), os.path.join(work, "err")

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mem_mb << 20, mem_mb << 20))

    with open(err, "wb") as e:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-o", stats, "-f", "%M", tolvar] + args + [path],
                             stdout=subprocess.DEVNULL, stderr=e, preexec_fn=limit, start_new_session=True)
        try:
            code = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return None, f"> {timeout:g} s"
        secs = time.perf_counter() - start
    if code != 0:
        with open(err, "rb") as e:
            e.seek(max(0, os.path.getsize(err) - 200))
            tail = e.read()
        return None, "out of memory" if b"out of memory" in tail else f"exit {code}"
    with open(stats) as f:
        kb = int(f.read().split()[-1])
    return secs, kb / 1024


def fit(points):
    """The exponent k of t = c * n^k by least squares on the logarithms."""
    pts = [(math.log(n), math.log(t)) for n, t in points if t > SMALL]
    if len(pts) < 2:
        return None
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    sxx = sum((x - mx) ** 2 for x, _ in pts)
    return sum((x - mx) * (y - my) for x, y in pts) / sxx if sxx else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", default=os.path.join(REPO, "build", "tolvar"))
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--mem-mb", type=int, default=8000)
    ap.add_argument("--family", action="append", help="run only these families")
    ap.add_argument("--quick", action="store_true", help="the two smallest sizes of each family")
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    work = tempfile.mkdtemp(prefix="tolvar-scaling-")
    cliffs = []
    try:
        for name, cmd, make, sizes, quick, depth in FAMILIES:
            if args.family and name not in args.family:
                continue
            print(f"{name} ({' '.join(cmd)})", flush=True)
            print(f"  {'N':>7} {'seconds':>9} {'MB':>8}", flush=True)
            points = []
            for n in quick if args.quick else sizes:
                path = os.path.join(work, f"{name}-{n}.abnf")
                with open(path, "w") as g:
                    g.write(make(n))
                best, mb, failed = None, None, None
                for _ in range(args.runs):
                    secs, extra = run(tolvar, cmd, path, args.timeout, args.mem_mb, work)
                    if secs is None:
                        failed = extra
                        break
                    if best is None or secs < best:
                        best, mb = secs, extra
                if failed:
                    print(f"  {n:>7} {failed:>18}", flush=True)
                    points.append((n, None))
                    break  # larger sizes would only fail too
                print(f"  {n:>7} {best:9.3f} {mb:8.1f}", flush=True)
                points.append((n, best))
            done = [p for p in points if p[1] is not None]
            if depth:
                growth = [t1 / t0 for (_, t0), (_, t1) in zip(done, done[1:]) if t0 > SMALL]
                print("  growth per level " + (", ".join(f"{g:.1f}" for g in growth) or "-"), flush=True)
                continue
            k = fit(done)
            steps = []
            for (n0, t0), (n1, t1) in zip(points, points[1:]):
                if t0 is None:
                    continue
                if t1 is None or (t0 > SMALL and t1 / t0 > (n1 / n0) ** 2):
                    steps.append(f"{n0} to {n1}")
            line = "  exponent " + (f"{k:.2f}" if k is not None else "-")
            line += "; cliff: " + ", ".join(steps) if steps else "; no cliff"
            print(line, flush=True)
            cliffs += [f"{name} {s}" for s in steps]
    finally:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)
    print()
    print("cliffs:", ", ".join(cliffs) or "none")
    return 0


if __name__ == "__main__":
    sys.exit(main())
