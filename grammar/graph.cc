// The graph algorithms on node indices, and the symbol graphs of grammars.
#include "grammar/graph.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grammar/util.h"

namespace {

constexpr unsigned none = UINT_MAX;

// Bitsets over node indices, w words each, packed one after another.
struct bitsets_t {
  std::size_t w;
  std::vector<std::uint64_t> words;
  explicit bitsets_t(unsigned n) : w((std::size_t(n) + 63) / 64) {}
  unsigned add() {
    words.resize(words.size() + w, 0);
    return static_cast<unsigned>(words.size() / w - 1);
  }
  std::uint64_t *get(unsigned i) { return words.data() + std::size_t(i) * w; }
};

bool test(const std::uint64_t *b, unsigned i) { return (b[i / 64] >> (i % 64)) & 1; }
void set(std::uint64_t *b, unsigned i) { b[i / 64] |= std::uint64_t(1) << (i % 64); }
void unite(std::uint64_t *__restrict a, const std::uint64_t *__restrict b, std::size_t w) {
  for (std::size_t i = 0; i < w; ++i) a[i] |= b[i];
}

bool has_edge(const index_graph_t &g, unsigned s, unsigned t) {
  return std::binary_search(g.succ.begin() + g.start[s], g.succ.begin() + g.start[s + 1], t);
}

}  // namespace

// Tarjan's algorithm with an explicit call stack, so that long chains of symbols
// need no deep recursion.

void set_edges(index_graph_t &ig, std::size_t n, std::vector<std::pair<unsigned, unsigned>> &edges) {
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  ig.start.assign(n + 1, 0);
  for (const auto &e : edges) ++ig.start[e.first + 1];
  for (std::size_t i = 0; i < n; ++i) ig.start[i + 1] += ig.start[i];
  ig.succ.clear();
  ig.succ.reserve(edges.size());
  for (const auto &e : edges) ig.succ.push_back(e.second);
}

index_components_t index_scc(const index_graph_t &g) {
  unsigned n = g.size();
  index_components_t res;
  res.comp.assign(n, none);
  res.members.nodes.reserve(n);
  std::vector<unsigned> index(n, none), low(n, 0), stack;
  std::vector<char> on_stack(n, 0);
  struct frame_t {
    unsigned v, e;
  };
  std::vector<frame_t> calls;
  unsigned counter = 0;
  auto enter = [&](unsigned v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.push_back({v, g.start[v]});
  };
  for (unsigned root = 0; root < n; ++root) {
    if (index[root] != none) continue;
    enter(root);
    while (!calls.empty()) {
      unsigned v = calls.back().v;
      if (calls.back().e < g.start[v + 1]) {
        unsigned w = g.succ[calls.back().e++];
        if (index[w] == none)
          enter(w);
        else if (on_stack[w])
          low[v] = std::min(low[v], index[w]);
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) {
        unsigned u = calls.back().v;
        low[u] = std::min(low[u], low[v]);
      }
      if (low[v] != index[v]) continue;
      unsigned c = static_cast<unsigned>(res.members.size());
      std::vector<unsigned> &members = res.members.nodes;
      std::size_t first = members.size();
      unsigned x;
      do {
        x = stack.back();
        stack.pop_back();
        on_stack[x] = 0;
        res.comp[x] = c;
        members.push_back(x);
      } while (x != v);
      std::sort(members.begin() + static_cast<std::ptrdiff_t>(first), members.end());
      res.cyclic.push_back(members.size() - first > 1 || has_edge(g, v, v));
      res.members.start.push_back(static_cast<unsigned>(members.size()));
    }
  }
  return res;
}

// Components complete after everything they reach, so one pass in completion
// order sees each successor component's closure finished. Components without
// edges (most undefined symbols) reach nothing and get no bitset.
std::vector<std::vector<unsigned>> index_tc(const index_graph_t &g, const index_components_t &c) {
  unsigned n = g.size();
  std::size_t ncomp = c.members.size();
  bitsets_t reach(n);
  std::vector<unsigned> bitset_of(ncomp, none);
  std::vector<std::vector<unsigned>> res(ncomp);
  for (unsigned k = 0; k < ncomp; ++k) {
    bool has_edges = false;
    for (unsigned v : c.members[k]) has_edges |= g.start[v] != g.start[v + 1];
    if (!has_edges) continue;
    bitset_of[k] = reach.add();
    std::uint64_t *b = reach.get(bitset_of[k]);
    for (unsigned v : c.members[k]) {
      if (c.cyclic[k]) set(b, v);
      for (unsigned e = g.start[v]; e < g.start[v + 1]; ++e) {
        unsigned w = g.succ[e];
        if (c.comp[w] == k) continue;
        set(b, w);
        if (bitset_of[c.comp[w]] != none) unite(b, reach.get(bitset_of[c.comp[w]]), reach.w);
      }
    }
    for (std::size_t i = 0; i < reach.w; ++i)
      for (std::uint64_t word = b[i]; word; word &= word - 1)
        res[k].push_back(static_cast<unsigned>(i * 64 + __builtin_ctzll(word)));
  }
  return res;
}

