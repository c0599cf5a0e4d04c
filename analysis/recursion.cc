// Empty strings, leftmost and rightmost symbols, recursion, and their reports.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/analyze.h"
#include "grammar/graph.h"
#include "grammar/util.h"

namespace {

// Whether r can derive the empty string when the symbols for which
// symbol_empty(name) holds can. Long sequences and alternations nest to the left,
// so their left spines are walked in a loop.
template <class P>
bool derives_empty(rule_t r, const P &symbol_empty) {
  for (;;) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Symb:
        return symbol_empty(k->name);
      case rule_kind::Lit:
        return k->text[0] == '\0';
      case rule_kind::CharRange:
      case rule_kind::Prose:
      case rule_kind::Minus:
        return false;
      case rule_kind::Opt:
      case rule_kind::Rcount:
        return true;
      case rule_kind::Seq:
        if (!derives_empty(k->right, symbol_empty)) return false;
        r = k->left;
        continue;
      case rule_kind::Alt:
        if (derives_empty(k->right, symbol_empty)) return true;
        r = k->left;
        continue;
      case rule_kind::Star:
      case rule_kind::Hash:
        return repetition_empty(k, [&] { return derives_empty(k->body, symbol_empty); });
    }
    fail("unknown rule kind");
  }
}

// Adds to out the symbols that can stand leftmost (leftwards) or rightmost in a
// string derived from r, and returns empty_rule(e, r): computing both in one walk
// keeps long sequences linear.
bool edge_symbols(const empty_set_t &e, rule_t r, std::vector<const char *> &out,
                  bool leftwards) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      out.push_back(k->name);
      return e.contains(k->name);
    case rule_kind::Lit:
      return k->text[0] == '\0';
    case rule_kind::CharRange:
    case rule_kind::Minus:
      return false;
    case rule_kind::Prose:
      if (!leftwards)
        eprintf("Warning: cannot determine the right symbols of prose:\n<%s>\n", k->text);
      return false;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      edge_symbols(e, k->body, out, leftwards);
      return true;
    case rule_kind::Seq: {
      rule_t near = leftwards ? k->left : k->right, far = leftwards ? k->right : k->left;
      if (!edge_symbols(e, near, out, leftwards)) return false;
      return edge_symbols(e, far, out, leftwards);
    }
    case rule_kind::Alt: {
      bool left = edge_symbols(e, k->left, out, leftwards);
      bool right = edge_symbols(e, k->right, out, leftwards);
      return left || right;
    }
    case rule_kind::Star:
    case rule_kind::Hash: {
      bool body = repeat_zero(k->max) ? empty_rule(e, k->body)
                                      : edge_symbols(e, k->body, out, leftwards);
      return repetition_empty(k, body);
    }
  }
  fail("unknown rule kind");
}

// The symbols of g on a cycle of the graph of leftmost (or rightmost) symbols.
symset_t recursive_by_edge(grammar_t g, bool leftwards) {
  init_maybe_empty(g);
  edge_graph_t eg = edge_graph(g, leftwards);
  index_components_t c = index_scc(eg.g);
  std::vector<const char *> res;
  for (unsigned i = 0; i < eg.nodes.size(); ++i)
    if (c.cyclic[c.comp[i]]) res.push_back(eg.nodes[i]);
  return symset_t::from_vector(std::move(res));
}

void report_recursion(grammar_t g, bool leftwards) {
  symset_t rec = recursive_by_edge(g, leftwards);
  if (rec.empty()) {
    eprintf(leftwards ? "There is no left recursion in the grammar.\n"
                      : "There is no right recursion in the grammar.\n");
    return;
  }
  eprintf(leftwards ? "The following symbols are left-recursive:\n"
                    : "The following symbols are right-recursive:\n");
  for (const char *name : rec) eprintf("%s\n", name);
}

}  // namespace

bool empty_rule(const empty_set_t &e, rule_t r) {
  return derives_empty(r, [&](const char *name) { return e.contains(name); });
}

bool empty_rule(grammar_t g, rule_t r) { return empty_rule(globals.maybe_empty.of(g), r); }

