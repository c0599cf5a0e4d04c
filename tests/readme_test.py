#!/usr/bin/env python3
"""Runs the README's quick start as a user would.

The first indented block of the README section whose heading begins with
"Quick start" is a list of shell commands, one per line, run from the top of the
tree. Each line is run as it stands, with sh, in a scratch folder that holds
build/tolvar (the binary under test) and runtime/ (the tree's), and must exit
with status 0; the lines run in order, so each finds the files the ones before
it wrote.

A line that downloads with curl is the one line not run: the file it would
fetch is put in the folder instead. An RFC's text comes from the corpus
(../shared/corpus/rfc/) when it is there. Without the corpus, RFC 3986 is
replaced by a stand-in in RFC layout made from examples/uri-reference.abnf,
which holds the same grammar in the tool's notation, so that the test runs on
every machine; any other download then skips the test, saying so.

Usage: readme_test.py --tolvar PATH --source DIR --corpus DIR
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77
TIMEOUT = 300


def quick_start_commands(readme):
    """The lines of the first indented block of the quick start section."""
    lines = readme.splitlines()
    start = next((i for i, l in enumerate(lines) if re.match(r"#+ Quick start", l)), None)
    if start is None:
        raise SystemExit("README.md has no section \"Quick start\"")
    level = len(lines[start]) - len(lines[start].lstrip("#"))
    commands = []
    for line in lines[start + 1:]:
        heading = re.match(r"(#+) ", line)
        if heading and len(heading.group(1)) <= level:
            break
        if line.startswith("    ") and line.strip():
            commands.append(line[4:])
        elif commands and line.strip():
            break
    if not commands:
        raise SystemExit("the quick start of README.md has no commands")
    return commands


def stand_in_rfc(source):
    """RFC 3986's grammar laid out as RFC text: the definitions of
    examples/uri-reference.abnf, indented, without their periods and comments."""
    with open(os.path.join(source, "examples", "uri-reference.abnf")) as f:
        grammar = f.read()
    out = ["Network Working Group            stand-in for RFC 3986", "", ""]
    for line in grammar.splitlines():
        if line.startswith(";"):
            continue
        line = re.sub(r"\.\s*$", "", line)
        out.append("   " + line if line.strip() else "")
    return "\n".join(out) + "\n"


def fetch(command, folder, source, corpus):
    """Puts the file a curl line downloads into folder; None, or why it cannot."""
    urls = [w for w in command.split() if "://" in w]
    if len(urls) != 1:
        return f"cannot tell what {command!r} downloads"
    name = urls[0].rstrip("/").rsplit("/", 1)[-1]
    path = os.path.join(corpus, "rfc", name)
    if os.path.isfile(path):
        with open(path, "rb") as f:
            data = f.read()
        print(f"{name}: from the corpus")
    elif name == "rfc3986.txt":
        data = stand_in_rfc(source).encode()
        print(f"{name}: the corpus is absent; a stand-in made from examples/uri-reference.abnf")
    else:
        return f"{name} is not in the corpus ({corpus})"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--corpus", required=True)
    opts = ap.parse_args()
    source = os.path.abspath(opts.source)
    with open(os.path.join(source, "README.md")) as f:
        commands = quick_start_commands(f.read())
    with tempfile.TemporaryDirectory(prefix="tolvar-readme-") as folder:
        os.mkdir(os.path.join(folder, "build"))
        os.symlink(os.path.abspath(opts.tolvar), os.path.join(folder, "build", "tolvar"))
        os.symlink(os.path.join(source, "runtime"), os.path.join(folder, "runtime"))
        for command in commands:
            print(f"$ {command}")
            sys.stdout.flush()
            if command.startswith("curl "):
                why = fetch(command, folder, source, os.path.abspath(opts.corpus))
                if why:
                    print(f"skipped: {why}")
                    return SKIP
                continue
            try:
                p = subprocess.run(["sh", "-c", command], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                print(f"FAIL: still running after {TIMEOUT} seconds")
                return 1
            sys.stdout.write(p.stdout.decode("utf-8", "replace"))
            if p.returncode != 0:
                print(f"FAIL: exit status {p.returncode}")
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