// visit(v, d) pushes v and numbers it d; after each successor w (visited first
// when unnumbered) v takes w's number when that is smaller as an unsigned value,
// so finished nodes (numbered -1) never lower it; when v keeps d, the stack is
// popped down to v and each popped node goes to the front of the result.
std::vector<unsigned> index_tsort(const index_graph_t &g) {
  unsigned n = g.size();
  const unsigned finished = UINT_MAX;
  std::vector<unsigned> num(n, 0), stack, popped;
  struct frame_t {
    unsigned v, d, e;
  };
  std::vector<frame_t> calls;
  auto enter = [&](unsigned v, unsigned d) {
    stack.push_back(v);
    num[v] = d;
    calls.push_back({v, d, g.start[v]});
  };
  for (unsigned root = n; root-- > 0;) {
    if (!g.is_key[root] || num[root] != 0) continue;
    enter(root, 1);
    while (!calls.empty()) {
      frame_t &f = calls.back();
      unsigned v = f.v;
      if (f.e < g.start[v + 1]) {
        unsigned w = g.succ[f.e];
        if (num[w] == 0) {
          enter(w, f.d + 1);  // f is not used again before the child returns
          continue;
        }
        if (num[w] < num[v]) num[v] = num[w];
        ++f.e;
        continue;
      }
      unsigned d = f.d;
      calls.pop_back();
      if (num[v] != d) continue;
      unsigned x;
      do {
        x = stack.back();
        stack.pop_back();
        num[x] = finished;
        popped.push_back(x);
      } while (x != v);
    }
  }
  return std::vector<unsigned>(popped.rbegin(), popped.rend());
}

