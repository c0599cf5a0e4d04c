// The TARN description: its driver, and the types written for each rule kind of
// a normalized definition.
#include "outputs/tarn.h"

#include <cinttypes>
#include <string>
#include <unordered_set>
#include <vector>

#include "charset/cs.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "outputs/normalize.h"
#include "outputs/regex.h"
#include "outputs/tarnbase.h"
#include "outputs/whitespace.h"
#include "rfc/prose.h"

// ---------------------------------------------------------------------------
// Small texts.

const char *cvt_lit(const char *l) { return str_printf("\"%s\"", string_escape(l)); }

// The bounds of an array and whether its length can vary. Minimum 0 without a maximum gives "[]",
// 2 without a maximum "[2:]", 3 to 3 "[3]", and 1 to 4 "[1:4]". Only the fixed count has longest
// false, since there is no choice of length to make.
tarn_bounds_t tarn_bounds(number_t min, repeat_t max) {
  if (max.infinity) return {min == 0 ? "[]" : str_printf("[%" PRIu64 ":]", min), true};
  if (max.n == min) return {str_printf("[%" PRIu64 "]", min), false};
  return {str_printf("[%" PRIu64 ":%" PRIu64 "]", min, max.n), true};
}

// ---------------------------------------------------------------------------
// Definitions, fields and branches.

const char *cvt_and_name(FILE *f, rule_t r) {
  // A symbol already has a type and writes nothing. Any other rule gets its complete definition
  // written to f at once, so a caller that opens an array calls this first.
  if (r->kind() == rule_kind::Symb) return make_c_identifier(r->k->name);
  const char *F = fresh_name();
  cvt_definition(f, make_definition(F, r));
  return F;
}

// The names of the members of a structure (fields) or of the union labels (tags).
using member_names_t = std::unordered_set<std::string_view>;

// name, or a fresh name when name is taken in used; the result is then taken.
static const char *unused_name(member_names_t &used, const char *name) {
  if (used.count(name)) name = fresh_name();
  // The set holds a view of the characters, not a copy, so name must stay alive as long as its
  // entry does.
  used.insert(name);
  return name;
}

// Members whose names are kept in names: one of type I_t, named I unless that is
// taken; one of prose type, commented with text; and one for a rule that
// normalization should have named, written under a fresh type of its own.
static void typed_member(FILE *f, member_names_t &names, const char *I) {
  // Only the member name changes on a clash, never the type: a second x in a sequence is still of
  // type x_t but has a fresh name.
  fprintf(f, "  %s_t %s;\n", I, unused_name(names, I));
}
static void prose_member(FILE *f, member_names_t &names, const char *text) {
  // The text comes from the grammar and could contain the end of a comment, which comment_text
  // breaks up with a space.
  fprintf(f, "  Tprose %s; /* %s */\n", unused_name(names, "prose"), comment_text(text));
}
static void named_member(FILE *f, member_names_t &names, rule_t r) {
  typed_member(f, names, cvt_and_name(f, r));
}

// Writes the members of a structure whose opening line the caller has written. Nested sequences
// are walked left to right into the same structure, and tarn_state.fields carries the names taken
// so far from one call to the next.
void cvt_seq(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      typed_member(f, tarn_state.fields, make_c_identifier(k->name));
      return;
    case rule_kind::Lit:
      fprintf(f, "  %s;\n", cvt_lit(k->text));
      return;
    case rule_kind::CharRange:
      if (k->lo == k->hi) {
        // The value is written as a hexadecimal escape, so 0x41 to 0x41 gives "\x41".
        fprintf(f, "  \"\\x%" PRIx64 "\";\n", k->lo);
        return;
      }
      // A wider range has no literal form and goes to the fallback below the switch; nmlz_seq
      // replaces such a range by a symbol, so it is not expected here.
      break;
    case rule_kind::Prose:
      // Several prose fields in one structure get distinct names.
      prose_member(f, tarn_state.fields, k->text);
      pr_stderr("Warning: Tprose prose\n");
      return;
    case rule_kind::Seq:
      cvt_seq(f, k->left);
      cvt_seq(f, k->right);
      return;
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in cvt_seq\n");
      prose_member(f, tarn_state.fields, rule2string(r));
      return;
    case rule_kind::Opt:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      break;
  }
  pr_stderr("Internal error: bad case on cvt_seq\n");
  named_member(f, tarn_state.fields, r);
}

