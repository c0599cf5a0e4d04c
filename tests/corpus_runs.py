#!/usr/bin/env python3
"""Runs tolvar on every file of the corpus, as a user would.

Every RFC text and every ABNF file goes through "-extract", which must exit with
status 0 and find at least one definition; what it extracts must read back
without a syntax error and go through "-check" with exit status 0. No run may
print an internal error. The grammars written with Unicode code points go
through "-extract -utf8" and "-utf8 -check" too, which must leave no code
beyond the byte alphabet.

The corpus is read in place (../shared/corpus from the repository, or --corpus);
when it is absent the script says so and exits with status 77, which the test
driver counts as skipped.

Usage: corpus_runs.py --tolvar PATH [--corpus DIR] [--jobs N]
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

TIMEOUT = 600
SKIPPED = 77
# The grammars whose ranges are code points.
CODE_POINT_GRAMMARS = ["json-rfc8259.abnf", "iri-rfc3987.abnf", "iri-rfc3987-tab-separated.abnf",
                       "toml-1.0.abnf", "jsonpath-rfc9535.abnf"]


def run(tolvar, args):
    try:
        p = subprocess.run([tolvar] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out\n"
    return p.returncode, p.stdout, p.stderr


def check_file(tolvar, path, utf8, folder):
    """The problems found with one corpus file, as lines of text."""
    name = os.path.basename(path) + (" -utf8" if utf8 else "")
    flags = ["-utf8"] if utf8 else []
    problems = []

    def expect_clean(what, rc, err):
        if rc != 0:
            problems.append(f"{name}: {what} exits with status {rc}")
        for line in err.decode("latin-1").splitlines():
            if line.startswith("Internal error") or ("parse error" in line and what != "-extract"):
                problems.append(f"{name}: {what}: {line}")
            if utf8 and "outside the byte alphabet" in line:
                problems.append(f"{name}: {what}: {line}")

    rc, out, err = run(tolvar, ["-extract"] + flags + [path])
    expect_clean("-extract", rc, err)
    if b"=" not in out:
        problems.append(f"{name}: -extract finds no definition")
    extracted = os.path.join(folder, name.replace(" ", "_") + ".extracted")
    with open(extracted, "wb") as f:
        f.write(out)
    rc, _, err = run(tolvar, flags + ["-check", extracted])
    expect_clean("-check", rc, err)
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", required=True)
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                     "shared", "corpus"))
    ap.add_argument("--jobs", type=int, default=4)
    opts = ap.parse_args()
    if not os.path.isdir(os.path.join(opts.corpus, "rfc")):
        print(f"corpus not found at {opts.corpus}: skipped")
        return SKIPPED
    runs = []
    for sub, suffix in [("rfc", ".txt"), ("rfc-crlf", ".txt"), ("rfc-unpaginated", ".txt"),
                        ("abnf", ".abnf")]:
        folder = os.path.join(opts.corpus, sub)
        for entry in sorted(os.listdir(folder)):
            if entry.endswith(suffix):
                runs.append((os.path.join(folder, entry), False))
                if entry in CODE_POINT_GRAMMARS:
                    runs.append((os.path.join(folder, entry), True))
    problems = []
    with tempfile.TemporaryDirectory(prefix="tolvar-corpus-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            for found in pool.map(lambda r: check_file(opts.tolvar, r[0], r[1], work), runs):
                problems += found
    for p in problems:
        print(p)
    print(f"{len(runs)} corpus runs, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
