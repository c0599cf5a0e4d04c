// libFuzzer target for the grammar reader: any bytes must give warnings and an
// empty or partial grammar, never a crash, an abort or a hang. Where the first
// parse was clean, the printed grammar must read back to the same printed form.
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

bool is_identifier(const char *s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(*s) && *s != '_' && *s != ':') return false;
  for (++s; *s; ++s)
    if (!letter(*s) && !(*s >= '0' && *s <= '9') && *s != '_' && *s != '-' && *s != ':')
      return false;
  return true;
}

// Definitions named by prose print without their angle brackets, so their
// printed form does not read back.
bool printable_names(grammar_t g) {
  for (definition_t d : each(g))
    if (!is_identifier(d->name)) return false;
  return true;
}

bool annotated(rule_t r) { return r->binding || r->action; }

// Shapes whose printed form reads back as a different rule, or not at all. The
// printer puts no parentheses around an alternation with a binding or an
// action, around the body of a repetition, or around the right operand of a
// sequence; an annotation there then attaches to the enclosing rule when the
// text is read back. The body of @repeat reads back only when it is a primary.
bool reads_back_differently(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: case rule_kind::Lit: case rule_kind::CharRange: case rule_kind::Prose:
      return false;
    case rule_kind::Alt:
      if (annotated(r)) return true;
      return reads_back_differently(k->left) || reads_back_differently(k->right);
    case rule_kind::Seq:
      if (k->right->action) return true;
      return reads_back_differently(k->left) || reads_back_differently(k->right);
    case rule_kind::Minus:
      return reads_back_differently(k->left) || reads_back_differently(k->right);
    case rule_kind::Rcount:
      switch (k->body->kind()) {
        case rule_kind::Seq: case rule_kind::Alt: case rule_kind::Rcount: case rule_kind::Star:
        case rule_kind::Hash:
          return true;
        default:
          break;
      }
      [[fallthrough]];
    case rule_kind::Star: case rule_kind::Hash:
      if (annotated(k->body)) return true;
      return reads_back_differently(k->body);
    case rule_kind::Opt:
      return reads_back_differently(k->body);
  }
  abort();
}

bool exact_print(grammar_t g) {
  for (definition_t d : each(g))
    if (reads_back_differently(d->rule)) return false;
  return true;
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
  if (first.overflow || first.warned || !first.grammar || !printable_names(first.grammar))
    return 0;
  std::string p1 = show(first.grammar);
  parse_outcome second = reparse(p1);
  std::string p2 = show(second.grammar);
  if (exact_print(first.grammar) && (second.warned || p2 != p1))
    mismatch("the printed form does not read back", p1, p2);
  if (second.warned || !second.grammar) return 0;
  parse_outcome third = reparse(p2);
  std::string p3 = show(third.grammar);
  if (third.warned || p3 != p2) mismatch("a second printing does not read back", p2, p3);
  return 0;
}
