#!/usr/bin/env python3
"""Behavioural tests of generated parsers: generate, compile with g++, run.

A test file (tests/gen/<name>.parsers) holds grammars, each followed by inputs
that its parser must accept or reject:

    # comment lines
    === NAME START [OPTION ...]     a grammar: its name, start symbol, and options
    s = "a" b.                      for the run of "-gen" (such as -local)
    b = %d98.
    + "ab"                          accepted: the start symbol matches all of it
    - 1 "ax"                        rejected at byte offset 1
    - 1/2 "ax"                      rejected at 1 by the C++ target, at 2 by the
                                    dialect (whose reads consume before they test)

Inputs are Python string literals (escapes such as \\r, \\n, \\x00), taken as
bytes (latin-1). A grammar made of the single line "corpus: rfc/rfc3986.txt" is
extracted with "-extract" from that file of ../shared/corpus (an RFC, or a plain
ABNF file); an option "corpus:PATH" stands for a file holding what "-extract"
gets from that corpus file (for "-externals"). When the corpus is absent the
test says so and skips the grammar. The option "interactive" says that every
accepted input can be parsed without seeing the end of the input, "cxx-only" and
"dialect-only" restrict the grammar to one target.

For each fill mode (the default and "-lazyfill") every grammar is generated
with "-gen START -no-main OPTIONS" in the chosen target, the parsers of the file
are compiled into one program (each in a namespace of its own) with a test main,
under AddressSanitizer (unless the program is very large), with buffers that end exactly at lim (QXBUF_EXACT) and
reads of at most 3 bytes (QXBUF_READ_SIZE), so that a read past what a fill
check asked for is caught and inputs cross many fills. Every input is parsed
from a file; in the "-lazyfill" mode also through a pipe that delivers one byte
at a time, and for an "interactive" grammar the parser must answer before the
pipe is closed. The dialect is translated into C++ (dialect.py) and compiled
permissively; the C++ target must compile with -Wall -Wextra -Werror (and, when
clang++ is installed, pass its syntax check with the same flags).

Exit status 0 when every parser behaved, 1 when one did not, 77 when every
grammar was skipped.

Usage: run_parsers.py --tolvar PATH --target dialect|cxx FILE...
"""

import argparse
import ast
import os
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import dialect

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
RUNTIME = os.path.join(REPO, "runtime")
CORPUS = os.path.join(REPO, "..", "shared", "corpus")
CXX = os.environ.get("CXX_FOR_PARSERS", "g++")
SANITIZE = ["-fsanitize=address,undefined", "-fno-sanitize-recover=undefined"]
# Programs larger than this (the largest real grammars) are compiled without the
# sanitizers, which would take most of the test time; the small grammars check
# the fills under them.
SANITIZE_LIMIT = 600_000
RUN_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", UBSAN_OPTIONS="halt_on_error=1")


HARNESS_FLAGS = ("interactive", "cxx-only", "dialect-only")


class TestError(Exception):
    pass


class Grammar:
    def __init__(self, name, start, options, line):
        self.name = name
        self.start = start
        self.options = options
        self.line = line
        self.text = []
        self.inputs = []  # (accept, cxx_offset, dialect_offset, bytes, line)

    def flag(self, name):
        return name in self.options

    def gen_options(self):
        return [o for o in self.options if o not in HARNESS_FLAGS]


def parse_file(path):
    grammars = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("#") or (not line.strip() and (not grammars or grammars[-1].inputs)):
                continue
            if line.startswith("=== "):
                words = line[4:].split()
                if len(words) < 2:
                    raise TestError(f"{path}:{number}: a grammar needs a name and a start symbol")
                grammars.append(Grammar(words[0], words[1], words[2:], number))
                continue
            if not grammars:
                raise TestError(f"{path}:{number}: text before the first grammar")
            g = grammars[-1]
            if line[:2] in ("+ ", "- "):
                accept = line[0] == "+"
                rest = line[2:]
                cxx_at = dialect_at = None
                if not accept:
                    at, rest = rest.split(" ", 1)
                    cxx_at, _, d = at.partition("/")
                    cxx_at = int(cxx_at)
                    dialect_at = int(d) if d else cxx_at
                data = ast.literal_eval(rest).encode("latin-1")
                g.inputs.append((accept, cxx_at, dialect_at, data, number))
            elif g.inputs:
                raise TestError(f"{path}:{number}: grammar text after the inputs")
            else:
                g.text.append(line)
    return grammars


def c_identifier(name):
    return "".join(c if c == "_" or c.isascii() and c.isalnum() else "_" for c in name)