void cvt_alt(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      typed_member(f, tarn_state.tags, make_c_identifier(k->name));
      return;
    case rule_kind::Lit:
      // A literal that is a C identifier and not yet a tag serves as its own label. Otherwise, as
      // with "a-b" or a repeated literal, the label is made separately and Tfrom keeps the text to
      // match.
      if (is_c_identifier(k->text) && !tarn_state.tags.count(k->text)) {
        fprintf(f, "  \"%s\";\n", k->text);
        tarn_state.tags.insert(k->text);
      } else {
        const char *label = unused_name(tarn_state.tags, make_c_identifier(k->text));
        fprintf(f, "  %s Tfrom(%s);\n", label, cvt_lit(k->text));
      }
      return;
    case rule_kind::Prose:
      fprintf(f, "  Tprose prose; /* %s */\n", comment_text(k->text));
      pr_stderr("Warning: Tprose prose\n");
      return;
    case rule_kind::Alt:
      cvt_alt(f, k->left);
      cvt_alt(f, k->right);
      return;
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in cvt_alt\n");
      prose_member(f, tarn_state.tags, rule2string(r));
      return;
    case rule_kind::CharRange:
    case rule_kind::Opt:
    case rule_kind::Seq:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      break;
  }
  pr_stderr("Internal error: bad case on cvt_alt\n");
  named_member(f, tarn_state.tags, r);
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
      cvt_range(f, N, r);
      return;
    case rule_kind::Prose:
      fprintf(f, "Ttypedef Tprose %s_t; /* %s */\n", N, comment_text(k->text));
      pr_stderr("Warning: %s_t defined as Tprose\n", N);
      return;
    case rule_kind::Opt:
      fprintf(f, "Tunion %s_t {\n", N);
      cvt_alt(f, k->body);
      // This branch stands for the absent option. Tvoid is the macro that tarn_definitions writes
      // at the top; it needs a label, and a fresh one avoids clashing with the tags.
      fprintf(f, "  Tvoid(%s);\n};\n", fresh_name());
      return;
    case rule_kind::Seq:
      fprintf(f, "Tstruct %s_t {\n", N);
      // Field names need to differ only within one structure, so each one starts with an empty
      // set.
      tarn_state.fields.clear();
      cvt_seq(f, r);
      fputs("};\n", f);
      return;
    case rule_kind::Alt:
      // Sets are tested first, since a set is written as a whole by cvt_cs and not as a union with
      // a branch for each byte.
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
      // A repeated set becomes one string type, matched by a bracketed class with the bounds after
      // it, instead of an array with an element for each byte.
      if (tarn_is_cs(k->body)) {
        fputs("Ttypedef Tstring_ME(:\"/[", f);
        re_cs(f, k->body);
        fprintf(f, "]%s/\":) %s_t;\n", re_bounds(k->min, k->max), N);
        return;
      }
      // This may write a definition of its own to f, so it must come before the opening line of
      // the array; the other order would put one type inside the other.
      const char *F = cvt_and_name(f, k->body);
      tarn_bounds_t b = tarn_bounds(k->min, k->max);
      // With body x, a minimum of 1 and no maximum, the member is "x_t[1:] : Tlongest;". With
      // exactly 3 it is "x_t[3];".
      fprintf(f, "Tarray %s_t {\n  %s_t%s%s;\n};\n", N, F, b.text, b.longest ? " : Tlongest" : "");
      return;
    }
    case rule_kind::Hash: {
      const char *F = cvt_and_name(f, k->body);
      tarn_bounds_t b = tarn_bounds(k->min, k->max);
      // The separator expression takes a run of commas as one separator. Tsep already opens the
      // constraint after the colon, so Tlongest is joined to it by "&&".
      fprintf(f, "Tarray %s_t {\n  %s_t%s : Tsep(Tre \"/,+/\")%s;\n};\n", N, F, b.text,
              b.longest ? " && Tlongest" : "");
      return;
    }
    case rule_kind::Minus:
      // A difference of non-sets has no TARN form; like prose, the type exists
      // and says what it stands for.
      pr_stderr("Internal error: Minus in cvt_rule\n");
      fprintf(f, "Ttypedef Tprose %s_t; /* %s */\n", N, comment_text(rule2string(r)));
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
  // The size serves as the value for no flagged definition; the backward scan replaces it with the
  // index of the last flagged one.
  std::size_t last = defs.size();
  for (std::size_t i = defs.size(); i-- > 0;)
    if (do_re(defs[i])) {
      last = i;
      break;
    }
  list_builder<definition_t> res;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    definition_t d = defs[i];
    // With flags 0, 0, 1, 0, last is 2: definitions 0 and 1 gain the flag and 3 stays as it is.
    // Without the test of last against the size, a grammar with no flag would have every
    // definition flagged.
    if (i < last && last < defs.size() && !do_re(d)) {
      // A flagged rule names the RE_ macro of each symbol it uses, and the flag gives earlier
      // definitions that macro. The attributes are copied, so the input record keeps its own flag.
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
  // The flag spreads by the order of the grammar as given, so this comes before sorting.
  // Normalization comes after sorting, so that each auxiliary definition stays ahead of the one
  // that uses it.
  g = spread_re(g);
  g = nmlz_definitions(sort_definitions(ws_definitions(g)));
  tarn_state.defined.clear();
  // Tags are cleared once for the description, not for each union as fields are for each
  // structure, so a label used in one union is taken in later ones too.
  tarn_state.tags.clear();
  tarn_state.re_rules.clear();
  separate_identifiers(g);
  // The table is filled completely before anything is written. macro_is_unit counts a missing name
  // as one unit, so a macro for "ab" not yet entered would be quantified without a group, and the
  // quantifier would bind to b alone.
  for (definition_t d : each(g))
    if (do_re(d)) tarn_state.re_rules.emplace(d->name, d->rule);
  fputs("#define Tvoid(label) Tcompute Tomit Tuint32 label = 0\n\n", f);
  for (definition_t d : each(g)) {
    if (do_re(d))
      re_definition(f, d);
    else
      cvt_definition(f, d);
  }
}

void tarn_definitions(grammar_t g) { tarn_definitions(stdout, g); }
