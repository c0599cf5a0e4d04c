// The TARN description: its driver, the names of types, and the types written
// for each rule kind of a normalized definition.
#include "outputs/tarn.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "charset/cs.h"
#include "gen/parsergen.h"
#include "grammar/graph.h"
#include "grammar/pr.h"
#include "grammar/sets.h"
#include "grammar/util.h"
#include "rfc/prose.h"

// Writes a grammar as TARN type declarations. tarn_definitions prepares the grammar, settles the
// identifiers and sends each definition to re_definition or to cvt_definition, whose cvt_rule
// picks the form: cvt_cs for character sets, cvt_seq for the fields of a structure, cvt_alt for
// the branches of a union. The stages share tarn_state, which holds the identifier table, the
// names already used and the separator flag, so the tables have to be filled before the first line
// is written, and two descriptions cannot be written at the same time.
tarn_state_t tarn_state;

// A null charset counts as no set, just like the not_cs marker.
int tarn_is_cs(rule_t r) { return r->charset && r->charset != not_cs; }

// ---------------------------------------------------------------------------
// Names.

static bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool ok_firstchar(unsigned char c) { return c == '_' || ascii_letter(c); }
static bool ok_otherchar(unsigned char c) { return ok_firstchar(c) || (c >= '0' && c <= '9'); }

// An empty name fails on its first byte, the terminator, so the loop never starts beyond the end
// of the string.
int is_c_identifier(const char *name) {
  if (!ok_firstchar(static_cast<unsigned char>(name[0]))) return 0;
  for (const char *p = name + 1; *p; ++p)
    if (!ok_otherchar(static_cast<unsigned char>(*p))) return 0;
  return 1;
}

// The identifier of name before any clash with another name is looked at.
static const char *plain_identifier(const char *name) {
  if (is_c_identifier(name)) return name;
  if (!*name) return "ZEROLEN";
  if (ascii_letter(static_cast<unsigned char>(name[0]))) return make_c_identifier0(name);
  return str_printf("__cident_%s", make_c_identifier0(name));
}

// The table holds only names whose plain identifier clashed with another; the rest are computed
// afresh on each call. The answer therefore depends on separate_identifiers having run for the
// grammar being written.
const char *make_c_identifier(const char *name) {
  auto it = tarn_state.identifiers.find(name);
  return it == tarn_state.identifiers.end() ? plain_identifier(name) : it->second;
}

// Fills tarn_state.identifiers for the names of g (defined and referenced) whose
// plain identifiers clash. Names that are identifiers keep themselves; the others
// take their plain identifier in byte order while it is free, else the first
// free one with a number added.
static void separate_identifiers(grammar_t g) {
  std::vector<const char *> names;
  for (definition_t d : each(g)) {
    names.push_back(d->name);
    // Referenced names count even without a definition, because a reference is written as a type
    // name too.
    for_each_reference(d->rule, [&](const char *n) { names.push_back(n); });
  }
  symset_t all = symset_t::from_vector(names);
  std::unordered_set<std::string_view> taken;
  // Names that are already identifiers are reserved in a pass of their own. In a single pass, a
  // converted name that sorts earlier could take the identifier of a later name, which must keep
  // its own.
  for (const char *n : all)
    if (is_c_identifier(n)) taken.insert(n);
  for (const char *n : all) {
    if (is_c_identifier(n)) continue;
    const char *id = plain_identifier(n);
    if (taken.count(id)) {
      const char *base = id;
      // The condition does the work: it builds base_2, base_3 and so on, and stops at the first
      // one not taken. If X and X_2 are taken, id ends as X_3.
      for (unsigned k = 2; taken.count(id = str_printf("%s_%u", base, k)); ++k) {
      }
      pr_stderr("Warning: %s is written as %s, as %s is taken\n", n, id, base);
      tarn_state.identifiers[n] = id;
    }
    taken.insert(id);
  }
}

// A repeated name only causes a warning; the caller still gets the identifier and writes the
// definition again. re_definition and cvt_definition both come through here, so the two kinds
// share one set of defined names.
const char *new_definition(const char *name) {
  if (!tarn_state.defined.insert(name).second)
    pr_stderr("Warning: %s defined more than once\n", name);
  return make_c_identifier(name);
}

// ---------------------------------------------------------------------------
// Small texts.

const char *cvt_lit(const char *l) { return str_printf("\"%s\"", string_escape(l)); }

// Prose text as the body of a comment: a "*/" in it would end the comment early.
static std::string comment_text(const char *text) {
  std::string res;
  for (const char *p = text; *p; ++p) {
    res += *p;
    if (p[0] == '*' && p[1] == '/') res += ' ';
  }
  return res;
}

