#!/usr/bin/env python3
"""Runs tolvar on every file of the corpus, as a user would.

Every RFC text and every ABNF file goes through "-extract", which must exit with
status 0 and find at least one definition; what it extracts must read back
without a syntax error and go through "-check" with exit status 0. No run may
print an internal error. The grammars written with Unicode code points go
through "-extract -utf8" and "-utf8 -check" too, which must leave no code
beyond the byte alphabet.

No rule is lost without a word. Every ABNF file extracts every rule it holds:
each line that starts a rule ("name =" or "name =/") gives a definition or adds
to one, so the definitions are the "=" lines and the "=/" lines that had
nothing to add to (each with its warning), under the names those lines give;
only the rules written in a notation that is not ABNF fail, and they are
reported. For every file, the failed chunks that "-extract -d" shows with a
first line shaped like a rule are what the plain "-extract" reports: one
warning each in an ABNF file, their count in the summary line of an RFC text.

The corpus is read in place (../shared/corpus from the repository, or --corpus);
when it is absent the script says so and exits with status 77, which the test
driver counts as skipped.

Usage: corpus_runs.py --tolvar PATH [--corpus DIR] [--jobs N]
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 600
SKIPPED = 77
# The grammars whose ranges are code points.
CODE_POINT_GRAMMARS = ["json-rfc8259.abnf", "iri-rfc3987.abnf", "iri-rfc3987-tab-separated.abnf",
                       "toml-1.0.abnf", "jsonpath-rfc9535.abnf"]
# The rules of ABNF files written in a notation that is not ABNF: the SIP
# grammar's hostname uses its parser generator's look-ahead "&(...)".
NOT_ABNF = {"sip-rfc3261-apg.abnf": {"hostname"}}
# Definitions that must come out whole: the name, and text that each of its
# alternatives holds, in order.
WHOLE_RULES = {
    "toml-1.0.abnf": ("expression", ["ws [comment]", "ws keyval ws [comment]",
                                     "ws table ws [comment]"]),
    "odata-4.01-construction-rules.abnf": ("booleanValue", ["%d116 %d114 %d117 %d101",
                                                            "%d102 %d97 %d108 %d115 %d101"]),
}
# Symbols that only the %s rules of the OData grammar define.
ODATA_DEFINED = ["booleanValue", "base64b16"]
RULE_START = re.compile(rb"^[ \t]*([A-Za-z][-A-Za-z0-9_]*)[ \t]*(=/|=|:=)")
UNMATCHED = re.compile(r'"=/" adds alternatives to (\S+), which has no definition before it')
LEFT_OUT = re.compile(r"^Warning: .*:\d+: the rule (\S+) is left out: ")
SUMMARY = re.compile(r"^Warning: .*: (\d+) chunks? shaped like a? ?rules? do(es)? not parse")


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
    err_of_extract = err
    expect_clean("-extract", rc, err)
    if b"=" not in out:
        problems.append(f"{name}: -extract finds no definition")
    extracted = os.path.join(folder, name.replace(" ", "_") + ".extracted")
    with open(extracted, "wb") as f:
        f.write(out)
    rc, _, err = run(tolvar, flags + ["-check", extracted])
    expect_clean("-check", rc, err)
    if not utf8:
        problems += check_reports(tolvar, path, err_of_extract)
        if path.endswith(".abnf"):
            problems += check_rules(tolvar, path, out, extracted)
    return problems


def defined_names(extracted):
    """The names of the definitions of an extracted grammar, in order."""
    return [line.split(b" ", 1)[0] for line in extracted.splitlines() if line and line[0:1] != b" "]


def check_rules(tolvar, path, out, extracted):
    """Every rule of an ABNF file is extracted (see the top of the file)."""
    name = os.path.basename(path)
    with open(path, "rb") as f:
        starts = [m for m in (RULE_START.match(l) for l in f.read().splitlines()) if m]
    _, _, err = run(tolvar, ["-extract", path])
    err = err.decode("latin-1")
    unmatched = UNMATCHED.findall(err)
    left_out = set(m.group(1) for m in map(LEFT_OUT.match, err.splitlines()) if m)
    expected = [m.group(1) for m in starts if m.group(2) != b"=/"]
    expected += [n.encode() for n in unmatched]
    lost = NOT_ABNF.get(name, set())
    expected = [n for n in expected if n.decode() not in lost]
    problems = []
    if left_out != lost:
        problems.append(f"{name}: the rules left out are {sorted(left_out)}, not {sorted(lost)}")
    names = defined_names(out)
    if sorted(names) != sorted(expected):
        missing = sorted(set(expected) - set(names))
        problems.append(f"{name}: {len(starts)} lines start a rule, {len(names)} definitions come "
                        f"out, {len(expected)} expected; missing: {missing[:10]}")
    for n in set(m.group(1) for m in starts if m.group(2) == b"=/"):
        if n not in names:
            problems.append(f"{name}: the alternatives of {n.decode()} are lost")
    if name in WHOLE_RULES:
        rule, alternatives = WHOLE_RULES[name]
        lines = [l.decode("latin-1") for l in out.splitlines() if l.startswith(rule.encode() + b" =")]
        text = lines[0] if len(lines) == 1 else ""
        at = 0
        for a in alternatives:
            at = text.find(a, at)
            if at < 0:
                problems.append(f"{name}: {rule} lacks the alternative {a}: {text!r}")
                break
    if name.startswith("odata-4.01"):
        _, _, err = run(tolvar, ["-check-undefined", extracted])
        for n in ODATA_DEFINED:
            if f"{n} is undefined" in err.decode("latin-1"):
                problems.append(f"{name}: -check-undefined names {n}")
    return problems


def check_reports(tolvar, path, err):
    """The failed chunks shaped like rules are the ones the extraction reports."""
    name = os.path.basename(path)
    _, _, debug = run(tolvar, ["-extract", "-d", path])
    lines = debug.decode("latin-1").splitlines()
    failed = sum(1 for i, l in enumerate(lines[:-1])
                 if l == "Failed to extract rule(s) from:" and RULE_START.match(lines[i + 1].encode("latin-1")))
    err = err.decode("latin-1").splitlines()
    reported = sum(1 for l in err if LEFT_OUT.match(l) or "does not fit 64 bits" in l)
    for l in err:
        m = SUMMARY.match(l)
        if m:
            reported += int(m.group(1))
    if reported != failed:
        return [f"{name}: {failed} chunks shaped like rules fail, {reported} are reported"]
    return []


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
