#!/usr/bin/env python3
"""How "-gen s -cpp" scales on generated grammars that grow in one direction,
each family at growing sizes N:

  sequence        s = a a ... a (N symbols): the code after each call asks
                  for the fill amount of its right context, the rest of the
                  sequence;
  nested-star     s = *(*(...*("a")...)) "b" (N levels): each loop's decision
                  has a conflict whose report prints its right context, all the
                  loops around it, so the report grows as N^3 (650 levels: 551
                  MB);
  nested-10       s = *10(*10(...)) "b" (N levels of *10);
  nested-3        s = *3(*3(...)) "b" (N levels of *3);
  nested-lists    s = 2#3(2#3(...)) (N levels).

Printed per size: wall time and peak memory (best of RUNS), the size of the
parser and of the report on standard error, and the exponent of the time
between this size and the one before (log of the time ratio over log of the
size ratio; times under 20 ms are taken as 20 ms, start-up noise). A step whose
time grows, to more than 0.1 s, by more than the square of the size ratio and
by more than the output (code and report: the report of nested-star grows as
N^3 by nature) is flagged as a cliff, as is a run over the time limit. Each family ends with the exponent fitted over
all its sizes.

With --base OTHER the same runs are made with another tolvar build, in turns
with this one, and the ratio of the times is printed (a run of either that
passes the time limit counts as the limit). With --writes, the number of write
calls to standard error is counted with strace (when installed) for "-gen" and
"-check-conflicts" on the URI grammar of the corpus and on a few sizes above.

Finding and cause of each family (perf, before the changes that fixed them):
  sequence      96% in fill_amount, walking the whole right context after each
                call (10^5 symbols: 65 s); the amounts are now kept by kind node
                (note [fill amounts] in gen/frame.cc).
  nested-star   the report was written to standard error a byte or a token at a
                time (7.8 M write calls for 200 levels, 75% of the time); then
                printing the right contexts again for every report, and FIRST of
                each decision's right context walked the whole context (n^3).
                Reports are now held and written in blocks, the printer keeps
                the texts of parts it has printed (printed_texts_t in
                grammar/pr.h), and FIRST of a context is kept by kind node
                (note [first of contexts] in gen/rules.cc).
  nested-10/3   the subset construction of 1,110 automata (three levels of *10),
  nested-lists  each for an exact-count right context, one per copy of the
                element's code, which the written-out repetitions multiplied:
                1,000 copies of "a" for *10(*10(*10"a")), 3^8 for eight levels
                of 2#3. Past 16 copies the element is now written once, in a
                counting loop (note [written copies] in gen/rules.cc).

    bench/gen_scaling.py [--tolvar build/tolvar] [--base OTHER] [--runs N]
                         [--limit SECONDS] [--family NAME] [--writes]
"""

import argparse
import math
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
MEMORY_CAP = 6 * 1024 ** 3
NOISE = 0.02
CLIFF_FLOOR = 0.1


def nested(open_, close, inner, n, tail):
    return "s = " + open_ * n + inner + close * n + tail + ".\n"


FAMILIES = {
    "sequence": ([10000, 30000, 100000, 300000],
                 lambda n: "s = " + " ".join(["a"] * n) + ".\na = \"a\".\n"),
    "nested-star": ([50, 100, 200, 400, 650],
                    lambda n: nested("*(", ")", '"a"', n, ' "b"')),
    "nested-10": ([1, 2, 3, 4, 6],
                  lambda n: nested("*10(", ")", '"a"', n, ' "b"')),
    "nested-3": ([2, 4, 6, 8, 12],
                 lambda n: nested("*3(", ")", '"a"', n, ' "b"')),
    "nested-lists": ([2, 3, 5, 8, 12],
                     lambda n: nested("2#3(", ")", '"a"', n, "")),
}


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


def run_once(tolvar, args, limit, work):
    """(seconds or None past the limit, peak MB, stdout KB, stderr KB)."""
    out_path, err_path, stats = (os.path.join(work, n) for n in ("out", "err", "time"))
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        t0 = time.perf_counter()
        # A session of its own, so that a run past the limit is stopped with the
        # tolvar that /usr/bin/time started; a timer stops it, as a wait with a
        # time-out polls and would round the times up.
        p = subprocess.Popen(["/usr/bin/time", "-o", stats, "-f", "%M", tolvar] + args,
                             stdout=out, stderr=err, preexec_fn=limit_memory,
                             start_new_session=True)
        stopped = []

        def stop():
            stopped.append(1)
            os.killpg(p.pid, signal.SIGKILL)

        timer = threading.Timer(limit, stop)
        timer.start()
        p.wait()
        secs = time.perf_counter() - t0
        timer.cancel()
        if stopped:
            return None, 0.0, 0.0, 0.0
    try:
        kb = int(open(stats).read().split()[-1])
    except (ValueError, IndexError):
        kb = 0
    return (secs, kb / 1024, os.path.getsize(out_path) / 1024,
            os.path.getsize(err_path) / 1024)


def best_of(tolvar, args, runs, limit, work):
    best = None
    for _ in range(runs):
        res = run_once(tolvar, args, limit, work)
        if res[0] is None:
            return res
        if best is None or res[0] < best[0]:
            best = res
    return best


