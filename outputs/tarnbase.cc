// The ground of the TARN description: its state, names, separators, and the texts
// of character classes and quantifiers.
#include "outputs/tarnbase.h"

#include <cinttypes>
#include <vector>

#include "charset/cs.h"
#include "gen/parsergen.h"
#include "grammar/graph.h"
#include "grammar/sets.h"
#include "grammar/util.h"

// Supplies the names, separator rules and character-class texts from which a TARN description is
// put together, with everything that must outlast one call kept in tarn_state. Names depend on
// order: separate_identifiers has to run on the grammar before make_c_identifier is asked for
// anything, or two clashing names come out alike. Class bodies are written by recursive walks that
// look up referenced names through make_c_identifier, so a reference matches the name that
// new_definition returned for the definition.
tarn_state_t tarn_state;

// Two values mean no set: a null pointer, for a rule that was never annotated, and the marker
// not_cs.
int tarn_is_cs(rule_t r) { return r->charset && r->charset != not_cs; }

// ---------------------------------------------------------------------------
// Names.

const char *fresh_name() { return str_printf("_bnf_%u", tarn_state.count++); }

// Explicit ranges keep the answer independent of the locale; bytes from 128 up are never letters.
static bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool ok_firstchar(unsigned char c) { return c == '_' || ascii_letter(c); }
static bool ok_otherchar(unsigned char c) { return ok_firstchar(c) || (c >= '0' && c <= '9'); }

int is_c_identifier(const char *name) {
  // An empty name fails here on its terminating zero, so the loop below never starts past the end.
  if (!ok_firstchar(static_cast<unsigned char>(name[0]))) return 0;
  for (const char *p = name + 1; *p; ++p)
    if (!ok_otherchar(static_cast<unsigned char>(*p))) return 0;
  return 1;
}

// The identifier of name before any clash with another name is looked at.
static const char *plain_identifier(const char *name) {
  if (is_c_identifier(name)) return name;
  // Tested before the prefix case, which would otherwise turn the empty name into a bare prefix.
  if (!*name) return "ZEROLEN";
  if (ascii_letter(static_cast<unsigned char>(name[0]))) return make_c_identifier0(name);
  return str_printf("__cident_%s", make_c_identifier0(name));
}

const char *make_c_identifier(const char *name) {
  auto it = tarn_state.identifiers.find(name);
  return it == tarn_state.identifiers.end() ? plain_identifier(name) : it->second;
}

// Names that are identifiers keep themselves; the others take their plain
// identifier in byte order while it is free, else the first free one with a
// number added.
void separate_identifiers(grammar_t g) {
  tarn_state.identifiers.clear();
  std::vector<const char *> names;
  for (definition_t d : each(g)) {
    names.push_back(d->name);
    for_each_reference(d->rule, [&](const char *n) { names.push_back(n); });
  }
  // Each name must occur once here: a second visit to the same name would find its own identifier
  // taken and number it.
  symset_t all = symset_t::from_vector(names);
  // Real identifiers are reserved before any other name is placed, whatever the order. With a+b,
  // a-b and a_b, the last keeps a_b, a+b becomes a_b_2 and a-b becomes a_b_3.
  std::unordered_set<std::string_view> taken;
  for (const char *n : all)
    if (is_c_identifier(n)) taken.insert(n);
  for (const char *n : all) {
    if (is_c_identifier(n)) continue;
    const char *id = plain_identifier(n);
    if (taken.count(id)) {
      const char *base = id;
      // The condition assigns each candidate before testing it, so id is a free name when the loop
      // ends.
      for (unsigned k = 2; taken.count(id = str_printf("%s_%u", base, k)); ++k) {
      }
      pr_stderr("Warning: %s is written as %s, as %s is taken\n", n, id, base);
      // Only numbered names are stored. The key is a view, so the name's text must outlive the
      // table.
      tarn_state.identifiers[n] = id;
    }
    taken.insert(id);
  }
}

const char *new_definition(const char *name) {
  // Duplicates are detected by the grammar's name, not by the identifier, and still get their name
  // back.
  if (!tarn_state.defined.insert(name).second)
    pr_stderr("Warning: %s defined more than once\n", name);
  return make_c_identifier(name);
}

// ---------------------------------------------------------------------------
// Separators.

rule_t ws_symb() {
  if (!tarn_state.ws) tarn_state.ws = SYMB("ws");
  return tarn_state.ws;
}

rule_t commas_symb() {
  if (!tarn_state.commas) tarn_state.commas = SYMB("commas");
  return tarn_state.commas;
}