// Gives the array bounds, with longest set when the count can vary. Zero or more gives "[]", 2 or
// more "[2:]", exactly 3 "[3]" and 1 to 4 "[1:4]"; only "[3]" comes with longest false.
tarn_bounds_t tarn_bounds(number_t min, repeat_t max) {
  if (max.infinity) return {min == 0 ? "[]" : str_printf("[%" PRIu64 ":]", min), true};
  if (max.n == min) return {str_printf("[%" PRIu64 "]", min), false};
  return {str_printf("[%" PRIu64 ":%" PRIu64 "]", min, max.n), true};
}

// The same range as a regular expression quantifier. The exact case is tested before "?", so 1 to
// 1 gives "{1}" and 0 to 0 gives "{0}", while 0 to 1 gives "?" and 2 to 5 gives "{2,5}".
const char *re_bounds(number_t min, repeat_t max) {
  if (max.infinity) {
    if (min == 0) return "*";
    if (min == 1) return "+";
    return str_printf("{%" PRIu64 ",}", min);
  }
  if (max.n == min) return str_printf("{%" PRIu64 "}", min);
  if (min == 0 && max.n == 1) return "?";
  return str_printf("{%" PRIu64 ",%" PRIu64 "}", min, max.n);
}

// The first byte of a one-byte literal, as its value 0..255.
static unsigned lit_byte(rule_t r) { return static_cast<unsigned char>(r->k->text[0]); }
// The first test also protects the second: in an empty literal, text[1] would lie past the
// terminator.
static bool one_byte(rule_t r) { return r->k->text[0] && !r->k->text[1]; }

// ---------------------------------------------------------------------------
// Character classes.

// The type and class lines that follow the predicate of a class.
static void class_lines(FILE *f, const char *N) {
  fprintf(f, "Ttypedef Tchar %s_t : %s_t x => { is_%s(x) };\n", N, N, N);
  fprintf(f, "Tcharclass %s {is_%s};\n", N, N);
}

// Writes the terms of a predicate, one per line, joined by "||". An alternative recurses into both
// sides, and the first term written clears first_range, so later terms start with the operator.
// The literal a or the range 0x30 to 0x39 gives "(x == 97)" and then "|| ((48 <= x) && (x <=
// 57))".
void cvt_cs0(FILE *f, rule_t r) {
  const kind_t *k = r->k;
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
  // Has to be set before each predicate; otherwise the flag left by the previous class would make
  // this one start with "||".
  tarn_state.first_range = true;
  cvt_cs0(f, r);
  fputs("  ;\n};\n", f);
  class_lines(f, N);
}

// Writes only the inside of a bracket expression; the caller supplies the brackets and the
// quantifier. Alternatives are simply put side by side, as a bracket expression is already a
// union: the literal a or the range 0x30 to 0x39 gives \\x61\\x30-\\x39. Backslashes are doubled
// because the text stands in a string literal.
void re_cs(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Lit:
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

// ---------------------------------------------------------------------------
// Definitions, fields and branches.

const char *cvt_and_name(FILE *f, rule_t r) {
  if (r->kind() == rule_kind::Symb) return make_c_identifier(r->k->name);
  const char *F = fresh_name();
  cvt_definition(f, make_definition(F, r));
  return F;
}

// name, or a fresh name when name is taken in used; the result is then taken.
static const char *unused_name(std::unordered_set<std::string_view> &used, const char *name) {
  if (used.count(name)) name = fresh_name();
  used.insert(name);
  return name;
}

void cvt_seq(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: {
      const char *I = make_c_identifier(k->name);
      // Only the field name changes on a repeat, never the type: a sequence A A gives "A_t A;" and
      // then "A_t _bnf_N;".
      fprintf(f, "  %s_t %s;\n", I, unused_name(tarn_state.fields, I));
      return;
    }
    case rule_kind::Lit:
      fprintf(f, "  %s;\n", cvt_lit(k->text));
      return;
    case rule_kind::CharRange:
      // A single value is a fixed text, written as a literal without a field name.
      if (k->lo == k->hi) {
        fprintf(f, "  \"\\x%" PRIx64 "\";\n", k->lo);
        return;
      }
      break;
    case rule_kind::Prose:
      // Several prose fields in one structure get distinct names.
      fprintf(f, "  Tprose %s; /* %s */\n", unused_name(tarn_state.fields, "prose"),
              comment_text(k->text).c_str());
      pr_stderr("Warning: Tprose prose\n");
      return;
    case rule_kind::Seq:
      // Nested sequences flatten into one list of fields, left to right, sharing one set of used
      // names.
      cvt_seq(f, k->left);
      cvt_seq(f, k->right);
      return;
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in cvt_seq\n");
      fprintf(f, "  Tprose %s; /* %s */\n", unused_name(tarn_state.fields, "prose"),
              comment_text(rule2string(r)).c_str());
      return;
    case rule_kind::Opt:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      break;
  }
  // Normalized sequences do not get here, since nmlz_seq has replaced these kinds by symbols.
  pr_stderr("Internal error: bad case on cvt_seq\n");
  const char *I = cvt_and_name(f, r);
  fprintf(f, "  %s_t %s;\n", I, unused_name(tarn_state.fields, I));
}

