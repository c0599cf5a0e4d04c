// FIRST and LAST of rules and symbols, the FOLLOW table, and their report.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "analysis/analyze.h"
#include "grammar/graph.h"
#include "grammar/util.h"

namespace {

void add_range(cs_t *s, unsigned lo, unsigned hi) {
  if (hi > 255) hi = 255;
  for (unsigned c = lo; c <= hi; ++c) cs_insert(s, c);
}

// A quoted literal matches its letters in either case.
void add_both_cases(cs_t *s, char ch) {
  int c = static_cast<unsigned char>(ch);
  cs_insert(s, static_cast<unsigned>(toupper(c)));
  cs_insert(s, static_cast<unsigned>(tolower(c)));
}

void add_symbol(cs_t *s, const std::optional<cs_table_t> &table, const char *name) {
  if (!table) return;
  if (cs_t *t = cs_table_find(*table, name)) cs_union(s, t);
}

// A Minus that minus elimination left is a difference of non-sets, which the
// analyses cannot follow. One that is a set, by its annotation or, before minus
// elimination, by evaluation, is that set.
bool minus_set(cs_t *s, rule_t r, cs_evaluator_t *eval) {
  const cs_t *set = r->charset && r->charset != not_cs ? r->charset : nullptr;
  if (!set && !r->charset && eval) set = eval->rule_set(r);
  if (!set) return false;
  cs_union(s, set);
  return true;
}

// Adds FIRST of r to s (leftwards) or LAST of r (rightwards) and returns
// empty_rule(r): computing both in one walk keeps long sequences linear. eval,
// when given, tells the sets of differences not yet annotated.
bool edge_chars(cs_t *s, rule_t r, bool leftwards, cs_evaluator_t *eval) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      add_symbol(s, leftwards ? globals.firstt : globals.lastt, k->name);
      return empty_rule(r);
    case rule_kind::Lit: {
      std::size_t n = strlen(k->text);
      if (n) add_both_cases(s, leftwards ? k->text[0] : k->text[n - 1]);
      return n == 0;
    }
    case rule_kind::CharRange:
      add_range(s, k->lo, k->hi);
      return false;
    case rule_kind::Prose:
      return false;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      edge_chars(s, k->body, leftwards, eval);
      return true;
    case rule_kind::Seq: {
      rule_t near = leftwards ? k->left : k->right, far = leftwards ? k->right : k->left;
      if (!edge_chars(s, near, leftwards, eval)) return false;
      return edge_chars(s, far, leftwards, eval);
    }
    case rule_kind::Alt: {
      bool left = edge_chars(s, k->left, leftwards, eval);
      bool right = edge_chars(s, k->right, leftwards, eval);
      return left || right;
    }
    case rule_kind::Star:
    case rule_kind::Hash: {
      bool body = repeat_zero(k->max) ? empty_rule(k->body) : edge_chars(s, k->body, leftwards, eval);
      // A list of two or more elements that can be empty can begin and end
      // with a separator ("," is two empty elements).
      if (k->kind == rule_kind::Hash && body && (k->max.infinity || k->max.n >= 2))
        edge_chars(s, commas(), leftwards, eval);
      if (k->min == 0) return true;
      // Two or more list elements need a separator between them.
      return body && (k->kind == rule_kind::Star || k->min == 1);
    }
    case rule_kind::Minus:
      if (!minus_set(s, r, eval)) {
        if (leftwards)
          internal_err("first is applied to Minus\n");
        else
          internal_err("last is applied to Minus\n");
      }
      return false;
  }
  fail("unknown rule kind");
}

}  // namespace

void first(cs_t *s, rule_t r) { edge_chars(s, r, true, nullptr); }

void last(cs_t *s, rule_t r) { edge_chars(s, r, false, nullptr); }

namespace {

// note [edge tables]
// FIRST(X) is the union of the characters each definition of X begins with by
// itself and FIRST of every symbol that can stand leftmost in X's strings, that
// is, of every symbol X reaches in the graph of leftmost symbols. The characters
// of a rule are computed while the table is still absent, so symbols add nothing
// to them; the graph does the rest. Its strongly connected components come in an
// order where each follows every component it reaches, so one pass in that order
// unites each component's characters with the finished sets of its successors.
// The result is the least solution of the equations of first(), whatever the
// order of the definitions. LAST is the mirror image, with rightmost symbols.
cs_table_t edge_table(grammar_t g, bool leftwards) {
  init_maybe_empty(g);
  edge_graph_t eg = edge_graph(g, leftwards);
  std::size_t n = eg.nodes.size();
  std::vector<cs_t> own(n, cs_t{});
  std::vector<char> defined(n, 0);
  // The checks can run before minus elimination: differences are then judged
  // by evaluation.
  cs_evaluator_t eval(g);
  for (definition_t d : each(g)) {
    unsigned i = eg.index.find(d->name)->second;
    edge_chars(&own[i], d->rule, leftwards, &eval);
    defined[i] = 1;
  }
  index_components_t c = index_scc(eg.g);
  std::vector<cs_t> reach(c.members.size(), cs_t{});
  for (std::size_t k = 0; k < c.members.size(); ++k) {
    for (unsigned v : c.members[k]) {
      cs_union(&reach[k], &own[v]);
      for (unsigned e = eg.g.start[v]; e < eg.g.start[v + 1]; ++e) {
        unsigned w = c.comp[eg.g.succ[e]];
        if (w != k) cs_union(&reach[k], &reach[w]);
      }
    }
  }
  cs_table_t res;
  for (unsigned i = 0; i < n; ++i)
    if (defined[i]) res.emplace(eg.nodes[i], cs_dup(&reach[c.comp[i]]));
  return res;
}

cs_t *lookup(const cs_table_t &t, const char *name, const char *table) {
  cs_t *res = cs_table_find(t, name);
  if (!res) fail("no %s entry for symbol %s", table, name);
  return res;
}

}  // namespace

void init_firstt(grammar_t g) {
  if (globals.firstt) return;
  cs_table_t t = edge_table(g, true);
  globals.firstt = std::move(t);
}

void init_lastt(grammar_t g) {
  if (globals.lastt) return;
  cs_table_t t = edge_table(g, false);
  globals.lastt = std::move(t);
}

void init_followt(grammar_t g) {
  if (globals.followt) return;
  std::optional<cs_table_t> saved = std::move(globals.firstt);
  globals.firstt.reset();
  init_firstt(append(g, follow_grammar(g)));
  globals.followt = std::move(globals.firstt);
  globals.firstt = std::move(saved);
}

void report_first_follow(grammar_t g) {
  init_firstt(g);
  init_followt(g);
  for (definition_t d : each(g)) {
    eprintf("FIRST (%s)   = %s\n", d->name, cs2string(lookup(*globals.firstt, d->name, "FIRST")));
    eprintf("FOLLOW(%s)   = %s\n", d->name,
            cs2string(lookup(*globals.followt, follow_symbol(d->name), "FOLLOW")));
  }
}
