#!/usr/bin/env python3
"""The frame of a C++ parser at work: its default main, and the #line directives
around the user's code.

1. A parser with the default main is generated with "-cpp -o", compiled with
   -Wall -Wextra -Wshadow -Wconversion -Werror and run on inputs: what it prints
   on a failure (the line, a caret under the failing byte, the byte found and
   the bytes expected in words) and with -d (the spans of the rules matched)
   must be exactly as given below, with exit status 1 for a failure.
2. A grammar whose text block, predicate and action use names nobody declared
   is generated and compiled: each error must be reported at the line of the
   grammar file where that code stands. Every directive that gives the
   generated file its lines back must name the line that follows it, so that
   the compiler counts the rest of the file as it stands.
3. The usage example at the top of runtime/qxbuf.h, taken from the header as it
   stands, is compiled with a parser of its grammar and must print what the
   header says it prints.

Usage: cxx_frame.py --tolvar PATH
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNTIME = os.path.join(os.path.dirname(os.path.dirname(HERE)), "runtime")
CXX = os.environ.get("CXX_FOR_PARSERS", "g++")
FLAGS = ["-std=c++17", "-I", RUNTIME, "-Wall", "-Wextra", "-Wshadow", "-Wconversion", "-Werror"]

LIST_GRAMMAR = """\
list = "(" item *("," item) ")" %d10.
item = 1*%d48-57 | "x" | %d233.
"""

# (arguments, standard input, exit status, standard output)
RUNS = [
    ([], b"(1,x,22)\n", 0, ""),
    ([], b"(1,x;2)\n", 1,
     "(1,x;2)\n"
     "    ^\n"
     "failed at position 4 (0x4), line 1, column 5: parse error: found ';' (0x3b), "
     "expected ')' or ','\n"),
    ([], b"(1,\n2)\n", 1,
     "(1,\n"
     "   ^\n"
     "failed at position 3 (0x3), line 1, column 4: parse error: found '\\n' (0xa), "
     "expected '0'-'9', 'X', 'x' or 0xe9\n"),
    ([], b"(1)\nmore", 1,
     "more\n"
     "^\n"
     "failed at position 4 (0x4), line 2, column 1: input goes on: found 'm' (0x6d), "
     "expected end of input\n"),
    ([], b"(1", 1,
     "(1\n"
     "  ^\n"
     "failed at position 2 (0x2), line 1, column 3: parse error: found end of input, "
     "expected ')', ',' or '0'-'9'\n"),
    (["-d"], b"(7)\n", 0,
     "[0x1,0x2):item\n"
     "[0x0,0x4):list\n"),
    (["-x"], b"", 1, ""),
]

ERROR_GRAMMAR = """\
{ static int in_block = undeclared_in_block; }
s = @when(
  undeclared_in_predicate) "a" t
  | "b" {undeclared_in_action();}.
t = "c".
"""
# The grammar line of each error, by the name it is about.
ERROR_LINES = {"undeclared_in_block": 1, "undeclared_in_predicate": 3, "undeclared_in_action": 4}


class TestError(Exception):
    pass


def generate(tolvar, work, grammar, args):
    path = os.path.join(work, "g.abnf")
    with open(path, "w") as f:
        f.write(grammar)
    out = os.path.join(work, "parser.cc")
    res = subprocess.run([tolvar, "g.abnf"] + args + ["-o", "parser.cc"], cwd=work,
                         capture_output=True, timeout=60)
    if res.returncode != 0:
        raise TestError(f"tolvar {args} failed:\n{res.stderr.decode(errors='replace')}")
    return out


def restored_lines(source, name):
    """Fails unless every '#line N "name"' directive names the line after it."""
    with open(source, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            m = re.match(r'#line (\d+) "(.*)"$', line.rstrip("\n"))
            if m and m.group(2) == name and int(m.group(1)) != number + 1:
                raise TestError(f"{source}:{number}: {line.strip()} names line {m.group(1)}, "
                                f"but the next line is {number + 1}")


def default_main(tolvar, work):
    source = generate(tolvar, work, LIST_GRAMMAR, ["-gen", "list", "-cpp"])
    exe = os.path.join(work, "parser")
    res = subprocess.run([CXX] + FLAGS + [source, "-o", exe], capture_output=True, timeout=300)
    if res.returncode != 0:
        raise TestError(f"compiling {source} failed:\n{res.stderr.decode(errors='replace')}")
    failures = []
    for args, data, status, expected in RUNS:
        res = subprocess.run([exe] + args, input=data, capture_output=True, timeout=60)
        out = res.stdout.decode("latin-1")
        if res.returncode != status or out != expected:
            failures.append(f"parser {args} on {data!r}: exit {res.returncode}, printed\n{out}"
                            f"expected exit {status} and\n{expected}")
    if failures:
        raise TestError("\n".join(failures))


def line_directives(tolvar, work):
    source = generate(tolvar, work, ERROR_GRAMMAR, ["-gen", "s", "-cpp", "-no-main"])
    restored_lines(source, "parser.cc")
    res = subprocess.run([CXX, "-std=c++17", "-I", RUNTIME, "-fsyntax-only", "parser.cc"],
                         cwd=work, capture_output=True, timeout=300)
    messages = res.stderr.decode(errors="replace")
    if res.returncode == 0:
        raise TestError("the parser with undeclared names compiled")
    for name, line in ERROR_LINES.items():
        if not re.search(rf"^g\.abnf:{line}:\d+: error: .*{name}", messages, re.M):
            raise TestError(f"no error about {name} at g.abnf:{line}:\n{messages}")


def usage_example(tolvar, work):
    """The example's code and the output it promises, from the header's lines
    indented by three spaces after the comment mark."""
    with open(os.path.join(RUNTIME, "qxbuf.h")) as f:
        text = f.read()
    start = text.index("// Using a parser")
    promise = text.index("// which prints", start)
    end = text.index("\n//\n", promise)
    def indented(part):
        return [line[5:] for line in part.split("\n") if line.startswith("//   ")]
    code, expected = indented(text[start:promise]), indented(text[promise:end])
    generate(tolvar, work, "message = 1*ALPHA.\n", ["-gen", "message", "-cpp", "-no-main"])
    program = os.path.join(work, "example.cc")
    with open(program, "w") as f:
        f.write("#include <fcntl.h>\n#include <cstdio>\n#include <string>\n#include \"qxbuf.h\"\n"
                "int main(int, char **argv) {\n  std::string text = argv[1];\n"
                "  [[maybe_unused]] const char *path = argv[1];\n")
        f.write("".join(f"  {line}\n" for line in code))
        f.write("  return 0;\n}\n")
    exe = os.path.join(work, "example")
    res = subprocess.run([CXX] + FLAGS + [program, os.path.join(work, "parser.cc"), "-o", exe],
                         capture_output=True, timeout=300)
    if res.returncode != 0:
        raise TestError(f"compiling the example failed:\n{res.stderr.decode(errors='replace')}")
    res = subprocess.run([exe, "ab1"], capture_output=True, timeout=60)
    if res.stdout.decode() != "".join(line + "\n" for line in expected):
        raise TestError(f"the example printed\n{res.stdout.decode()}instead of\n" +
                        "\n".join(expected))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", required=True)
    args = ap.parse_args()
    tolvar = os.path.abspath(args.tolvar)
    failed = False
    for test in (default_main, line_directives, usage_example):
        with tempfile.TemporaryDirectory() as work:
            try:
                test(tolvar, work)
                print(f"{test.__name__}: ok")
            except TestError as e:
                print(f"{test.__name__}: FAILED\n{e}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
