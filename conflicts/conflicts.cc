// The LL(1) conflict report: every choice point whose ways forward, each followed
// by its right context, can begin with the same byte, with the lookahead
// automaton that decides it and a summary of how the automata fared.
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "analysis/analyze.h"
#include "automata/fa.h"
#include "conflicts/conflicts.h"
#include "grammar/pr.h"
#include "grammar/util.h"

namespace {

class conflict_check_t {
 public:
  // g is the grammar followed by its follow grammar, whose pseudo-symbols
  // FOLLOW_N are the right contexts.
  explicit conflict_check_t(grammar_t g) : checking_conflicts_grammar_(g) {}

  // FIRST of r in the checked grammar, a new set.
  cs_t *first_of(rule_t r) const {
    cs_t *res = cs_empty();
    first(checking_conflicts_grammar_, res, r);
    return res;
  }

  // FIRST of Seq(x, rc), a new set.
  cs_t *first_of(rule_t x, rule_t rc) {
    cs_t *res = first_of(x);
    if (empty_rule(checking_conflicts_grammar_, x)) cs_union(res, context_first(rc));
    return res;
  }

  // Checks r and everything inside it, given that rc follows r in definition.
  void conflicts0(const char *definition, rule_t r, rule_t rc) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Opt: {
        cs_t *c = first_of(k->body, rc);
        cs_intersect(c, context_first(rc));
        if (!is_cs_empty(c)) {
          heading(c, "Opt", r, rc);
          eprintf("Alternative 1: ");
          pr_rule(stderr, k->body);
          eprintf("\nAlternative 2: ");
          pr_rule(stderr, LIT(""));
          right_context(rc);
          lookahead_dfa(checking_conflicts_grammar_, cons(k->body, cons(LIT(""), list_t<rule_t>())), rc,
                        definition);
        }
        conflicts0(definition, k->body, rc);
        return;
      }
      case rule_kind::Seq:
        conflicts0(definition, k->left, SEQ({k->right, rc}));
        conflicts0(definition, k->right, rc);
        return;
      case rule_kind::Alt: {
        list_t<rule_t> alternatives = alt2rules(r);
        cs_t *seen = cs_empty(), *c = cs_empty();
        for (rule_t x : each(alternatives)) {
          cs_t *f = first_of(x, rc);
          cs_t *common = cs_dup(f);
          cs_intersect(common, seen);
          cs_union(c, common);
          cs_union(seen, f);
        }
        if (!is_cs_empty(c)) {
          heading(c, "Alt", r, rc);
          int i = 0;
          for (rule_t x : each(alternatives)) {
            eprintf("\nAlternative %d: ", ++i);
            pr_rule(stderr, x);
          }
          right_context(rc);
          lookahead_dfa(checking_conflicts_grammar_, alternatives, rc, definition);
        }
        conflicts_alt(definition, k->left, rc);
        conflicts_alt(definition, k->right, rc);
        return;
      }
      case rule_kind::Star:
        // The choice between one more element and leaving; an exact count
        // leaves no choice.
        if (k->max.infinity || (k->max.n != 0 && k->min < k->max.n))
          conflicts0(definition, OPT(k->body), rc);
        return;
      case rule_kind::Hash:
        if (!repeat_zero(k->max)) conflicts0(definition, OPT(k->body), rc);
        return;
      case rule_kind::Rcount:
      case rule_kind::Symb:
      case rule_kind::Lit:
      case rule_kind::CharRange:
      case rule_kind::Prose:
      case rule_kind::Minus:
        return;
    }
    fail("unknown rule kind");
  }

 private:
  grammar_t checking_conflicts_grammar_;
  // FIRST of the right contexts met, which are chains Seq(b, rc) that the
  // choices of one sequence share: each is worked out once, from the one after
  // it, so that a sequence of optional parts is not walked again for each.
  std::unordered_map<rule_t, const cs_t *> context_first_;

  const cs_t *context_first(rule_t rc) {
    std::vector<rule_t> chain;
    const cs_t *below = nullptr;
    for (rule_t x = rc;; x = x->k->right) {
      auto it = context_first_.find(x);
      if (it != context_first_.end()) {
        below = it->second;
        break;
      }
      if (x->kind() != rule_kind::Seq) {
        below = first_of(x);
        context_first_.emplace(x, below);
        break;
      }
      chain.push_back(x);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      rule_t left = (*it)->k->left;
      cs_t *res = first_of(left);
      if (empty_rule(checking_conflicts_grammar_, left)) cs_union(res, below);
      context_first_.emplace(*it, res);
      below = res;
    }
    return below;
  }

  // For an Alt, both sides; for any other rule, conflicts0.
  void conflicts_alt(const char *definition, rule_t r, rule_t rc) {
    if (r->kind() == rule_kind::Alt) {
      conflicts_alt(definition, r->k->left, rc);
      conflicts_alt(definition, r->k->right, rc);
    } else {
      conflicts0(definition, r, rc);
    }
  }

  static void heading(const cs_t *c, const char *where, rule_t r, rule_t rc) {
    unsigned n = ++conflict_counts.num_conflicts_ll;
    eprintf("************************************************************************\n");
    eprintf("Conflict %u\n", n);
    eprintf("LL(1) conflict on character(s) ");
    cs_print(stderr, c);
    eprintf(" in %s\n  ", where);
    pr_rule(stderr, SEQ({r, rc}));
    if (where[0] == 'O') eprintf("\n");
  }

  static void right_context(rule_t rc) {
    eprintf("\nRight context: ");
    pr_rule(stderr, rc);
    eprintf("\n");
  }
};

void summary() {
  const conflict_counts_t &n = conflict_counts;
  if (n.num_conflicts_ll == 1)
    printf("There was 1 LL(1) conflict\n");
  else
    printf("There were %u LL(1) conflicts\n", n.num_conflicts_ll);
  if (n.num_conflicts_dfa == 1)
    printf("There was 1 conflict in the dfas\n");
  else if (n.num_conflicts_dfa > 1)
    printf("There were %u conflicts in the dfas\n", n.num_conflicts_dfa);
  if (n.num_conflicts_resolved == 1)
    printf("  1 was resolved\n");
  else
    printf("  %u were resolved\n", n.num_conflicts_resolved);
  if (n.num_conflicts_unresolved == 1)
    printf("  1 was unresolved\n");
  else
    printf("  %u were unresolved\n", n.num_conflicts_unresolved);
  if (n.num_conflicts_unbounded == 1)
    printf("  1 conflicts might require unbounded lookahead\n");
  else
    printf("  %u conflicts might require unbounded lookahead\n", n.num_conflicts_unbounded);
  if (n.num_conflicts_change_order == 1)
    printf("  1 conflict was out of order\n");
  else if (n.num_conflicts_change_order > 1)
    printf("  %u conflicts were out of order\n", n.num_conflicts_change_order);
}

}  // namespace

void report_conflicts(grammar_t g) {
  reset_globals();
  grammar_t checking = append(g, follow_grammar(g));
  init_recursive(checking);
  init_firstt(checking);
  init_maybe_empty(checking);
  conflict_check_t check(checking);
  {
    // The report writes standard error in many small pieces (a right context
    // symbol by symbol): they are collected and written in large blocks, all
    // before the summary goes to standard output. With -d the progress of the
    // construction shows as it goes.
    stderr_held_t held(!settings.debug);
    for (definition_t d : each(g)) check.conflicts0(d->name, d->rule, SYMB(follow_symbol(d->name)));
  }
  summary();
  nfa_report_repeats();
}
