#!/usr/bin/env python3
"""Times "-gen" on every grammar "-extract" gets from the corpus (the RFC texts
in rfc/ and the ABNF files in abnf/), and with --compile checks that the C++
target ("-cpp") compiles without warnings.

For each grammar the start symbol is its first definition that no other
definition uses (the first definition when every one is used). Printed per
grammar: the exit status of "-gen", its wall time and peak memory (of the best
of RUNS runs), the size of the parser it writes, its LL(1) conflicts and the
unresolved ones, the symbols used but not defined (their functions are left
to write) and the left-recursive definitions; the targets are 1 s and 300 MB. A grammar that defines a name
twice is refused by "-gen" (exit 1): it is listed, and then generated from the
first definition of each name (a copy of the grammar without the later ones),
as a user would after editing it.

With --compile, the C++ parser of each grammar is compiled with g++ (and
clang++ when installed) with -std=c++17 -Wall -Wextra -Wshadow -Wconversion -O2;
every warning or error is printed with the grammar, and a summary lists the
grammars that do not compile cleanly with the reason.

    bench/gen_bench.py [--tolvar build/tolvar] [--corpus DIR] [--compile] [--runs N]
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
RUNTIME = os.path.join(REPO, "runtime")


def first_root(printed):
    """The first definition that no other uses, in the order of the text."""
    names = []
    for line in printed.decode("latin-1").splitlines():
        m = re.match(r"([^ ]+) ", line)
        if m:
            names.append(m.group(1))
    used = set()
    for line in printed.decode("latin-1").splitlines():
        body = line.split("= ", 1)[1] if "= " in line else ""
        body = re.sub(r'"[^"]*"|<[^>]*>', " ", body)
        used.update(re.findall(r"[A-Za-z_:][A-Za-z0-9_:-]*", body))
    for n in names:
        if n not in used:
            return n
    return names[0] if names else None


def first_definitions(printed):
    """The grammar text with only the first definition of every name."""
    seen = set()
    keep = []
    for line in printed.decode("latin-1").splitlines(keepends=True):
        name = line.split(" ", 1)[0]
        if name in seen:
            continue
        seen.add(name)
        keep.append(line)
    return "".join(keep).encode("latin-1")


def compile_check(compiler, source, work):
    args = [compiler, "-std=c++17", "-Wall", "-Wextra", "-Wshadow", "-Wconversion", "-O2", "-I",
            RUNTIME, "-c", source, "-o", os.path.join(work, "parser.o")]
    t0 = time.perf_counter()
    res = subprocess.run(args, capture_output=True, timeout=3600)
    return res, time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", default=os.path.join(REPO, "build", "tolvar"))
    ap.add_argument("--corpus", default=os.environ.get("TOLVAR_CORPUS",
                                                       os.path.join(REPO, "..", "shared", "corpus")))
    ap.add_argument("--compile", action="store_true")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    files = []
    for sub, pattern in (("rfc", ".txt"), ("abnf", ".abnf")):
        d = os.path.join(args.corpus, sub)
        if os.path.isdir(d):
            files += [os.path.join(d, f) for f in sorted(os.listdir(d)) if f.endswith(pattern)]
    if not files:
        print(f"no corpus at {args.corpus}")
        return 1
    compilers = ["g++"] + (["clang++"] if shutil.which("clang++") else [])
    work = tempfile.mkdtemp(prefix="tolvar-genbench-")
    print(f"{'grammar':34} {'start':24} {'exit':>4} {'seconds':>8} {'MB':>7} {'out KB':>8} "
          f"{'confl':>5} {'unres':>5} {'undef':>5} {'left':>4}" + ("  compile" if args.compile else ""))
    slow, unclean = [], []
    try:
        for f in files:
            name = os.path.relpath(f, args.corpus)
            ex = subprocess.run([args.tolvar, "-extract", f], capture_output=True)
            if ex.returncode != 0 or not ex.stdout.strip():
                print(f"{name:34} (extracts nothing)")
                continue
            path = os.path.join(work, "g.abnf")
            with open(path, "wb") as g:
                g.write(ex.stdout)
            printed = subprocess.run([args.tolvar, path], capture_output=True).stdout
            start = first_root(ex.stdout)
            note = ""
            gen = [args.tolvar, path, "-gen", start, "-cpp"]
            status = subprocess.run(gen, capture_output=True).returncode
            if status == 1:
                note = " (a name defined twice: refused; timed on the first definitions)"
                with open(path, "wb") as g:
                    g.write(first_definitions(ex.stdout))
            out_path = os.path.join(work, "parser.cc")
            best = None
            stats = os.path.join(work, "time")
            for _ in range(args.runs):
                # /usr/bin/time measures the peak of tolvar alone (a child forked
                # from this script would start with the script's memory).
                with open(out_path, "wb") as out, open(os.path.join(work, "err"), "wb") as err:
                    t0 = time.perf_counter()
                    code = subprocess.run(["/usr/bin/time", "-o", stats, "-f", "%M"] + gen,
                                          stdout=out, stderr=err).returncode
                    secs = time.perf_counter() - t0
                kb = int(open(stats).read().split()[-1])
                if best is None or secs < best[0]:
                    best = (secs, kb / 1024, code)
            secs, mb, code = best
            report = open(os.path.join(work, "err"), encoding="latin-1").read()
            conflicts = len(re.findall(r"^Conflict \d+$", report, re.M))
            unresolved = report.count("Unable to resolve")
            m = re.search(r"the following symbols are undefined: (.*)", report)
            undefined = len(m.group(1).split()) if m else 0
            left = report.count(" is left-recursive")
            size = os.path.getsize(out_path) / 1024
            line = (f"{name:34} {start[:24]:24} {code:>4} {secs:8.3f} {mb:7.1f} {size:8.0f} "
                    f"{conflicts:>5} {unresolved:>5} {undefined:>5} {left:>4}")
            if secs >= 1 or mb >= 300:
                slow.append(name)
            if args.compile and code == 0:
                verdicts = []
                for cc in compilers:
                    res, t = compile_check(cc, out_path, work)
                    diag = res.stderr.decode(errors="replace")
                    if res.returncode != 0 or "warning" in diag:
                        first = next((l for l in diag.splitlines() if "warning" in l or "error" in l), "")
                        unclean.append(f"{name} ({cc}): {first.strip()}")
                        verdicts.append(f"{cc}: NOT CLEAN")
                    else:
                        verdicts.append(f"{cc}: clean {t:.1f}s")
                line += "  " + ", ".join(verdicts)
            print(line + note, flush=True)
    finally:
        shutil.rmtree(work)
    print()
    print("over 1 s or 300 MB:", ", ".join(slow) or "none")
    if args.compile:
        print("C++ parsers that do not compile cleanly:", "none" if not unclean else "")
        for u in unclean:
            print("  " + u)
    return 0


if __name__ == "__main__":
    sys.exit(main())
