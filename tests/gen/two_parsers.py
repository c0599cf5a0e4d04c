#!/usr/bin/env python3
"""Two parsers in one program: grammars that share rule names (the start symbol
among them) are generated with "-cpp -no-main -cpp-namespace" into namespaces of
their own, compiled as separate translation units with -Wall -Wextra -Wshadow
-Wconversion -Werror, linked with a main that runs both, and must both parse.
Without the namespaces the same two files do not link, which shows what the
option is for.

Usage: two_parsers.py --tolvar PATH
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNTIME = os.path.join(os.path.dirname(os.path.dirname(HERE)), "runtime")
CXX = os.environ.get("CXX_FOR_PARSERS", "g++")
FLAGS = ["-std=c++17", "-Wall", "-Wextra", "-Wshadow", "-Wconversion", "-Werror", "-I", RUNTIME]

GRAMMARS = {
    # Digits, "-", then a word that a hand-written function of the namespace reads.
    "number": "message = 1*DIGIT \"-\" word.\n",
    "word": "message = 1*ALPHA [DIGIT].\n",
}
NAMESPACES = {"number": "one", "word": "two::inner"}

MAIN = r"""
#include <cstdio>
#include <cstring>
#include "qxbuf.h"
namespace one {
void p_message(qxbuf_t *qxb);
// The symbol the grammar leaves undefined, written by hand in its namespace.
void p_word(qxbuf_t *qxb) {
  while (qxb->fill(1), *qxb->cur >= 'a' && *qxb->cur <= 'z') ++qxb->cur;
}
}
namespace two::inner { void p_message(qxbuf_t *qxb); }

template <class F>
void run(const char *name, F parse, const char *text) {
  qxbuf_t b(text, strlen(text));
  try {
    parse(&b);
    b.finish();
    printf("%s %s: ok\n", name, text);
  } catch (const qxparse_error &e) {
    printf("%s %s: fails at %lu\n", name, text, e.offset);
  }
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    run("one", one::p_message, argv[i]);
    run("two", two::inner::p_message, argv[i]);
  }
  return 0;
}
"""

INPUTS = ["12-ab", "ab1", "12", "a12"]
EXPECTED = """\
one 12-ab: ok
two 12-ab: fails at 0
one ab1: fails at 0
two ab1: ok
one 12: fails at 2
two 12: fails at 0
one a12: fails at 0
two a12: fails at 2
"""


def build(tolvar, work, namespaces):
    """Generates and compiles both parsers and the main; returns the result of
    linking them into work/program."""
    objects = []
    for name, text in GRAMMARS.items():
        grammar = os.path.join(work, f"{name}.abnf")
        with open(grammar, "w") as f:
            f.write(text)
        args = [tolvar, grammar, "-gen", "message", "-cpp", "-no-main"]
        if namespaces:
            args += ["-cpp-namespace", NAMESPACES[name]]
        res = subprocess.run(args, capture_output=True, timeout=60)
        if res.returncode != 0:
            raise SystemExit(f"{' '.join(args)} exited {res.returncode}:\n{res.stderr.decode()}")
        objects.append(compile_unit(work, f"{name}{'-ns' if namespaces else ''}", res.stdout))
    objects.append(compile_unit(work, "main", MAIN.encode()))
    return subprocess.run([CXX] + objects + ["-o", os.path.join(work, "program")],
                          capture_output=True, timeout=120)


def compile_unit(work, name, code):
    source = os.path.join(work, f"{name}.cc")
    with open(source, "wb") as f:
        f.write(code)
    obj = source[:-3] + ".o"
    res = subprocess.run([CXX] + FLAGS + ["-c", source, "-o", obj], capture_output=True, timeout=120)
    if res.returncode != 0:
        raise SystemExit(f"compiling {source} failed:\n{res.stderr.decode()[:4000]}")
    return obj


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvar", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="tolvar-two-parsers-") as work:
        # Without namespaces both define p_message (the main's references stay
        # unresolved as well; what matters is the clash).
        res = build(args.tolvar, work, namespaces=False)
        err = res.stderr
        if not ((b"multiple definition" in err or b"duplicate symbol" in err) and b"p_message" in err):
            print("without namespaces the two parsers link, or fail for another reason:\n"
                  + res.stderr.decode()[:4000])
            return 1
        res = build(args.tolvar, work, namespaces=True)
        if res.returncode != 0:
            print("linking the two namespaced parsers failed:\n" + res.stderr.decode()[:4000])
            return 1
        out = subprocess.run([os.path.join(work, "program")] + INPUTS, capture_output=True,
                             timeout=60).stdout.decode()
        if out != EXPECTED:
            print(f"expected:\n{EXPECTED}got:\n{out}")
            return 1
    print("both parsers parse in one program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
