// An example program over a parser that tolvar wrote with "-cpp -no-main"
// (START names its start function): parses each file named on the command line
// and prints the rules the parse matched, innermost first, one per line:
//   FILE: RULE BEGIN-END "TEXT"
// with the matched text escaped and cut after 40 bytes; or, for a file that
// does not parse, where parsing stopped, the byte found there and the bytes
// that would have been accepted, then the line with a caret under that byte.
// With -q only failures are printed. Exit status 1 when a file does not parse
// or cannot be read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "qxbuf.h"

void START(qxbuf_t *qxb);

namespace {

struct printer : qxlistener {
  const char *file = nullptr;
  const std::string *text = nullptr;
  void rule(const char *name, unsigned long begin, unsigned long end) override {
    std::string shown;
    for (unsigned long i = begin; i < end && i < begin + 40; ++i) {
      unsigned char c = static_cast<unsigned char>((*text)[i]);
      char buf[8];
      if (c == '"' || c == '\\')
        snprintf(buf, sizeof buf, "\\%c", c);
      else if (c >= 0x20 && c < 0x7F)
        snprintf(buf, sizeof buf, "%c", c);
      else
        snprintf(buf, sizeof buf, "\\x%02x", c);
      shown += buf;
    }
    printf("%s: %s %lu-%lu \"%s%s\"\n", file, name, begin, end, shown.c_str(),
           end - begin > 40 ? "..." : "");
  }
};

}  // namespace

int main(int argc, char **argv) {
  int status = 0;
  bool quiet = argc > 1 && strcmp(argv[1], "-q") == 0;
  for (int i = quiet ? 2 : 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      fprintf(stderr, "%s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qxbuf_t buf(text.data(), text.size());
    printer events;
    events.file = argv[i];
    events.text = &text;
    if (!quiet) buf.listener = &events;
    try {
      START(&buf);
      buf.finish();
    } catch (const qxparse_error &e) {
      printf("%s:%lu:%lu: %s\n%s", argv[i], e.line, e.column, e.what(), e.excerpt.c_str());
      status = 1;
    }
  }
  return status;
}