// note [greedy kernel]
// The kernel keeps s->t unless t is already reachable from s through the edges
// kept so far, with keys taken in descending order and successors ascending.
// While key s is taken, every key below s has no kept edge yet, so the closure
// T(s) is just the union of {t} and T(t) over the edges of s kept so far; the
// closures of the other nodes only have to take in T(s) once s is done, and only
// those that reach s. Nodes whose closures are equal because they lie on one
// cycle of kept edges share one bitset (a group); a group that reaches s and is
// reached from s joins s's group, so a large cycle soon becomes a single group
// and the update after each key costs one pass over few groups.
//
// The bitsets hold a bit only for the nodes with successors and for the sinks
// that many edges enter. A grammar can refer to a great many names that it does
// not define, each from a few places; a bit for each of those in the closure of
// every key would make the memory the product of the two counts. A sink with
// few incoming edges instead keeps the list of the sources of its kept edges:
// every path of kept edges into a sink ends with one of them, so s reaches the
// sink exactly when one of those sources is in T(s).
std::vector<std::pair<unsigned, unsigned>> index_tkernel(const index_graph_t &g) {
  // Sinks entered by at most this many edges get a source list instead of a bit.
  constexpr unsigned few_edges_in = 64;
  unsigned n = g.size();
  std::vector<unsigned> edges_in(n, 0);
  for (unsigned t : g.succ) ++edges_in[t];
  std::vector<unsigned> bit(n, none);  // the bit of node i, or none
  std::vector<unsigned> sources_start(n + 1, 0), sources_kept(n, 0);
  unsigned nbits = 0;
  for (unsigned i = 0; i < n; ++i) {
    bool has_successors = g.start[i] != g.start[i + 1];
    if (has_successors || edges_in[i] > few_edges_in) bit[i] = nbits++;
    sources_start[i + 1] = sources_start[i] + (bit[i] == none ? edges_in[i] : 0);
  }
  std::vector<unsigned> sources(sources_start[n]);

  std::vector<std::pair<unsigned, unsigned>> res;
  bitsets_t bits(nbits);
  std::size_t w = bits.w;
  std::vector<unsigned> group(n, none);  // nodes with a non-empty closure
  std::vector<unsigned> parent, member;  // per group: union-find link, one node
  std::vector<unsigned> alive, still_alive, joining;
  std::vector<std::uint64_t> r(w);
  auto find = [&](unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (unsigned s = n; s-- > 0;) {
    if (!g.is_key[s] || g.start[s] == g.start[s + 1]) continue;
    std::fill(r.begin(), r.end(), 0);
    for (unsigned e = g.start[s]; e < g.start[s + 1]; ++e) {
      unsigned t = g.succ[e];
      if (bit[t] != none) {
        if (test(r.data(), bit[t])) continue;
        set(r.data(), bit[t]);
      } else {
        unsigned *kept = sources.data() + sources_start[t];
        bool reached = false;
        for (unsigned k = 0; k < sources_kept[t] && !reached; ++k) reached = test(r.data(), bit[kept[k]]);
        if (reached) continue;
        kept[sources_kept[t]++] = s;
      }
      res.push_back({s, t});
      if (group[t] != none) unite(r.data(), bits.get(find(group[t])), w);
    }
    bool on_cycle = test(r.data(), bit[s]);
    // The words of r that can hold bits, for the unions below.
    std::size_t lo = 0, hi = w;
    while (lo < hi && !r[lo]) ++lo;
    while (hi > lo && !r[hi - 1]) --hi;
    still_alive.clear();
    joining.clear();
    for (unsigned gr : alive) {
      std::uint64_t *b = bits.get(gr);
      if (!test(b, bit[s])) {
        still_alive.push_back(gr);
      } else if (on_cycle && test(r.data(), bit[member[gr]])) {
        joining.push_back(gr);
      } else {
        unite(b + lo, r.data() + lo, hi - lo);
        still_alive.push_back(gr);
      }
    }
    unsigned ng = bits.add();
    std::copy(r.begin(), r.end(), bits.get(ng));
    parent.push_back(ng);
    member.push_back(s);
    for (unsigned gr : joining) parent[gr] = ng;
    still_alive.push_back(ng);
    alive.swap(still_alive);
    group[s] = ng;
  }
  return res;
}

// ---------------------------------------------------------------------------

symset_t freevars_rule(rule_t r) {
  std::vector<const char *> names;
  for_each_reference(r, [&](const char *name) { names.push_back(name); });
  return symset_t::from_vector(std::move(names));
}

symset_t freevars(grammar_t g) {
  std::vector<const char *> used, defined;
  for (definition_t d : each(g)) {
    defined.push_back(d->name);
    for_each_reference(d->rule, [&](const char *name) { used.push_back(name); });
  }
  return symset_t::from_vector(std::move(used)) - symset_t::from_vector(std::move(defined));
}

void report_undefined(grammar_t g) {
  for (const char *name : freevars(g)) warn("%s is undefined\n", name);
}

symset_t multiply_defined(grammar_t g) {
  std::vector<const char *> names;
  for (definition_t d : each(g)) names.push_back(d->name);
  std::sort(names.begin(), names.end(), name_less());
  std::vector<const char *> res;
  for (std::size_t i = 0; i + 1 < names.size(); ++i)
    if (strptrcmp(names[i], names[i + 1]) == 0) res.push_back(names[i]);
  return symset_t::from_vector(std::move(res));
}

symset_t unreferenced(grammar_t g, const symset_t &roots) {
  std::vector<const char *> used, defined;
  for (definition_t d : each(g)) {
    defined.push_back(d->name);
    for_each_reference(d->rule, [&](const char *name) {
      if (strptrcmp(name, d->name) != 0) used.push_back(name);
    });
  }
  return symset_t::from_vector(std::move(defined)) - symset_t::from_vector(std::move(used)) -
         roots;
}

void report_unreferenced(grammar_t g, const symset_t &roots) {
  for (const char *name : unreferenced(g, roots)) warn("%s is defined but never used\n", name);
}

symgraph_t get_depend(symgraph_t g, const char *source, rule_t r) {
  symset_t targets = freevars_rule(r);
  if (targets.empty()) return g;
  for (const char *name : targets) g.add_node(name);
  g.add_edges(source, targets);
  return g;
}

indexed_graph_t<const char *, name_cmp> dependency_index(grammar_t g) {
  // The distinct names, numbered as they are met, then ranked by the order of
  // names: only the distinct names are compared, and the edges are sorted as
  // pairs of ranks.
  std::unordered_map<std::string_view, unsigned> number;
  std::vector<const char *> names;
  std::vector<std::pair<unsigned, unsigned>> edges;
  auto id = [&](const char *name) {
    auto it = number.try_emplace(name, static_cast<unsigned>(names.size())).first;
    if (it->second == names.size()) names.push_back(name);
    return it->second;
  };
  for (definition_t d : each(g)) {
    unsigned source = id(d->name);
    for_each_reference(d->rule, [&](const char *name) { edges.push_back({source, id(name)}); });
  }
  std::size_t n = names.size();
  std::vector<unsigned> order(n), rank(n);
  for (unsigned i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](unsigned a, unsigned b) { return strptrcmp(names[a], names[b]) < 0; });
  indexed_graph_t<const char *, name_cmp> res;
  res.nodes.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    rank[order[i]] = i;
    res.nodes[i] = names[order[i]];
  }
  for (auto &e : edges) e = {rank[e.first], rank[e.second]};
  res.g.is_key.assign(n, 1);
  set_edges(res.g, n, edges);
  return res;
}