// For 2 to 5 times the result is x followed by 1 to 4 of sep x; for 0 to 3 it is an option of x
// followed by 0 to 2 of sep x.
rule_t spell_out(rule_t x, rule_t sep, number_t min, repeat_t max) {
  auto rest = [&](number_t lo, repeat_t hi) { return STAR(lo, hi, SEQ({sep, x})); };
  if (!max.infinity && max.n == 1) return min == 0 ? OPT(x) : x;
  repeat_t more = minus_one(max);
  // Zero needs its own case, since min - 1 below has no meaning for it.
  if (min == 0) return OPT(SEQ({x, rest(0, more)}));
  return SEQ({x, rest(min - 1, more)});
}

// ---------------------------------------------------------------------------
// Character classes and quantifiers.

// The first byte of a one-byte literal, as its value 0..255.
static unsigned lit_byte(rule_t r) { return static_cast<unsigned char>(r->k->text[0]); }
static bool one_byte(rule_t r) { return r->k->text[0] && !r->k->text[1]; }

// The type and class lines that follow the predicate of a class.
static void class_lines(FILE *f, const char *N) {
  fprintf(f, "Ttypedef Tchar %s_t : %s_t x => { is_%s(x) };\n", N, N, N);
  fprintf(f, "Tcharclass %s {is_%s};\n", N, N);
}

void cvt_cs0(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  // Chosen on entry from the shared flag. An alternation leaves it unused, as its branches choose
  // their own.
  const char *sep = tarn_state.first_range ? "  " : "  || ";
  switch (k->kind) {
    case rule_kind::Lit:
      if (one_byte(r))
        fprintf(f, "%s(x == %u)\n", sep, lit_byte(r));
      else
        pr_stderr("Internal error: cvt_cs0 called with bad Lit\n");
      break;
    case rule_kind::Symb:
      fprintf(f, "%sis_%s(x)\n", sep, make_c_identifier(k->name));
      break;
    case rule_kind::CharRange:
      if (k->lo == k->hi)
        fprintf(f, "%s(x == %" PRIu64 ")\n", sep, k->lo);
      else
        fprintf(f, "%s((%" PRIu64 " <= x) && (x <= %" PRIu64 "))\n", sep, k->lo, k->hi);
      break;
    case rule_kind::Alt:
      cvt_cs0(f, k->left);
      cvt_cs0(f, k->right);
      break;
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Seq:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
    case rule_kind::Minus:
      break;
  }
  tarn_state.first_range = false;
}

void cvt_cs(FILE *f, const char *N, rule_t r) {
  fprintf(f, "int is_%s(Tchar x) { return\n", N);
  // Must be raised for every class, because the previous one left it lowered and the first line
  // would start with "||".
  tarn_state.first_range = true;
  cvt_cs0(f, r);
  fputs("  ;\n};\n", f);
  class_lines(f, N);
}

// Reads lo and hi without checking the kind, so r must be a character range.
void cvt_range(FILE *f, const char *N, rule_t r) {
  const kind_t *k = r->k;
  if (k->lo == k->hi)
    fprintf(f, "int is_%s(Tchar x) { return (x == %" PRIu64 "); };\n", N, k->lo);
  else
    fprintf(f, "int is_%s(Tchar x) { return (%" PRIu64 " <= x) && (x <= %" PRIu64 "); };\n", N,
            k->lo, k->hi);
  class_lines(f, N);
}

// Writes no brackets; the caller supplies them. Adjacent items in a bracketed class already form a
// union, so alternatives need no separator.
void re_cs(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Lit:
      // Two backslashes reach the output: byte 65 is written \\x41.
      if (one_byte(r))
        fprintf(f, "\\\\x%x", lit_byte(r));
      else
        pr_stderr("Internal error: re_cs called with bad Lit\n");
      return;
    case rule_kind::Symb:
      fprintf(f, "[:%s:]", make_c_identifier(k->name));
      return;
    case rule_kind::CharRange:
      if (k->lo == k->hi)
        fprintf(f, "\\\\x%" PRIx64, k->lo);
      else
        fprintf(f, "\\\\x%" PRIx64 "-\\\\x%" PRIx64, k->lo, k->hi);
      return;
    case rule_kind::Alt:
      re_cs(f, k->left);
      re_cs(f, k->right);
      return;
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Seq:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
    case rule_kind::Minus:
      pr_stderr("Internal error: re_cs received bad argument\n");
      return;
  }
}

const char *re_bounds(number_t min, repeat_t max) {
  if (max.infinity) {
    if (min == 0) return "*";
    if (min == 1) return "+";
    return str_printf("{%" PRIu64 ",}", min);
  }
  // Equality is tested before "?", so 1 to 1 gives {1}, 0 to 1 gives ? and 2 to 5 gives {2,5}.
  if (max.n == min) return str_printf("{%" PRIu64 "}", min);
  if (min == 0 && max.n == 1) return "?";
  return str_printf("{%" PRIu64 ",%" PRIu64 "}", min, max.n);
}
