// Arity: how many arguments a rule contributes to the term of its sequence.
#include <string_view>
#include <unordered_map>

#include "analysis/analyze.h"
#include "grammar/util.h"
#include "outputs/termgrammar.h"

symgraph_t get_depend_arity(symgraph_t g, const char *source, rule_t r) {
  switch (r->kind()) {
    case rule_kind::Symb:
      g.add_node(r->k->name);
      g.add_edge(source, r->k->name);
      return g;
    case rule_kind::Seq:
    case rule_kind::Minus:
      g = get_depend_arity(g, source, r->k->left);
      return get_depend_arity(g, source, r->k->right);
    // References under these add no edge: each is one argument whatever the
    // arity of what it refers to.
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return g;
  }
  fail("unknown rule kind");
}

symgraph_t arity_graph(grammar_t g) {
  symgraph_t res;
  for (definition_t d : each(g)) {
    res.add_node(d->name);
    res = get_depend_arity(res, d->name, d->rule);
  }
  return res;
}

namespace {

using arity_table_t = std::unordered_map<std::string_view, int>;

int arity_in(const arity_table_t &t, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: {
      auto it = t.find(k->name);
      if (it != t.end()) return it->second == 0 ? 0 : 1;
      warn("Undefined arity for %s\n", k->name);
      return 1;
    }
    case rule_kind::Lit:
      return 0;
    case rule_kind::CharRange:
      return k->lo == k->hi ? 0 : 1;
    case rule_kind::Prose:
      warn("Unexpected Prose in arity_rule\n");
      return 0;
    case rule_kind::Seq:
      return arity_in(t, k->left) + arity_in(t, k->right);
    case rule_kind::Star:
      // A fixed count has no variation to record, whatever the body.
      return !k->max.infinity && k->max.n == k->min ? 0 : 1;
    case rule_kind::Opt:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Hash:
      return 1;
    case rule_kind::Minus:
      warn("Unexpected Minus in arity_rule\n");
      return 0;
  }
  fail("unknown rule kind");
}

}  // namespace

void init_arityt(grammar_t g) {
  if (globals.arityt.filled_for(g)) return;
  arity_table_t table;
  std::unordered_map<std::string_view, definition_t> first;
  for (definition_t d : each(g)) first.emplace(d->name, d);
  std::vector<const char *> order = tsort(arity_graph(g));
  // The topological order lists a symbol before those it depends on; reversed,
  // each arity is computed after the arities it reads, except within cycles.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto d = first.find(*it);
    if (d == first.end()) {
      internal_err("Can't find symbol %s in init_arityt\n", *it);
      continue;
    }
    int a = arity_in(table, d->second->rule);
    table[d->second->name] = a;
  }
  globals.arityt.fill(g, std::move(table));
}

int arity_rule(grammar_t g, rule_t r) { return arity_in(globals.arityt.of(g), r); }

int non_zero_arity(grammar_t g, rule_t r) { return arity_rule(g, r) != 0; }

int is_arg(grammar_t g, rule_t r) {
  switch (r->kind()) {
    case rule_kind::Symb:
    case rule_kind::CharRange:
    case rule_kind::Star:
      return non_zero_arity(g, r);
    case rule_kind::Opt:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Hash:
      return 1;
    case rule_kind::Lit:
    case rule_kind::Prose:
    case rule_kind::Seq:
    case rule_kind::Minus:
      return 0;
  }
  fail("unknown rule kind");
}

list_t<rule_t> rule2args(grammar_t g, rule_t r) {
  list_builder<rule_t> res;
  for (rule_t x : each(seq2rules(r)))
    if (is_arg(g, x)) res.push_back(x);
  return res.list();
}