def seconds_text(secs, limit):
    return f"{secs:8.3f}" if secs is not None else f"{'>' + str(int(limit)):>8}"


def exponent(t0, t1, n0, n1):
    return math.log(max(t1, NOISE) / max(t0, NOISE)) / math.log(n1 / n0)


def fitted(points):
    """Least-squares slope of log time over log size."""
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(max(t, NOISE)) for _, t in points]
    if len(xs) < 2:
        return float("nan")
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else float("nan")


def count_writes(tolvar, args):
    """Write calls to descriptor 2 (the tool forks once to check it)."""
    if not shutil.which("strace"):
        return None
    with tempfile.NamedTemporaryFile(suffix=".strace") as trace:
        subprocess.run(["strace", "-f", "-e", "trace=write", "-o", trace.name, tolvar] + args,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return len(re.findall(r"write\(2,", open(trace.name, encoding="latin-1").read()))


def writes_section(args, work):
    print("\nwrite calls to standard error (strace -f):")
    if not shutil.which("strace"):
        print("  strace is not installed: skipped")
        return
    grammars = []
    uri = os.path.join(args.corpus, "abnf", "uri-rfc3986.abnf")
    if os.path.exists(uri):
        path = os.path.join(work, "uri.abnf")
        with open(path, "wb") as f:
            f.write(subprocess.run([args.tolvar, "-extract", uri], capture_output=True).stdout)
        grammars.append(("uri-rfc3986", path, "URI"))
    else:
        print(f"  no corpus at {args.corpus}: the URI grammar is skipped")
    for family, n in (("nested-star", 50), ("nested-lists", 5)):
        path = os.path.join(work, f"{family}-{n}.abnf")
        with open(path, "w") as f:
            f.write(FAMILIES[family][1](n))
        grammars.append((f"{family} {n}", path, "s"))
    binaries = [("this", args.tolvar)] + ([("base", args.base)] if args.base else [])
    for name, path, start in grammars:
        cells = []
        for label, tolvar in binaries:
            gen = count_writes(tolvar, [path, "-gen", start, "-cpp"])
            check = count_writes(tolvar, [path, "-check-conflicts"])
            cells.append(f"{label}: -gen {gen}, -check-conflicts {check}")
        print(f"  {name:16} " + "; ".join(cells))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", default=os.path.join(REPO, "build", "tolvar"))
    ap.add_argument("--base")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=120.0)
    ap.add_argument("--family", action="append", choices=sorted(FAMILIES))
    ap.add_argument("--writes", action="store_true")
    corpus = os.environ.get("TOLVAR_CORPUS", os.path.join(REPO, "..", "shared", "corpus"))
    ap.add_argument("--corpus", default=corpus)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tolvar-genscaling-")
    cliffs = []
    try:
        head = (f"{'family':13} {'N':>7} {'seconds':>8} {'MB':>7} {'code KB':>9} "
                f"{'report KB':>10} {'exp':>5}")
        if args.base:
            head += f" {'base s':>8} {'base MB':>8} {'ratio':>7}"
        print(head)
        for family in args.family or FAMILIES:
            sizes, make = FAMILIES[family]
            points, prev = [], None
            for n in sizes:
                path = os.path.join(work, "g.abnf")
                with open(path, "w") as f:
                    f.write(make(n))
                gen = [path, "-gen", "s", "-cpp"]
                secs, mb, code_kb, err_kb = best_of(args.tolvar, gen, args.runs, args.limit, work)
                base = best_of(args.base, gen, args.runs, args.limit, work) if args.base else None
                shown = seconds_text(secs, args.limit)
                line = f"{family:13} {n:>7} {shown} {mb:7.1f} {code_kb:9.0f} {err_kb:10.0f}"
                flag = ""
                if secs is None:
                    flag = "  CLIFF: over the time limit"
                    cliffs.append(f"{family} {n}")
                    line += f" {'':>5}"
                elif prev is not None:
                    e = exponent(prev[1], secs, prev[0], n)
                    line += f" {e:5.2f}"
                    grew = max(secs, NOISE) / max(prev[1], NOISE)
                    output_grew = (code_kb + err_kb) / max(prev[2], 1.0)
                    if secs > CLIFF_FLOOR and grew > max((n / prev[0]) ** 2, output_grew):
                        flag = "  CLIFF: time grew by more than the size ratio squared"
                        cliffs.append(f"{family} {prev[0]}->{n}")
                else:
                    line += f" {'':>5}"
                if base is not None:
                    bsecs = base[0] if base[0] is not None else args.limit
                    btext = seconds_text(base[0], args.limit)
                    mine = secs if secs is not None else args.limit
                    ratio = f"{bsecs / max(mine, 1e-3):.1f}"
                    if base[0] is None:
                        ratio = ">" + ratio  # the base passed the limit
                    line += f" {btext} {base[1]:8.1f} {ratio:>7}"
                print(line + flag, flush=True)
                if secs is not None:
                    points.append((n, secs))
                    prev = (n, secs, code_kb + err_kb)
                else:
                    break
            print(f"{family:13} fitted exponent {fitted(points):.2f}\n", flush=True)
        if args.writes:
            writes_section(args, work)
    finally:
        shutil.rmtree(work)
    print("\ncliffs:", ", ".join(cliffs) or "none")
    return 0


if __name__ == "__main__":
    sys.exit(main())
