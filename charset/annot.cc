// The charset annotation of rules, set-to-rule conversion and minus elimination.
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "charset/cs.h"
#include "grammar/util.h"

// The rule of the first definition of each name.
using first_rules_t = std::unordered_map<std::string_view, rule_t>;

namespace {

first_rules_t first_rules(grammar_t g) {
  first_rules_t res;
  for (definition_t d : each(g)) res.emplace(d->name, d->rule);
  return res;
}

bool has_set(rule_t r) { return r->charset && r->charset != not_cs; }

}  // namespace

// note [set walk]
// Annotation and evaluation judge a rule by the same table; they differ in what
// they do with the result. Annotation (quiet == nullptr) stores a box in every
// rule it passes, shares the boxes of definitions with the symbols that refer to
// them, and warns; definitions come in dependency order, so a definition still
// unannotated when a symbol refers to it is one under way: a recursive reference.
// Evaluation (quiet != nullptr) stores nothing and writes nothing: it resolves a
// symbol by evaluating its definition once (memo) and counts a symbol met again
// while its own evaluation is under way (busy) as not a set, as annotation does.
struct cs_walk {
  // Stores box (a set, or not_cs) as r's annotation when annotating; returns the
  // set, or nullptr for not_cs.
  static cs_t *result(cs_evaluator_t *quiet, rule_t r, cs_t *box) {
    if (!quiet) r->charset = box;
    return box == not_cs ? nullptr : box;
  }

  static cs_t *symb(const first_rules_t &defs, cs_evaluator_t *quiet, rule_t r) {
    const char *name = r->k->name;
    auto it = defs.find(name);
    if (it == defs.end()) return result(quiet, r, not_cs);
    rule_t def = it->second;
    if (quiet) {
      auto known = quiet->memo_.find(name);
      if (known != quiet->memo_.end()) return known->second;
      if (!quiet->busy_.insert(name).second) return nullptr;
      cs_t *res = walk(defs, quiet, def);
      quiet->busy_.erase(name);
      quiet->memo_.emplace(name, res);
      return res;
    }
    if (!def->charset) {
      warn("Recursion on symbol %s\n", name);
      def->charset = not_cs;
    }
    return result(quiet, r, def->charset);
  }

  static cs_t *lit(cs_evaluator_t *quiet, rule_t r) {
    const char *text = r->k->text;
    if (!text[0] || text[1]) return result(quiet, r, not_cs);
    unsigned char c = static_cast<unsigned char>(text[0]);
    cs_t *res = cs_singleton(c);
    // A one-letter literal matches its letter in either case.
    if (isalpha(c)) {
      cs_insert(res, static_cast<unsigned>(tolower(c)));
      cs_insert(res, static_cast<unsigned>(toupper(c)));
    }
    return result(quiet, r, res);
  }

  static cs_t *charrange(cs_evaluator_t *quiet, rule_t r) {
    number_t lo = r->k->lo, hi = r->k->hi;
    if (hi > 255) hi = 255;
    if (lo > hi) return result(quiet, r, cs_empty());
    return result(quiet, r, cs_range(static_cast<unsigned>(lo), static_cast<unsigned>(hi) + 1));
  }

  // The parts of a rule that is not a set are only looked at to annotate them.
  static cs_t *not_a_set(const first_rules_t &defs, cs_evaluator_t *quiet, rule_t r,
                         std::initializer_list<rule_t> parts) {
    if (quiet) return nullptr;
    for (rule_t p : parts) walk(defs, quiet, p);
    return result(quiet, r, not_cs);
  }

  static cs_t *walk(const first_rules_t &defs, cs_evaluator_t *quiet, rule_t r) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Symb:
        return symb(defs, quiet, r);
      case rule_kind::Lit:
        return lit(quiet, r);
      case rule_kind::CharRange:
        return charrange(quiet, r);
      case rule_kind::Prose:
        return result(quiet, r, not_cs);
      case rule_kind::Opt:
      case rule_kind::Rcount:
        return not_a_set(defs, quiet, r, {k->body});
      case rule_kind::Seq:
        return not_a_set(defs, quiet, r, {k->left, k->right});
      case rule_kind::Star:
      case rule_kind::Hash: {
        // Exactly one repetition is the body itself.
        if (k->min != 1 || k->max.infinity || k->max.n != 1) return not_a_set(defs, quiet, r, {k->body});
        cs_t *body = walk(defs, quiet, k->body);
        return quiet ? body : result(quiet, r, k->body->charset);
      }
      case rule_kind::Alt: {
        cs_t *left = walk(defs, quiet, k->left);
        cs_t *right = walk(defs, quiet, k->right);
        if (!left || !right) return result(quiet, r, not_cs);
        cs_t *res = cs_dup(left);
        cs_union(res, right);
        return result(quiet, r, res);
      }
      case rule_kind::Minus: {
        cs_t *left = walk(defs, quiet, k->left);
        cs_t *right = walk(defs, quiet, k->right);
        if (!left || !right) {
          if (!quiet) warn("Minus is applied to non-character sets\n");
          return result(quiet, r, not_cs);
        }
        cs_t *res = cs_dup(left);
        cs_difference(res, right);
        return result(quiet, r, res);
      }
    }
    fail("unknown rule kind");
  }
};

cs_evaluator_t::cs_evaluator_t(grammar_t g) : defs_(first_rules(g)) {}

const cs_t *cs_evaluator_t::rule_set(rule_t r) { return cs_walk::walk(defs_, this, r); }

namespace {

// Makes r, in place, the rule of its set; r keeps action, predicate and binding.
// Only a set difference that leaves nothing is an internal error: a rule that
// is empty by itself (codes above the byte alphabet, reversed bounds) already
// matches nothing, as the range that replaces it does.
void replace_by_set(rule_t r) {
  bool empty_by_itself = r->kind() != rule_kind::Minus && is_cs_empty(r->charset);
  rule_t res = empty_by_itself ? cs_CHARRANGE(1, 0) : cs2rule(r->charset);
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
    cs_walk::walk(defs, nullptr, d->rule);
    done.insert(d);
  }
  // The topological order keeps one definition per name; the others are
  // annotated too, so that minus elimination reaches them.
  for (definition_t d : each(g))
    if (done.insert(d).second) cs_walk::walk(defs, nullptr, d->rule);
}

cs_t *cs_annot_rule(grammar_t g, rule_t r) { return cs_walk::walk(first_rules(g), nullptr, r); }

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
  if (r->kind() == rule_kind::Minus && has_set(r)) {
    replace_by_set(r);
    return;
  }
  // A difference of non-sets stays (see charset/cs.h), but the differences of
  // sets among its operands do not.
  for (rule_t c : children(r)) minus_elim_rule(c);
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
