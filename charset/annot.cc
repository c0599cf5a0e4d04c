// The charset annotation of rules, set-to-rule conversion and minus elimination.
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "charset/cs.h"
#include "grammar/util.h"

namespace {

// The rule of the first definition of each name.
using first_rules_t = std::unordered_map<std::string_view, rule_t>;

first_rules_t first_rules(grammar_t g) {
  first_rules_t res;
  for (definition_t d : each(g)) res.emplace(d->name, d->rule);
  return res;
}

bool has_set(rule_t r) { return r->charset && r->charset != not_cs; }

cs_t *annot(const first_rules_t &defs, rule_t r);

// Stores box (a set, or not_cs) as r's annotation; returns r's set or nullptr.
cs_t *set_annotation(rule_t r, cs_t *box) {
  r->charset = box;
  return box == not_cs ? nullptr : box;
}

cs_t *annot_symb(const first_rules_t &defs, rule_t r) {
  auto it = defs.find(r->k->name);
  if (it == defs.end()) return set_annotation(r, not_cs);
  rule_t def = it->second;
  // Definitions are annotated after those they refer to, so a rule still
  // unannotated here is one whose annotation is under way: a recursive reference.
  if (!def->charset) {
    warn("Recursion on symbol %s\n", r->k->name);
    def->charset = not_cs;
  }
  return set_annotation(r, def->charset);
}

cs_t *annot_lit(rule_t r) {
  const char *text = r->k->text;
  if (!text[0] || text[1]) return set_annotation(r, not_cs);
  unsigned char c = static_cast<unsigned char>(text[0]);
  cs_t *res = cs_singleton(c);
  // A one-letter literal matches its letter in either case.
  if (isalpha(c)) {
    cs_insert(res, static_cast<unsigned>(tolower(c)));
    cs_insert(res, static_cast<unsigned>(toupper(c)));
  }
  return set_annotation(r, res);
}

cs_t *annot_charrange(rule_t r) {
  unsigned lo = r->k->lo, hi = r->k->hi;
  if (hi > 255) hi = 255;
  if (lo > hi) return set_annotation(r, cs_empty());
  return set_annotation(r, cs_range(lo, hi + 1));
}

cs_t *annot(const first_rules_t &defs, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      return annot_symb(defs, r);
    case rule_kind::Lit:
      return annot_lit(r);
    case rule_kind::CharRange:
      return annot_charrange(r);
    case rule_kind::Prose:
      return set_annotation(r, not_cs);
    case rule_kind::Opt:
    case rule_kind::Rcount:
      annot(defs, k->body);
      return set_annotation(r, not_cs);
    case rule_kind::Star:
    case rule_kind::Hash: {
      annot(defs, k->body);
      // Exactly one repetition is the body itself.
      if (k->min == 1 && !k->max.infinity && k->max.n == 1)
        return set_annotation(r, k->body->charset);
      return set_annotation(r, not_cs);
    }
    case rule_kind::Seq:
      annot(defs, k->left);
      annot(defs, k->right);
      return set_annotation(r, not_cs);
    case rule_kind::Alt: {
      cs_t *left = annot(defs, k->left);
      cs_t *right = annot(defs, k->right);
      if (!left || !right) return set_annotation(r, not_cs);
      cs_t *res = cs_dup(left);
      cs_union(res, right);
      return set_annotation(r, res);
    }
    case rule_kind::Minus: {
      cs_t *left = annot(defs, k->left);
      cs_t *right = annot(defs, k->right);
      if (!left || !right) {
        warn("Minus is applied to non-character sets\n");
        return set_annotation(r, not_cs);
      }
      cs_t *res = cs_dup(left);
      cs_difference(res, right);
      return set_annotation(r, res);
    }
  }
  fail("unknown rule kind");
}

// Makes r, in place, the rule of its set; r keeps action, predicate and binding.
void replace_by_set(rule_t r) {
  rule_t res = cs2rule(r->charset);
  r->k = res->k;
  r->charset = res->charset;
}

}  // namespace

rule_t cs_CHARRANGE(unsigned lo, unsigned hi) {
  rule_t res = CHARRANGE(lo, hi);
  res->charset = hi < lo ? cs_empty() : cs_range(lo, hi + 1);
  return res;
}

rule_t cs2rule(const cs_t *s) {
  std::vector<cs_run_t> runs = cs2ranges(s);
  if (runs.empty()) {
    internal_err("cs2rule called on empty character set\n");
    // An empty set matches no string; the empty literal would match the empty
    // string, so the result is a range that matches nothing.
    return cs_CHARRANGE(1, 0);
  }
  rule_t res = cs_CHARRANGE(runs.back().lo, runs.back().hi - 1);
  for (std::size_t i = runs.size() - 1; i-- > 0;) {
    rule_t range = cs_CHARRANGE(runs[i].lo, runs[i].hi - 1);
    cs_t *set = cs_dup(range->charset);
    cs_union(set, res->charset);
    res = ALT({range, res});
    res->charset = set;
  }
  return res;
}

void cs_annot(grammar_t g) {
  first_rules_t defs = first_rules(g);
  std::unordered_set<definition_t> done;
  for (definition_t d : each(sort_definitions(g))) {
    annot(defs, d->rule);
    done.insert(d);
  }
  // The topological order keeps one definition per name; the others are
  // annotated too, so that minus elimination reaches them.
  for (definition_t d : each(g))
    if (done.insert(d).second) annot(defs, d->rule);
}

cs_t *cs_annot_rule(grammar_t g, rule_t r) { return annot(first_rules(g), r); }

int is_cs(rule_t r) {
  if (!r->charset) {
    internal_err("is_cs called before cs_annot\n");
    return 0;
  }
  return r->charset != not_cs;
}

cs_t *rule2cs(rule_t r) {
  if (!r->charset) {
    internal_err("rule2cs called before cs_annot\n");
    return cs_empty();
  }
  if (r->charset == not_cs) return cs_empty();
  return r->charset;
}

void minus_elim_rule(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
      return;
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      minus_elim_rule(k->body);
      return;
    case rule_kind::Seq:
    case rule_kind::Alt:
      minus_elim_rule(k->left);
      minus_elim_rule(k->right);
      return;
    case rule_kind::Minus:
      // A difference of non-sets stays as it is (see charset/cs.h).
      if (has_set(r)) replace_by_set(r);
      return;
  }
  fail("unknown rule kind");
}

void minus_elim(grammar_t g) {
  cs_annot(g);
  for (definition_t d : each(g)) {
    if (has_set(d->rule))
      replace_by_set(d->rule);
    else
      minus_elim_rule(d->rule);
  }
}