// Writes the branches of a union, flattening nested alternatives. The tags are cleared once per
// description, not per union, so a branch name used in an earlier union is replaced by a fresh one
// here.
void cvt_alt(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: {
      const char *I = make_c_identifier(k->name);
      fprintf(f, "  %s_t %s;\n", I, unused_name(tarn_state.tags, I));
      return;
    }
    case rule_kind::Lit:
      // An identifier not yet used as a tag can serve as text and tag at once. Any other literal
      // needs a separate label before Tfrom: when "GET" is already a tag, the second one becomes
      // _bnf_N Tfrom("GET").
      if (is_c_identifier(k->text) && !tarn_state.tags.count(k->text)) {
        fprintf(f, "  \"%s\";\n", k->text);
        tarn_state.tags.insert(k->text);
      } else {
        const char *label = unused_name(tarn_state.tags, make_c_identifier(k->text));
        fprintf(f, "  %s Tfrom(%s);\n", label, cvt_lit(k->text));
      }
      return;
    case rule_kind::Prose:
      fprintf(f, "  Tprose prose; /* %s */\n", comment_text(k->text).c_str());
      pr_stderr("Warning: Tprose prose\n");
      return;
    case rule_kind::Alt:
      cvt_alt(f, k->left);
      cvt_alt(f, k->right);
      return;
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in cvt_alt\n");
      fprintf(f, "  Tprose %s; /* %s */\n", unused_name(tarn_state.tags, "prose"),
              comment_text(rule2string(r)).c_str());
      return;
    case rule_kind::CharRange:
    case rule_kind::Opt:
    case rule_kind::Seq:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      break;
  }
  // Normalized alternatives do not get here either, as nmlz_alt names these kinds.
  pr_stderr("Internal error: bad case on cvt_alt\n");
  const char *I = cvt_and_name(f, r);
  fprintf(f, "  %s_t %s;\n", I, unused_name(tarn_state.tags, I));
}

