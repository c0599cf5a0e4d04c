#!/usr/bin/env python3
"""Runs golden command-line cases of tolvar.

A case file (tests/cases/<folder>/<name>.case) holds, in this order:

    # comment lines saying what fault the case guards against
    args: -sort grammar.abnf        (the command line after the program name, shell-quoted)
    closed: stdin stdout            (optional: standard streams the run starts without)
    === file grammar.abnf           (zero or more input files, written into the work folder)
    ...content...
    === stdin                       (optional standard input)
    ...content...
    === exit 0
    === stdout
    ...expected standard output...
    === stderr
    ...expected standard error...
    === after out.abnf              (optional, zero or more: what a file holds after the run)
    ...expected content...
    === folder                      (optional: every file in the work folder after the run,
    ...one name per line...          hidden ones too, sorted; left-over temporaries show)

A section's content is every line up to the next "=== " line, byte for byte. A
marker ending in " noeol" drops the final line feed of its content; a marker ending
in " escaped" reads its content with Python backslash escapes (\\x00, \\f, \\\\), for
bytes that a text file should not hold raw. Only wall-clock seconds are masked.

Every case also checks that the printed form reads back to itself: each input file
ending in ".abnf" (and standard input, unless the command extracts from RFC text)
that reads without a syntax error is printed, the printed text is read and
printed again, and both must hold the same definitions. (The order of several
definitions of one name may differ: printing sorts by name, and the sort puts
equal names in an order of its own.) No case can turn this off.

Usage: run_cases.py --tolvar PATH [--update] CASE...
"""

import argparse
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

MARK = b"=== "
TIMEOUT = 120
# Lines whose figures are elapsed wall-clock seconds.
MASKS = [
    (re.compile(rb"\b\d+ seconds?\b"), b"N seconds"),
]


STREAMS = ["stdin", "stdout", "stderr"]


class CaseError(Exception):
    pass


def decode_escaped(data):
    return data.decode("latin-1").encode("latin-1").decode("unicode_escape").encode("latin-1")


def parse_case(path):
    with open(path, "rb") as f:
        raw = f.read()
    lines = raw.splitlines(keepends=True)
    case = {"args": None, "closed": [], "files": [], "stdin": None,
            "exit": None, "stdout": None, "stderr": None, "header": [],
            "after": [], "folder": None}
    i = 0
    while i < len(lines) and not lines[i].startswith(MARK):
        line = lines[i]
        case["header"].append(line)
        text = line.decode("utf-8", "replace").rstrip("\n")
        if text.startswith("args:"):
            case["args"] = shlex.split(text[len("args:"):])
        elif text.startswith("roundtrip:"):
            raise CaseError(f"{path}: every printed form must read back; roundtrip: is gone")
        elif text.startswith("closed:"):
            case["closed"] = text.split(":", 1)[1].split()
            if not set(case["closed"]) <= set(STREAMS):
                raise CaseError(f"{path}: closed: names streams other than {' '.join(STREAMS)}")
        elif text.strip() and not text.startswith("#"):
            raise CaseError(f"{path}: unexpected header line: {text}")
        i += 1
    if case["args"] is None:
        raise CaseError(f"{path}: no args: line")
    sections = []
    while i < len(lines):
        marker = lines[i].rstrip(b"\n").decode("utf-8")[len("=== "):].split()
        i += 1
        start = i
        while i < len(lines) and not lines[i].startswith(MARK):
            i += 1
        content = b"".join(lines[start:i])
        flags = set()
        while marker and marker[-1] in ("noeol", "escaped"):
            flags.add(marker.pop())
        if "noeol" in flags:
            if not content.endswith(b"\n"):
                raise CaseError(f"{path}: noeol section without final line feed")
            content = content[:-1]
        if "escaped" in flags:
            content = decode_escaped(content)
        sections.append((marker, content))
    for marker, content in sections:
        if not marker:
            raise CaseError(f"{path}: empty section marker")
        kind = marker[0]
        if kind == "file" and len(marker) == 2:
            case["files"].append((marker[1], content))
        elif kind == "stdin":
            case["stdin"] = content
        elif kind == "exit" and len(marker) == 2:
            case["exit"] = int(marker[1])
        elif kind in ("stdout", "stderr"):
            case[kind] = content
        elif kind == "after" and len(marker) == 2:
            case["after"].append((marker[1], content))
        elif kind == "folder" and len(marker) == 1:
            case["folder"] = content
        else:
            raise CaseError(f"{path}: unknown section {' '.join(marker)}")
    return case


def mask(data):
    for pattern, repl in MASKS:
        data = pattern.sub(repl, data)
    return data


def run_tolvar(tolvar, args, stdin, cwd, closed=()):
    fds = [STREAMS.index(name) for name in closed]

    def close_streams():
        for fd in fds:
            os.close(fd)

    try:
        p = subprocess.run([tolvar] + args, input=stdin if stdin is not None else b"",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                           timeout=TIMEOUT, preexec_fn=close_streams if fds else None)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out\n"
    return p.returncode, p.stdout, p.stderr


