"""Translates the parser that "tolvar -gen" writes in its default target, a safe
C-like dialect, into C++ that g++ compiles, so that tests can run it.

The dialect constructs the generator writes are few, and each has a direct C++
reading:

    let x = e;                      auto x = e;
    qxbuf_t @qxb                    qxbuf_t *qxb          (a non-null pointer)
    char ??argv                     char **argv
    unsigned char ?@nozeroterm p    unsigned char *p      (a pointer without a terminator)
    datatype exn { Parse_error };   enum exn { Parse_error };
    throw &Parse_error_val;         the same: C++ throws the pointer
    try {...} catch { case &Parse_error: ... break; }
                                    try {...} catch (...) { ... }
    substring(s, start, length)     std::string(s + start, length)
    ({ ... })                       kept: g++ accepts statement expressions

The dialect, like C, lets a jump pass a declaration (a case label after a case
whose code declares a variable); C++ does not, so the translation is compiled
with -fpermissive. The buffer header is runtime/qxbuf.h itself.
"""

import re

PRELUDE = """#include <string>
static std::string substring(const char *s, long start, long length) {
  return std::string(s + start, static_cast<std::string::size_type>(length));
}
"""

CATCH_DIALECT = "  catch {\n  case &Parse_error:\n"
CATCH_CXX = "  catch (...) {\n"
BREAK_DIALECT = "    break;\n  }\n  return 0;\n"
BREAK_CXX = "  }\n  return 0;\n"

REPLACEMENTS = [
    (re.compile(r"^#include <buffer\.h>\n", re.M), ""),
    (re.compile(r"\blet\b"), "auto"),
    (re.compile(r"qxbuf_t @"), "qxbuf_t *"),
    (re.compile(r"char \?\?"), "char **"),
    (re.compile(r"\?@nozeroterm"), "*"),
    (re.compile(r"^datatype exn \{ Parse_error \};$", re.M), "enum exn { Parse_error };"),
    (re.compile(r"^datatype exn\.Parse_error Parse_error_val", re.M), "exn Parse_error_val"),
]


def translate(text):
    """The C++ reading of a generated dialect file; PRELUDE goes before it."""
    for pattern, replacement in REPLACEMENTS:
        text = pattern.sub(replacement, text)
    return text.replace(CATCH_DIALECT, CATCH_CXX).replace(BREAK_DIALECT, BREAK_CXX)


def split_frame(text):
    """The generated text split into its frame (headers and macros, the same for
    every parser of a target) and the rest, so that several parsers can share
    one translation unit, each in a namespace of its own."""
    lines = text.splitlines(keepends=True)
    i = 0
    while i < len(lines) and (lines[i].startswith("#include") or lines[i].startswith("#define")):
        i += 1
    return "".join(lines[:i]), "".join(lines[i:])