void cvt_rule(FILE *f, const char *N, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      fprintf(f, "Ttypedef %s_t %s_t;\n", make_c_identifier(k->name), N);
      return;
    case rule_kind::Lit:
      if (tarn_is_cs(r))
        cvt_cs(f, N, r);
      else
        fprintf(f, "Tstruct %s_t {\n  %s;\n};\n", N, cvt_lit(k->text));
      return;
    case rule_kind::CharRange:
      if (k->lo == k->hi)
        fprintf(f, "int is_%s(Tchar x) { return (x == %" PRIu64 "); };\n", N, k->lo);
      else
        fprintf(f, "int is_%s(Tchar x) { return (%" PRIu64 " <= x) && (x <= %" PRIu64 "); };\n", N,
                k->lo, k->hi);
      class_lines(f, N);
      return;
    case rule_kind::Prose:
      fprintf(f, "Ttypedef Tprose %s_t; /* %s */\n", N, comment_text(k->text).c_str());
      pr_stderr("Warning: %s_t defined as Tprose\n", N);
      return;
    case rule_kind::Opt:
      fprintf(f, "Tunion %s_t {\n", N);
      cvt_alt(f, k->body);
      // The absent case is a branch of its own. Its label is fresh because the Tvoid macro
      // declares a field of that name.
      fprintf(f, "  Tvoid(%s);\n};\n", fresh_name());
      return;
    case rule_kind::Seq:
      fprintf(f, "Tstruct %s_t {\n", N);
      // Field names have to differ only within one structure, so each structure starts with an
      // empty set.
      tarn_state.fields.clear();
      cvt_seq(f, r);
      fputs("};\n", f);
      return;
    case rule_kind::Alt:
      if (tarn_is_cs(r)) {
        cvt_cs(f, N, r);
        return;
      }
      fprintf(f, "Tunion %s_t {\n", N);
      cvt_alt(f, r);
      fputs("};\n", f);
      return;
    case rule_kind::Rcount:
      pr_stderr("Internal error: Rcount in cvt_alt\n");
      fprintf(f, "Tarray %s_t {\n", N);
      cvt_alt(f, k->body);
      fputs("};\n", f);
      fprintf(f, "NEED TO ADD COUNT %s\n", k->count);
      return;
    case rule_kind::Star: {
      // Repeated characters become one string type rather than an array: one or more of a set
      // symbol DIGIT gives Tstring_ME(:"/[[:DIGIT:]]+/":).
      if (tarn_is_cs(k->body)) {
        fputs("Ttypedef Tstring_ME(:\"/[", f);
        re_cs(f, k->body);
        fprintf(f, "]%s/\":) %s_t;\n", re_bounds(k->min, k->max), N);
        return;
      }
      // Called before the Tarray line, because it may write a complete definition of the body. For
      // 2 to 5 of a symbol foo nothing extra is written, and the element line reads "foo_t[2:5] :
      // Tlongest;".
      const char *F = cvt_and_name(f, k->body);
      tarn_bounds_t b = tarn_bounds(k->min, k->max);
      fprintf(f, "Tarray %s_t {\n  %s_t%s%s;\n};\n", N, F, b.text, b.longest ? " : Tlongest" : "");
      return;
    }
    case rule_kind::Hash: {
      const char *F = cvt_and_name(f, k->body);
      tarn_bounds_t b = tarn_bounds(k->min, k->max);
      // The separator expression accepts a run of commas, so empty list elements between two items
      // are skipped over. Tsep already opens the constraint, hence Tlongest is joined with "&&"
      // here.
      fprintf(f, "Tarray %s_t {\n  %s_t%s : Tsep(Tre \"/,+/\")%s;\n};\n", N, F, b.text,
              b.longest ? " && Tlongest" : "");
      return;
    }
    case rule_kind::Minus:
      // A difference of non-sets has no TARN form; like prose, the type exists
      // and says what it stands for.
      pr_stderr("Internal error: Minus in cvt_rule\n");
      fprintf(f, "Ttypedef Tprose %s_t; /* %s */\n", N, comment_text(rule2string(r)).c_str());
      return;
  }
}

void cvt_definition(FILE *f, definition_t d) { cvt_rule(f, new_definition(d->name), d->rule); }

// ---------------------------------------------------------------------------
// The whole description.

// Every definition before the last one flagged for regular expressions gets the
// flag, as a new definition record.
static grammar_t spread_re(grammar_t g) {
  std::vector<definition_t> defs;
  for (definition_t d : each(g)) defs.push_back(d);
  // The size stands for "none flagged"; the test below checks for it, since i < last alone would
  // then flag every definition.
  std::size_t last = defs.size();
  for (std::size_t i = defs.size(); i-- > 0;)
    if (do_re(defs[i])) {
      last = i;
      break;
    }
  list_builder<definition_t> res;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    definition_t d = defs[i];
    if (i < last && last < defs.size() && !do_re(d)) {
      // The attributes are copied, so the record in the incoming list keeps its flag. Flags 0 0 1
      // 0 come out as 1 1 1 0.
      attrs_t a = d->attrs;
      a.re = 1;
      d = make_definition(d->name, d->rule, a);
    }
    res.push_back(d);
  }
  return res.list();
}

void tarn_definitions(FILE *f, grammar_t g) {
  prose_elim(g);
  minus_elim(g);
  // The flags are spread before normalization because nmlz_definitions decides by them which rules
  // to leave whole.
  g = spread_re(g);
  g = nmlz_definitions(sort_definitions(ws_definitions(g)));
  // The counter behind fresh_name is not reset here, so names drawn while writing continue after
  // those made by normalization.
  tarn_state.defined.clear();
  tarn_state.tags.clear();
  tarn_state.re_rules.clear();
  tarn_state.identifiers.clear();
  // Runs on the normalized grammar, so that the auxiliary names are reserved as well.
  separate_identifiers(g);
  // All flagged rules are entered before any is written, because macro_is_unit looks up the rule
  // behind a symbol to decide on grouping, wherever that definition stands. For a repeated name
  // the first rule stays.
  for (definition_t d : each(g))
    if (do_re(d)) tarn_state.re_rules.emplace(d->name, d->rule);
  // Every union written for an option uses this macro, so it comes ahead of all definitions.
  fputs("#define Tvoid(label) Tcompute Tomit Tuint32 label = 0\n\n", f);
  for (definition_t d : each(g)) {
    if (do_re(d))
      re_definition(f, d);
    else
      cvt_definition(f, d);
  }
}

void tarn_definitions(grammar_t g) { tarn_definitions(stdout, g); }
