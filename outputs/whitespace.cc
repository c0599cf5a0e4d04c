// Whitespace insertion and list spelling for the TARN description.
#include "outputs/whitespace.h"

#include "grammar/util.h"
#include "outputs/tarnbase.h"

// The one walk behind ws_rule (spaced) and hashelim_rule (not spaced). Both spell
// out lists with commas; only the spaced walk puts ws into sequences, spells out
// repetitions with ws, keeps a list of at most 0 elements as it is (the unspaced
// one writes the empty literal) and reports a set difference.
static rule_t rewrite(rule_t r, bool spaced) {
  if (tarn_is_cs(r)) return r;
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
      return r;
    case rule_kind::Opt:
      return OPT(rewrite(k->body, spaced));
    case rule_kind::Seq: {
      rule_t a = rewrite(k->left, spaced);
      rule_t b = rewrite(k->right, spaced);
      return spaced ? SEQ({a, ws_symb(), b}) : SEQ({a, b});
    }
    case rule_kind::Alt: {
      rule_t a = rewrite(k->left, spaced);
      rule_t b = rewrite(k->right, spaced);
      return ALT({a, b});
    }
    case rule_kind::Rcount:
      return RCOUNT(k->count, rewrite(k->body, spaced));
    case rule_kind::Star:
      if (!spaced) return STAR(k->min, k->max, rewrite(k->body, false));
      if (repeat_zero(k->max)) return r;
      return spell_out(rewrite(k->body, true), ws_symb(), k->min, k->max);
    case rule_kind::Hash:
      if (repeat_zero(k->max)) return spaced ? r : LIT("");
      return spell_out(rewrite(k->body, spaced), commas_symb(), k->min, k->max);
    case rule_kind::Minus:
      if (spaced) pr_stderr("Internal error: Minus in ws_rule\n");
      return r;
  }
  fail("unknown rule kind");
}

rule_t ws_rule(rule_t r) { return rewrite(r, true); }

rule_t hashelim_rule(rule_t r) { return rewrite(r, false); }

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