def extract(name, tolvar):
    """The grammar "-extract" gets from a corpus file, or None without the corpus."""
    source = os.path.join(CORPUS, name)
    if not os.path.exists(source):
        return None
    res = subprocess.run([tolvar, "-extract", source], capture_output=True, timeout=120)
    if res.returncode != 0:
        raise TestError(f"-extract {name} failed:\n{res.stderr.decode()}")
    return res.stdout


def grammar_text(g, tolvar, work):
    """The grammar's text, with every option "corpus:PATH" replaced by the path
    of a file holding what "-extract" gets from that corpus file; None when the
    corpus is absent."""
    for i, option in enumerate(g.options):
        if option.startswith("corpus:"):
            text = extract(option.split(":", 1)[1], tolvar)
            if text is None:
                return None
            path = os.path.join(work, f"{g.name}-{i}.abnf")
            with open(path, "wb") as f:
                f.write(text)
            g.options[i] = path
    if len(g.text) == 1 and g.text[0].startswith("corpus:"):
        return extract(g.text[0].split(":", 1)[1].strip(), tolvar)
    return ("\n".join(g.text) + "\n").encode("latin-1")


def generate(g, text, tolvar, target, lazy, work):
    path = os.path.join(work, f"{g.name}.abnf")
    with open(path, "wb") as f:
        f.write(text)
    # The file comes first: a list option such as -subset takes every later
    # plain argument.
    args = [tolvar, path, "-gen", g.start, "-no-main"]
    if lazy:
        args.append("-lazyfill")
    if target == "cxx":
        args.append("-cpp")
    args += g.gen_options()
    res = subprocess.run(args, capture_output=True, timeout=300)
    if res.returncode != 0:
        raise TestError(f"{g.name}: {shlex.join(args)} exited {res.returncode}:\n"
                        f"{res.stderr.decode(errors='replace')}")
    if b"Internal error" in res.stderr:
        raise TestError(f"{g.name}: internal error:\n{res.stderr.decode(errors='replace')}")
    return res.stdout.decode("latin-1")


def program_text(parsers, target):
    """One translation unit: the frame once, then each parser in a namespace,
    then a main that runs parser argv[1] on standard input."""
    frame = None
    parts = []
    for i, (g, code) in enumerate(parsers):
        if target == "dialect":
            code = dialect.translate(code)
        head, body = dialect.split_frame(code)
        frame = frame or head
        parts.append(f"namespace g{i} {{\n{body}}}\n")
    main = ["int main(int argc, char **argv) {",
            "  if (argc != 2) return 2;",
            "  qxbuf_t *qxb = fd2qxbuf(0);",
            "  int which = atoi(argv[1]);",
            "  try {",
            "    switch (which) {"]
    for i, (g, _) in enumerate(parsers):
        main.append(f"    case {i}: g{i}::p_{c_identifier(g.start)}(qxb); break;")
    main += ["    default: return 2;",
             "    }",
             "  } catch (const qxparse_error &e) {",
             "    printf(\"fail %lu\\n\", e.offset);",
             "    delete qxb;",
             "    return 0;",
             "  } catch (...) {",
             "    printf(\"fail %lu\\n\", (unsigned long)QXPOSN);",
             "    delete qxb;",
             "    return 0;",
             "  }",
             "  printf(\"returned %lu\\n\", (unsigned long)QXPOSN);",
             "  fflush(stdout);",
             "  try {",
             "    qxfinish(qxb);",
             "    printf(\"ok\\n\");",
             "  } catch (const qxparse_error &e) {",
             "    printf(\"fail %lu\\n\", e.offset);",
             "  }",
             "  delete qxb;",
             "  return 0;",
             "}"]
    prelude = dialect.PRELUDE if target == "dialect" else ""
    return (frame or "") + prelude + "".join(parts) + "\n".join(main) + "\n"


def compile_program(source, target, work, name):
    cc = os.path.join(work, f"{name}.cc")
    exe = os.path.join(work, name)
    with open(cc, "w", encoding="latin-1") as f:
        f.write(source)
    flags = ["-std=c++17", "-O0", "-g", "-I", RUNTIME, "-DQXBUF_EXACT", "-DQXBUF_READ_SIZE=3"]
    if len(source) <= SANITIZE_LIMIT:
        flags += SANITIZE
    if target == "dialect":
        flags += ["-fpermissive", "-w"]
    else:
        flags += ["-Wall", "-Wextra", "-Werror"]
    res = subprocess.run([CXX] + flags + [cc, "-o", exe], capture_output=True, timeout=600)
    if res.returncode != 0:
        raise TestError(f"compiling {cc} failed:\n{res.stderr.decode(errors='replace')[:6000]}")
    if target == "cxx" and shutil.which("clang++"):
        check = ["clang++", "-std=c++17", "-fsyntax-only", "-I", RUNTIME, "-Wall", "-Wextra", "-Werror"]
        res = subprocess.run(check + [cc], capture_output=True, timeout=600)
        if res.returncode != 0:
            raise TestError(f"clang++ rejects {cc}:\n{res.stderr.decode(errors='replace')[:6000]}")
    return exe


