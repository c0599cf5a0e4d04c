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
  if (lo > hi || lo > 255) return;
  if (hi > 255) hi = 255;
  cs_union(s, cs_range(lo, hi + 1));
}

// A quoted literal matches its letters in either case.
void add_both_cases(cs_t *s, char ch) {
  int c = static_cast<unsigned char>(ch);
  cs_insert(s, static_cast<unsigned>(toupper(c)));
  cs_insert(s, static_cast<unsigned>(tolower(c)));
}

// A Minus left after minus elimination is a difference of non-sets, which the
// analyses cannot follow; one still annotated with its set is that set.
void add_minus(cs_t *s, rule_t r, const char *which) {
  if (r->charset && r->charset != not_cs) {
    cs_union(s, r->charset);
    return;
  }
  internal_err("%s is applied to Minus\n", which);
}

void add_symbol(cs_t *s, const std::optional<cs_table_t> &table, const char *name) {
  if (!table) return;
  if (cs_t *t = cs_table_find(*table, name)) cs_union(s, t);
}

}  // namespace

void first(cs_t *s, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      add_symbol(s, globals.firstt, k->name);
      return;
    case rule_kind::Lit:
      if (k->text[0]) add_both_cases(s, k->text[0]);
      return;
    case rule_kind::CharRange:
      add_range(s, k->lo, k->hi);
      return;
    case rule_kind::Prose:
      return;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      first(s, k->body);
      return;
    case rule_kind::Seq: {
      // The elements of the left-nested chain, as long as those before can be
      // empty; walking the chain once keeps long sequences linear.
      std::vector<rule_t> items;
      for (; r->kind() == rule_kind::Seq; r = r->k->left) items.push_back(r->k->right);
      items.push_back(r);
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        first(s, *it);
        if (!empty_rule(*it)) return;
      }
      return;
    }
    case rule_kind::Alt:
      first(s, k->left);
      first(s, k->right);
      return;
    case rule_kind::Star:
    case rule_kind::Hash:
      if (!repeat_zero(k->max)) first(s, k->body);
      return;
    case rule_kind::Minus:
      add_minus(s, r, "first");
      return;
  }
  fail("unknown rule kind");
}

void last(cs_t *s, rule_t r) {
  for (;;) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Symb:
        add_symbol(s, globals.lastt, k->name);
        return;
      case rule_kind::Lit: {
        std::size_t n = strlen(k->text);
        if (n) add_both_cases(s, k->text[n - 1]);
        return;
      }
      case rule_kind::CharRange:
        add_range(s, k->lo, k->hi);
        return;
      case rule_kind::Prose:
        return;
      case rule_kind::Opt:
      case rule_kind::Rcount:
        r = k->body;
        continue;
      case rule_kind::Seq:
        last(s, k->right);
        if (!empty_rule(k->right)) return;
        r = k->left;
        continue;
      case rule_kind::Alt:
        last(s, k->left);
        r = k->right;
        continue;
      case rule_kind::Star:
      case rule_kind::Hash:
        if (repeat_zero(k->max)) return;
        r = k->body;
        continue;
      case rule_kind::Minus:
        add_minus(s, r, "last");
        return;
    }
    fail("unknown rule kind");
  }
}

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
  auto ig = index_graph(edge_graph(g, leftwards));
  auto index_of = [&](const char *name) {
    return static_cast<unsigned>(
        std::lower_bound(ig.nodes.begin(), ig.nodes.end(), name,
                         [](const char *a, const char *b) { return strptrcmp(a, b) < 0; }) -
        ig.nodes.begin());
  };
  std::size_t n = ig.nodes.size();
  std::vector<cs_t> own(n, cs_t{});
  std::vector<char> defined(n, 0);
  for (definition_t d : each(g)) {
    unsigned i = index_of(d->name);
    if (leftwards)
      first(&own[i], d->rule);
    else
      last(&own[i], d->rule);
    defined[i] = 1;
  }
  index_components_t c = index_scc(ig.g);
  std::vector<cs_t> reach(c.members.size(), cs_t{});
  for (std::size_t k = 0; k < c.members.size(); ++k) {
    for (unsigned v : c.members[k]) {
      cs_union(&reach[k], &own[v]);
      for (unsigned e = ig.g.start[v]; e < ig.g.start[v + 1]; ++e) {
        unsigned w = c.comp[ig.g.succ[e]];
        if (w != k) cs_union(&reach[k], &reach[w]);
      }
    }
  }
  cs_table_t res;
  for (unsigned i = 0; i < n; ++i)
    if (defined[i]) res.emplace(ig.nodes[i], cs_dup(&reach[c.comp[i]]));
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