symgraph_t dependency_graph(grammar_t g) {
  indexed_graph_t<const char *, name_cmp> ig = dependency_index(g);
  std::vector<symgraph_t::entry_t> entries;
  entries.reserve(ig.nodes.size());
  std::vector<const char *> targets;
  for (unsigned i = 0; i < ig.nodes.size(); ++i) {
    targets.clear();
    for (unsigned e = ig.g.start[i]; e < ig.g.start[i + 1]; ++e)
      targets.push_back(ig.nodes[ig.g.succ[e]]);
    entries.push_back({ig.nodes[i], symset_t::from_sorted(targets.data(), targets.size())});
  }
  return symgraph_t::from_sorted(entries);
}

reference_graph_t reference_graph(grammar_t g) {
  reference_graph_t res;
  std::unordered_map<std::string_view, unsigned> symbols;
  auto symbol = [&](const char *name) {
    auto it = symbols.find(name);
    if (it != symbols.end()) return it->second;
    unsigned i = static_cast<unsigned>(res.names.size());
    symbols.emplace(name, i);
    res.names.push_back(name);
    return i;
  };
  // The holders of every compound part, counted up to 2.
  std::unordered_map<rule_t, unsigned> holders;
  std::vector<rule_t> todo;
  for (definition_t d : each(g)) {
    symbol(d->name);
    todo.push_back(d->rule);
    while (!todo.empty()) {
      rule_t r = todo.back();
      todo.pop_back();
      rule_children_t c = children(r);
      if (c.n == 0) continue;
      unsigned &n = holders[r];
      if (n++) {
        n = 2;
        continue;
      }
      for (rule_t part : c) todo.push_back(part);
    }
  }
  // Part nodes are numbered from 0 here and moved after the names at the end.
  std::unordered_map<rule_t, unsigned> parts;
  std::vector<std::pair<unsigned, unsigned>> edges;  // a part node p is ~p
  std::vector<std::pair<rule_t, unsigned>> walk;     // (rule, its holder's node)
  auto add = [&](rule_t r, unsigned from) {
    rule_children_t c = children(r);
    if (c.n == 0) {
      if (r->kind() == rule_kind::Symb) edges.push_back({from, symbol(r->k->name)});
      return;
    }
    if (holders.at(r) < 2) {
      for (unsigned i = c.n; i-- > 0;) walk.push_back({c.child[i], from});
      return;
    }
    auto it = parts.find(r);
    unsigned node;
    if (it != parts.end()) {
      node = it->second;
    } else {
      node = ~static_cast<unsigned>(parts.size());
      parts.emplace(r, node);
      for (unsigned i = c.n; i-- > 0;) walk.push_back({c.child[i], node});
    }
    edges.push_back({from, node});
  };
  for (definition_t d : each(g)) {
    add(d->rule, symbol(d->name));
    while (!walk.empty()) {
      auto [r, from] = walk.back();
      walk.pop_back();
      add(r, from);
    }
  }
  unsigned nnames = static_cast<unsigned>(res.names.size());
  unsigned n = nnames + static_cast<unsigned>(parts.size());
  auto index = [&](unsigned x) { return x < nnames ? x : nnames + ~x; };
  for (auto &e : edges) e = {index(e.first), index(e.second)};
  index_graph_t &ig = res.g;
  ig.is_key.assign(n, 0);
  for (definition_t d : each(g)) ig.is_key[symbols.at(d->name)] = 1;
  for (unsigned i = nnames; i < n; ++i) ig.is_key[i] = 1;
  set_edges(ig, n, edges);
  return res;
}

// A name as a quoted DOT identifier. Inside quotes DOT takes \" for a quote;
// graphviz also reads backslash sequences in labels, which default to the name,
// so a backslash is doubled and shows as itself.
static void print_dot_name(FILE *f, const char *name) {
  fputc('"', f);
  for (const char *p = name; *p; ++p) {
    if (*p == '"' || *p == '\\') fputc('\\', f);
    fputc(*p, f);
  }
  fputc('"', f);
}

void print_symgraph(FILE *f, const symgraph_t &g) { print_graph(f, g, print_dot_name); }

void printGraph(const symgraph_t &g) { print_symgraph(stdout, g); }