// A definition is looked at again only when a symbol it refers to has just
// become maybe-empty, so each is evaluated at most once more per such symbol.
// The least fixpoint, found by propagation over the distinct rule nodes, so that
// rules sharing parts (the follow grammar's, see note [shared parts] in
// grammar/graph.h) cost their size as graphs, not as trees: a node becomes empty
// once all its operands are (Seq) or one is (Alt, a repetition that needs its
// body); a symbol once one of its definitions is, and then every use of it.
empty_set_t maybe_empty_set(grammar_t g) {
  struct node_t {
    unsigned need = 0;  // operands still to become empty (for Seq: edges)
    bool empty = false;
  };
  std::vector<node_t> nodes;
  rule_table_t<unsigned> index;  // node number + 1
  std::vector<std::pair<unsigned, unsigned>> up;  // (operand, holder) edges
  std::unordered_map<std::string_view, std::vector<unsigned>> uses;  // Symb nodes
  std::vector<unsigned> ready;
  auto node = [&](rule_t r, bool &added) {
    unsigned &number = index[r];
    added = number == 0;
    if (added) {
      number = static_cast<unsigned>(nodes.size()) + 1;
      nodes.emplace_back();
    }
    return number - 1;
  };
  std::vector<rule_t> todo;
  std::vector<std::pair<unsigned, const char *>> roots;  // a definition's rule
  for (definition_t d : each(g)) {
    bool added;
    roots.push_back({node(d->rule, added), d->name});
    if (added) todo.push_back(d->rule);
    while (!todo.empty()) {
      rule_t r = todo.back();
      todo.pop_back();
      unsigned i = index.at(r) - 1;
      const kind_t *k = r->k;
      // The operands the emptiness of r waits for, and how many of them.
      rule_t operands[2];
      unsigned n = 0, need = 0;
      switch (k->kind) {
        case rule_kind::Symb:
          uses[k->name].push_back(i);
          continue;
        case rule_kind::Lit:
          if (k->text[0] == '\0') ready.push_back(i);
          continue;
        case rule_kind::CharRange:
        case rule_kind::Prose:
        case rule_kind::Minus:
          continue;
        case rule_kind::Opt:
        case rule_kind::Rcount:
          ready.push_back(i);
          continue;
        case rule_kind::Seq:
          operands[n++] = k->left;
          operands[n++] = k->right;
          need = 2;
          break;
        case rule_kind::Alt:
          operands[n++] = k->left;
          operands[n++] = k->right;
          need = 1;
          break;
        case rule_kind::Star:
        case rule_kind::Hash:
          if (repetition_empty(k, false)) {
            ready.push_back(i);
            continue;
          }
          if (!repetition_empty(k, true)) continue;  // a list of two or more
          operands[n++] = k->body;
          need = 1;
          break;
      }
      nodes[i].need = need;
      for (unsigned j = 0; j < n; ++j) {
        bool part_added;
        unsigned o = node(operands[j], part_added);
        up.push_back({o, i});
        if (part_added) todo.push_back(operands[j]);
      }
    }
  }
  // Holders of each node, and the definitions each node is the rule of.
  std::sort(up.begin(), up.end());
  std::vector<unsigned> start(nodes.size() + 1, 0);
  for (const auto &e : up) ++start[e.first + 1];
  for (std::size_t i = 0; i < nodes.size(); ++i) start[i + 1] += start[i];
  std::unordered_map<unsigned, std::vector<const char *>> defines;
  for (const auto &r : roots) defines[r.first].push_back(r.second);

  empty_set_t res;
  std::vector<const char *> found;
  while (!ready.empty()) {
    unsigned i = ready.back();
    ready.pop_back();
    if (nodes[i].empty) continue;
    nodes[i].empty = true;
    for (unsigned e = start[i]; e < start[i + 1]; ++e) {
      node_t &h = nodes[up[e].second];
      if (!h.empty && h.need && --h.need == 0) ready.push_back(up[e].second);
    }
    auto d = defines.find(i);
    if (d == defines.end()) continue;
    for (const char *name : d->second) {
      if (res.contains(name)) continue;
      res.index.insert(name);
      found.push_back(name);
      auto u = uses.find(name);
      if (u != uses.end()) ready.insert(ready.end(), u->second.begin(), u->second.end());
    }
  }
  res.names = symset_t::from_vector(std::move(found));
  return res;
}

