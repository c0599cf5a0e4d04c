// Whitespace insertion and list spelling for the TARN description.
#include "grammar/util.h"
#include "outputs/tarn.h"

rule_t ws_symb() {
  // The cached rule lives in tarn_state, so assigning a fresh state drops it and the next call
  // builds a new one.
  if (!tarn_state.ws) tarn_state.ws = SYMB("ws");
  return tarn_state.ws;
}

rule_t commas_symb() {
  if (!tarn_state.commas) tarn_state.commas = SYMB("commas");
  return tarn_state.commas;
}

// Puts the first x outside the repetition so that sep stands only between elements: bounds 2 to 5
// give x, then 1 to 4 times sep x; bounds 0 to 3 give an option of x, then 0 to 2 times sep x.
rule_t spell_out(rule_t x, rule_t sep, number_t min, repeat_t max) {
  auto rest = [&](number_t lo, repeat_t hi) { return STAR(lo, hi, SEQ({sep, x})); };
  if (!max.infinity && max.n == 1) return min == 0 ? OPT(x) : x;
  repeat_t more = minus_one(max);
  // Returning here for a zero min keeps min - 1 below from wrapping around.
  if (min == 0) return OPT(SEQ({x, rest(0, more)}));
  return SEQ({x, rest(min - 1, more)});
}

rule_t ws_rule(rule_t r) {
  if (tarn_is_cs(r)) return r;
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
      return r;
    case rule_kind::Opt:
      return OPT(ws_rule(k->body));
    case rule_kind::Seq: {
      rule_t a = ws_rule(k->left);
      rule_t b = ws_rule(k->right);
      // Both sides are already spaced, so Seq(Seq(a, b), c) becomes a ws b ws c.
      return SEQ({a, ws_symb(), b});
    }
    case rule_kind::Alt: {
      rule_t a = ws_rule(k->left);
      rule_t b = ws_rule(k->right);
      return ALT({a, b});
    }
    case rule_kind::Rcount:
      return RCOUNT(k->count, ws_rule(k->body));
    case rule_kind::Star:
      // spell_out takes one from max, so a zero maximum must not reach it.
      if (repeat_zero(k->max)) return r;
      return spell_out(ws_rule(k->body), ws_symb(), k->min, k->max);
    case rule_kind::Hash:
      if (repeat_zero(k->max)) return r;
      return spell_out(ws_rule(k->body), commas_symb(), k->min, k->max);
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in ws_rule\n");
      return r;
  }
  fail("unknown rule kind");
}

rule_t hashelim_rule(rule_t r) {
  if (tarn_is_cs(r)) return r;
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Minus:
      return r;
    case rule_kind::Opt:
      return OPT(hashelim_rule(k->body));
    case rule_kind::Seq: {
      rule_t a = hashelim_rule(k->left);
      rule_t b = hashelim_rule(k->right);
      return SEQ({a, b});
    }
    case rule_kind::Alt: {
      rule_t a = hashelim_rule(k->left);
      rule_t b = hashelim_rule(k->right);
      return ALT({a, b});
    }
    case rule_kind::Rcount:
      return RCOUNT(k->count, hashelim_rule(k->body));
    case rule_kind::Star:
      // Unlike ws_rule, this keeps the repetition, since no separator goes between its
      // occurrences.
      return STAR(k->min, k->max, hashelim_rule(k->body));
    case rule_kind::Hash:
      // A list of at most zero elements matches only the empty text.
      if (repeat_zero(k->max)) return LIT("");
      return spell_out(hashelim_rule(k->body), commas_symb(), k->min, k->max);
  }
  fail("unknown rule kind");
}

definition_t ws_definition(definition_t d) {
  // Tested first because ws_rule spells out lists too; a definition with both flags keeps its
  // regular-expression flag in the copied attributes.
  if (do_ws(d)) {
    attrs_t a = d->attrs;
    a.ws = 0;
    return make_definition(d->name, ws_rule(d->rule), a);
  }
  if (do_re(d)) return make_definition(d->name, hashelim_rule(d->rule), d->attrs);
  return d;
}

grammar_t ws_definitions(grammar_t g) {
  list_builder<definition_t> res;
  for (definition_t d : each(g)) res.push_back(ws_definition(d));
  return res.list();
}
