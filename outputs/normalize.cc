// Normalization for the TARN description: every subexpression too complex for
// its place moves into an auxiliary definition with a fresh name.
#include "outputs/normalize.h"

#include "grammar/util.h"
#include "outputs/tarnbase.h"

// A reference to a new auxiliary definition of r. The name is drawn before r is
// normalized, so it is smaller than the names made inside r, whose definitions
// stand before it.
static rule_t named(rule_t r) {
  // Drawing the name, storing the definition and returning a reference replace r in its parent: in
  // the alternation a | b c, the branch b c becomes a symbol n, and n is defined as b c.
  const char *n = fresh_name();
  add_nml_definition(n, r);
  return SYMB(n);
}

void add_nml_definition(const char *name, rule_t r) {
  // Normalizing r may itself push auxiliary definitions onto nml_definitions, so it finishes
  // before the list head is read. Taking the head first would lose those definitions.
  rule_t n = nmlz_rule(r);
  tarn_state.nml_definitions = cons(make_definition(name, n), tarn_state.nml_definitions);
}

void nmlz_definition(definition_t d) { add_nml_definition(d->name, d->rule); }

grammar_t nmlz_definitions(grammar_t g) {
  // Definitions are pushed at the front, so the list grows backwards until the final reversal. It
  // starts empty so that nothing from an earlier run gets in.
  tarn_state.nml_definitions = nullptr;
  for (definition_t d : each(g)) {
    if (do_re(d))
      tarn_state.nml_definitions = cons(d, tarn_state.nml_definitions);
    else
      nmlz_definition(d);
  }
  // The reversal reuses the cells of the list, so the shared pointer is cleared afterwards and no
  // longer reaches into the returned grammar.
  grammar_t res = reverse_in_place(tarn_state.nml_definitions);
  tarn_state.nml_definitions = nullptr;
  return res;
}

rule_t nmlz_rule(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
      return r;
    case rule_kind::Opt:
      // cvt_rule writes an option as a union, so the body is treated as an alternative: an
      // alternation inside it stays in place and its branches join that union.
      return OPT(nmlz_alt(k->body));
    case rule_kind::Seq:
      return nmlz_seq(r);
    case rule_kind::Alt:
      // A set stays whole because cvt_rule writes it as one class. nmlz_alt would turn a range
      // among its branches into a symbol.
      return tarn_is_cs(r) ? r : nmlz_alt(r);
    case rule_kind::Rcount:
      return RCOUNT(k->count, nmlz_alt(k->body));
    case rule_kind::Star:
      if (k->body->kind() == rule_kind::Symb || tarn_is_cs(k->body)) return r;
      // The body keeps its place without a name here; cvt_and_name gives it one when the array is
      // written.
      return STAR(k->min, k->max, nmlz_rule(k->body));
    case rule_kind::Hash:
      if (k->body->kind() == rule_kind::Symb) return r;
      return HASH(k->min, k->max, nmlz_rule(k->body));
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in nmlz_rule\n");
      return r;
  }
  fail("unknown rule kind");
}

rule_t nmlz_seq(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::Prose:
      return r;
    case rule_kind::CharRange:
      // A range of one value can be written as a literal field, while a wider one needs a type and
      // so a name.
      return k->lo == k->hi ? r : named(r);
    case rule_kind::Seq: {
      rule_t a = nmlz_seq(k->left);
      rule_t b = nmlz_seq(k->right);
      return SEQ({a, b});
    }
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in nmlz_seq\n");
      return r;
    case rule_kind::Opt:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return named(r);
  }
  fail("unknown rule kind");
}

rule_t nmlz_alt(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
      return r;
    case rule_kind::Alt: {
      rule_t a = nmlz_alt(k->left);
      rule_t b = nmlz_alt(k->right);
      return ALT({a, b});
    }
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in nmlz_alt\n");
      return r;
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Seq:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return named(r);
  }
  fail("unknown rule kind");
}