def write_inputs(case, folder):
    for name, content in case["files"]:
        dest = os.path.join(folder, name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        with open(dest, "wb") as f:
            f.write(content)


def folder_listing(folder):
    names = []
    for root, _, files in os.walk(folder):
        for name in files:
            names.append(os.path.relpath(os.path.join(root, name), folder))
    return "".join(name + "\n" for name in sorted(names)).encode()


def file_after(folder, name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except OSError as e:
        return f"<cannot read: {e.strerror}>\n".encode()


def show_diff(label, expected, actual):
    exp = expected.decode("latin-1").splitlines(keepends=True)
    act = actual.decode("latin-1").splitlines(keepends=True)
    diff = difflib.unified_diff(exp, act, f"expected {label}", f"actual {label}")
    sys.stdout.write("".join(diff))
    if not exp and not act:
        return
    sys.stdout.write("\n")


def roundtrip_inputs(case):
    res = [(name, content) for name, content in case["files"] if name.endswith(".abnf")]
    extracting = any(a in ("-extract", "-extract-prose") for a in case["args"])
    if case["stdin"] is not None and not extracting:
        res.append(("<stdin>", case["stdin"]))
    return res


def check_roundtrip(tolvar, case, folder):
    problems = []
    for name, content in roundtrip_inputs(case):
        rc1, out1, err1 = run_tolvar(tolvar, [], content, folder)
        if rc1 != 0 or b"parse error" in err1 or b"parser stack overflow" in err1:
            continue
        rc2, out2, err2 = run_tolvar(tolvar, [], out1, folder)
        same = sorted(out2.splitlines()) == sorted(out1.splitlines())
        if rc2 != 0 or not same or b"parse error" in err2:
            problems.append(f"printed form of {name} does not read back to itself")
            show_diff("first print", out1, out2)
            sys.stdout.write(err2.decode("latin-1"))
    return problems


def escape_bytes(data):
    out = []
    for i, b in enumerate(data):
        at_line_start = i == 0 or data[i - 1] == 0x0A
        if at_line_start and data[i:i + 4] == MARK:
            out.append("\\x3d")
        elif b == 0x0A:
            out.append("\n")
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return "".join(out).encode("latin-1")


def section_text(marker, content):
    flags = ""
    try:
        text = content.decode("utf-8")
        printable = all(c in "\n\t" or (ord(c) >= 32 and ord(c) != 127) for c in text)
    except UnicodeDecodeError:
        printable = False
    lines = content.splitlines(keepends=True)
    if printable and not any(l.startswith(MARK) for l in lines):
        body = content
    else:
        flags = " escaped"
        body = escape_bytes(content)
    if body and not body.endswith(b"\n"):
        body += b"\n"
        flags += " noeol"
    return MARK + marker.encode() + flags.encode() + b"\n" + body


def update_case(path, case, rc, out, err, folder):
    with open(path, "rb") as f:
        raw = f.read()
    lines = raw.splitlines(keepends=True)
    keep = []
    for line in lines:
        if line.startswith(MARK + b"exit") or line.startswith(MARK + b"stdout") or \
                line.startswith(MARK + b"stderr"):
            break
        keep.append(line)
    body = b"".join(keep)
    if body and not body.endswith(b"\n"):
        body += b"\n"
    body += MARK + f"exit {rc}\n".encode()
    body += section_text("stdout", out)
    body += section_text("stderr", err)
    for name, _ in case["after"]:
        body += section_text("after " + name, file_after(folder, name))
    if case["folder"] is not None:
        body += section_text("folder", folder_listing(folder))
    with open(path, "wb") as f:
        f.write(body)


def run_case(tolvar, path, update):
    case = parse_case(path)
    with tempfile.TemporaryDirectory(prefix="tolvar-case-") as folder:
        write_inputs(case, folder)
        rc, out, err = run_tolvar(tolvar, case["args"], case["stdin"], folder, case["closed"])
        if update:
            update_case(path, case, rc, out, err, folder)
            return []
        problems = []
        if case["exit"] is None or case["stdout"] is None or case["stderr"] is None:
            return [f"{path}: no expected output yet (run with --update and check it)"]
        if rc != case["exit"]:
            problems.append(f"exit status {rc}, expected {case['exit']}")
        if mask(out) != mask(case["stdout"]):
            problems.append("standard output differs")
            show_diff("stdout", mask(case["stdout"]), mask(out))
        if mask(err) != mask(case["stderr"]):
            problems.append("standard error differs")
            show_diff("stderr", mask(case["stderr"]), mask(err))
        for name, expected in case["after"]:
            actual = file_after(folder, name)
            if actual != expected:
                problems.append(f"{name} after the run differs")
                show_diff(name, expected, actual)
        if case["folder"] is not None and folder_listing(folder) != case["folder"]:
            problems.append("the files in the folder after the run differ")
            show_diff("folder", case["folder"], folder_listing(folder))
        problems += check_roundtrip(tolvar, case, folder)
        return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", required=True)
    ap.add_argument("--update", action="store_true",
                    help="write the actual output into the cases as their expectation")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    tolvar = os.path.abspath(opts.tolvar)
    failed = 0
    for path in opts.cases:
        try:
            problems = run_case(tolvar, path, opts.update)
        except CaseError as e:
            problems = [str(e)]
        if problems:
            failed += 1
            print(f"FAIL {path}")
            for p in problems:
                print(f"  {p}")
            print(f"  rerun: {sys.argv[0]} --tolvar {opts.tolvar} {path}")
    if failed:
        print(f"{failed} of {len(opts.cases)} cases failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