def run_file(exe, which, data):
    with tempfile.TemporaryFile() as f:
        f.write(data)
        f.seek(0)
        res = subprocess.run([exe, str(which)], stdin=f, capture_output=True, timeout=60, env=RUN_ENV)
    return res


def run_pipe(exe, which, data, interactive):
    """Writes the input one byte at a time; for an interactive grammar waits for
    the parser's answer before closing the pipe. Returns (result, answered)."""
    p = subprocess.Popen([exe, str(which)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=RUN_ENV)
    answered = True
    try:
        for i in range(len(data)):
            p.stdin.write(data[i:i + 1])
            p.stdin.flush()
            time.sleep(0.0005)
        if interactive:
            ready, _, _ = select.select([p.stdout], [], [], 5)
            answered = bool(ready)
    except BrokenPipeError:
        pass
    try:
        p.stdin.close()
    except BrokenPipeError:
        pass
    out = p.stdout.read()
    err = p.stderr.read()
    p.wait(timeout=60)
    return subprocess.CompletedProcess(p.args, p.returncode, out, err), answered


def verdict(res):
    if res.returncode != 0:
        return None
    lines = res.stdout.decode(errors="replace").split()
    if lines[-1:] == ["ok"]:
        return "ok"
    if len(lines) >= 2 and lines[-2] == "fail":
        return f"fail {lines[-1]}"
    return None


def check(g, target, mode, how, data, accept, at, res, problems, line):
    got = verdict(res)
    want = "ok" if accept else f"fail {at}"
    if got != want:
        detail = res.stdout.decode(errors="replace") + res.stderr.decode(errors="replace")
        problems.append(f"line {line}: {g.name} ({target}, {mode}, {how}) on {data!r}: "
                        f"expected {want}, got {got or 'exit ' + str(res.returncode)}\n{detail[:3000]}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", required=True)
    ap.add_argument("--target", choices=["dialect", "cxx"], required=True)
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    problems = []
    ran = 0
    for path in args.files:
        try:
            grammars = parse_file(path)
        except (TestError, ValueError, SyntaxError) as e:
            print(e)
            return 1
        other = "dialect-only" if args.target == "cxx" else "cxx-only"
        grammars = [g for g in grammars if not g.flag(other)]
        work = tempfile.mkdtemp(prefix="tolvar-parsers-")
        try:
            texts = {}
            for g in grammars:
                text = grammar_text(g, tolvar, work)
                if text is None:
                    print(f"skipping {g.name}: no corpus at {CORPUS}")
                    continue
                texts[g.name] = text
            grammars = [g for g in grammars if g.name in texts]
            ran += len(grammars)
            for lazy in (False, True) if grammars else ():
                mode = "lazyfill" if lazy else "default"
                parsers = [(g, generate(g, texts[g.name], tolvar, args.target, lazy, work))
                           for g in grammars]
                exe = compile_program(program_text(parsers, args.target), args.target, work,
                                      f"parsers-{mode}")
                for i, g in enumerate(grammars):
                    for accept, cxx_at, dialect_at, data, line in g.inputs:
                        at = cxx_at if args.target == "cxx" else dialect_at
                        check(g, args.target, mode, "file", data, accept, at,
                              run_file(exe, i, data), problems, line)
                        if not lazy:
                            continue
                        res, answered = run_pipe(exe, i, data, g.flag("interactive") and accept)
                        check(g, args.target, mode, "pipe", data, accept, at, res, problems, line)
                        if not answered:
                            problems.append(f"line {line}: {g.name} ({args.target}, {mode}): "
                                            f"no answer before the end of input on {data!r}")
        except TestError as e:
            problems.append(str(e))
        finally:
            if args.keep:
                print(f"work folder: {work}")
            else:
                subprocess.run(["rm", "-rf", work])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s)")
        return 1
    if ran == 0:
        print("skipped: no grammar to test")
        return 77
    print("all parsers behaved")
    return 0


if __name__ == "__main__":
    sys.exit(main())
