// Parses each argument as a URI reference: prints "ARG: ok", or where parsing
// stopped; exit status 1 when one does not parse.
#include <cstdio>
#include <cstring>

#include <tolvar/qxbuf.h>

void p_URI_reference(qxbuf_t *qxb);

int main(int argc, char **argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    qxbuf_t buf(argv[i], std::strlen(argv[i]));
    try {
      p_URI_reference(&buf);
      buf.finish();
      std::printf("%s: ok\n", argv[i]);
    } catch (const qxparse_error &e) {
      std::printf("%s: %s at offset %lu\n", argv[i], e.what(), e.offset);
      status = 1;
    }
  }
  return status;
}
