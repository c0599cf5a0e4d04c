// libFuzzer target for the grammar reader: any bytes must give warnings and an
// empty or partial grammar, never a crash, an abort or a hang. Where the first
// parse was clean, the printed grammar must read back as the same grammar and
// print as it did.
// Built and run by scripts/fuzz-reader.sh, outside the normal build.
#include <gc/gc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grammar/util.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

struct parse_outcome {
  grammar_t grammar = nullptr;
  bool warned = false;    // anything written to standard error
  bool overflow = false;  // the stack-overflow failure
};

// Parses data as a file, with standard error caught in memory.
parse_outcome parse_bytes(const char *data, std::size_t size) {
  parse_outcome res;
  char *err = nullptr;
  std::size_t err_len = 0;
  FILE *saved = stderr;
  stderr = open_memstream(&err, &err_len);
  if (!stderr) abort();
  FILE *f = size ? fmemopen(const_cast<char *>(data), size, "rb") : nullptr;
  try {
    read_options_t fresh;
    res.grammar = (f ? parse_file(f, fresh) : parse_string("", fresh)).grammar;
  } catch (const tolvar_error &) {
    res.overflow = true;
  }
  if (f) fclose(f);
  fclose(stderr);
  stderr = saved;
  res.warned = err_len > 0;
  free(err);
  return res;
}

// Every read starts from fresh options, so a printed form reads back under the
// options the text was first read with.
parse_outcome reparse(const std::string &text) { return parse_bytes(text.data(), text.size()); }

void mismatch(const char *what, const std::string &a, const std::string &b) {
  fprintf(stderr, "%s\n--- before\n%s--- after\n%s", what, a.c_str(), b.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  GC_INIT();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  parse_outcome first = parse_bytes(reinterpret_cast<const char *>(data), size);
  if (first.overflow || first.warned || !first.grammar) return 0;
  std::string p1 = show(first.grammar);
  parse_outcome second = reparse(p1);
  if (second.warned || read_shape(second.grammar) != read_shape(first.grammar))
    mismatch("the printed form does not read back as the same grammar", read_shape(first.grammar),
             read_shape(second.grammar));
  std::string p2 = show(second.grammar);
  if (p2 != p1) mismatch("a second printing differs", p1, p2);
  return 0;
}