void init_maybe_empty(grammar_t g) {
  if (!globals.maybe_empty.filled_for(g)) globals.maybe_empty.fill(g, maybe_empty_set(g));
}

void report_empty_nonterminals(grammar_t g) {
  init_maybe_empty(g);
  const symset_t &names = globals.maybe_empty.of(g).names;
  if (names.empty()) {
    eprintf("No symbols can derive the empty string.\n");
    return;
  }
  eprintf("The following symbols can derive the empty string:");
  fprint_strset(stderr, names);
}

void left_rule(grammar_t g, symset_t &s, rule_t r) {
  std::vector<const char *> names;
  edge_symbols(globals.maybe_empty.of(g), r, names, true);
  s |= symset_t::from_vector(std::move(names));
}

void right_rule(grammar_t g, symset_t &s, rule_t r) {
  std::vector<const char *> names;
  edge_symbols(globals.maybe_empty.of(g), r, names, false);
  s |= symset_t::from_vector(std::move(names));
}

edge_graph_t edge_graph(grammar_t g, bool leftwards) {
  const empty_set_t &e = globals.maybe_empty.of(g);
  edge_graph_t res;
  auto node = [&](const char *name) {
    auto it = res.index.find(name);
    if (it != res.index.end()) return it->second;
    unsigned i = static_cast<unsigned>(res.nodes.size());
    res.index.emplace(name, i);
    res.nodes.push_back(name);
    return i;
  };
  for (definition_t d : each(g)) node(d->name);
  std::vector<std::pair<unsigned, unsigned>> edges;
  std::vector<const char *> targets;
  for (definition_t d : each(g)) {
    targets.clear();
    edge_symbols(e, d->rule, targets, leftwards);
    unsigned from = res.index.find(d->name)->second;
    for (const char *t : targets) edges.push_back({from, node(t)});
  }
  index_graph_t &ig = res.g;
  ig.is_key.assign(res.nodes.size(), 0);
  set_edges(ig, res.nodes.size(), edges);
  for (definition_t d : each(g)) ig.is_key[res.index.find(d->name)->second] = 1;
  return res;
}

symset_t left_recursive_symbols(grammar_t g) { return recursive_by_edge(g, true); }
void report_left_recursion(grammar_t g) { report_recursion(g, true); }
void report_right_recursion(grammar_t g) { report_recursion(g, false); }

void init_recursive(grammar_t g) {
  if (globals.recursive.filled_for(g)) return;
  // On the graph with shared parts, which has the same cycles through symbols
  // as the dependency graph (see note [shared parts] in grammar/graph.h).
  reference_graph_t rg = reference_graph(g);
  index_components_t c = index_scc(rg.g);
  // Components are numbered after every component they reach.
  std::vector<char> reaches(c.members.size(), 0);
  for (std::size_t k = 0; k < c.members.size(); ++k) {
    if (c.cyclic[k]) reaches[k] = 1;
    for (unsigned v : c.members[k])
      for (unsigned e = rg.g.start[v]; e < rg.g.start[v + 1]; ++e)
        if (reaches[c.comp[rg.g.succ[e]]]) reaches[k] = 1;
  }
  std::vector<const char *> rec, dep;
  for (unsigned i = 0; i < rg.names.size(); ++i) {
    unsigned k = c.comp[i];
    if (c.cyclic[k])
      rec.push_back(rg.names[i]);
    else if (reaches[k])
      dep.push_back(rg.names[i]);
  }
  globals.recursive.fill(g, symset_t::from_vector(std::move(rec)));
  globals.depends_on_recursive.fill(g, symset_t::from_vector(std::move(dep)));
  if (!globals.recursive.of(g).empty()) {
    warn("the following symbols are defined recursively:");
    fprint_strset(stderr, globals.recursive.of(g));
  }
  if (!globals.depends_on_recursive.of(g).empty()) {
    warn("the following symbols depend on recursively-defined symbols:");
    fprint_strset(stderr, globals.depends_on_recursive.of(g));
  }
}

symset_t recursive_symbols(grammar_t g) {
  init_recursive(g);
  return globals.recursive.of(g);
}
