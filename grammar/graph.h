// Directed graphs over ordered nodes, their closure, kernel, components and
// topological order, DOT output, and the dependency graph of a grammar.
//
// graph_t<T, Cmp> maps each of its nodes (the keys) to the oset_t of its
// successors (targets); keys are ordered by the same three-way comparison Cmp as
// the sets. A node is a key once it was added, possibly with no successors;
// adding an edge s->t makes s a key but not t. So a graph may mention nodes that
// are not keys: the targets that nobody added as nodes.
//
// Graphs are values: the map is a balanced tree in collected memory that is never
// written after it is built. Copying a graph is O(1) and shares the tree; add_node,
// add_edge and add_edges give the variable a new tree that shares all untouched
// subtrees (O(log n) new tree cells, plus the new successor set). Like a set, a
// graph has no destructor work to do and may sit inside a collected record.
//
// The algorithms (tc, scc, tsort, tkernel) number the nodes 0..n-1 in ascending
// order, work on dense index arrays, and produce exactly the orders described at
// each of them; see note [graph orders]. They take every node into account, keys
// and targets alike, except where a declaration says otherwise.
//
// note [graph orders]
// Several outputs list nodes in the order these algorithms produce, so the orders
// are fixed: tsort starts its depth-first walks at the keys in descending order
// and visits successors in ascending order; tkernel takes keys in descending
// order and their successors in ascending order, keeping an edge only when its
// target is not yet reachable through edges kept before it; print walks keys
// and their successors in descending order.
#ifndef TOLVAR_GRAMMAR_GRAPH_H
#define TOLVAR_GRAMMAR_GRAPH_H

#include <gc/gc_cpp.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "grammar/bnf.h"
#include "grammar/sets.h"

template <class T, class Cmp = three_way_cmp<T>>
class graph_t {
 public:
  using node_type = T;
  using set_type = oset_t<T, Cmp>;
  struct entry_t {
    T node;
    set_type targets;
  };

  graph_t() = default;

  // The graph of the given entries, strictly ascending by node.
  static graph_t from_sorted(const std::vector<entry_t> &entries) {
    graph_t res;
    res.root_ = build(entries.data(), entries.size());
    res.size_ = entries.size();
    return res;
  }
  // The graph whose keys are nodes and the sources of edges, with those edges.
  // Both vectors may be in any order and hold repeats.
  static graph_t from_edges(std::vector<T> nodes, std::vector<std::pair<T, T>> edges) {
    Cmp cmp;
    auto less = [&](const T &a, const T &b) { return cmp(a, b) < 0; };
    std::sort(edges.begin(), edges.end(), [&](const std::pair<T, T> &a, const std::pair<T, T> &b) {
      int c = cmp(a.first, b.first);
      return c < 0 || (c == 0 && cmp(a.second, b.second) < 0);
    });
    for (const auto &e : edges) nodes.push_back(e.first);
    std::sort(nodes.begin(), nodes.end(), less);
    nodes.erase(std::unique(nodes.begin(), nodes.end(),
                            [&](const T &a, const T &b) { return cmp(a, b) == 0; }),
                nodes.end());
    std::vector<entry_t> entries;
    entries.reserve(nodes.size());
    std::vector<T> targets;
    std::size_t e = 0;
    for (const T &n : nodes) {
      targets.clear();
      for (; e < edges.size() && cmp(edges[e].first, n) == 0; ++e)
        if (targets.empty() || cmp(targets.back(), edges[e].second) != 0)
          targets.push_back(edges[e].second);
      entries.push_back({n, set_type::from_sorted(targets.data(), targets.size())});
    }
    return from_sorted(entries);
  }

  // The number of keys.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // n is a key.
  bool has_node(const T &n) const { return find(n) != nullptr; }

  // Makes n a key with no successors; no change when n is a key already.
  void add_node(const T &n) { add_edges(n, set_type()); }
  // The successors of s become successors(s) and t.
  void add_edge(const T &s, const T &t) { add_edges(s, set_type{t}); }
  // The successors of s become successors(s) and ts; s becomes a key even when
  // ts is empty.
  void add_edges(const T &s, const set_type &ts) {
    bool added = false;
    root_ = upsert(root_, s, ts, added);
    if (added) ++size_;
  }

  // The successors of n; the empty set when n is not a key.
  set_type get_targets(const T &n) const {
    const tnode *t = find(n);
    return t ? t->targets : set_type();
  }
  bool is_edge(const T &s, const T &t) const { return get_targets(s).contains(t); }

  // The set of keys.
  set_type keys() const {
    std::vector<T> v;
    v.reserve(size_);
    for_each([&](const T &n, const set_type &) { v.push_back(n); });
    return set_type::from_sorted(v.data(), v.size());
  }
  // The keys with their successors, ascending by node.
  std::vector<entry_t> entries() const {
    std::vector<entry_t> v;
    v.reserve(size_);
    for_each([&](const T &n, const set_type &ts) { v.push_back({n, ts}); });
    return v;
  }
  // Calls f(node, successors) for every key, in ascending or descending order.
  template <class F>
  void for_each(F f) const { walk(root_, f, false); }
  template <class F>
  void for_each_descending(F f) const { walk(root_, f, true); }

  friend bool operator==(const graph_t &a, const graph_t &b) {
    if (a.size_ != b.size_) return false;
    std::vector<entry_t> x = a.entries(), y = b.entries();
    Cmp cmp;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (cmp(x[i].node, y[i].node) != 0 || x[i].targets != y[i].targets) return false;
    return true;
  }
  friend bool operator!=(const graph_t &a, const graph_t &b) { return !(a == b); }

 private:
  // A cell of the balanced (AVL) tree of keys.
  struct tnode : gc {
    T key;
    set_type targets;
    const tnode *left, *right;
    int height;
    tnode(const T &k, const set_type &ts, const tnode *l, const tnode *r)
        : key(k), targets(ts), left(l), right(r),
          height(1 + std::max(l ? l->height : 0, r ? r->height : 0)) {}
  };
  const tnode *root_ = nullptr;
  std::size_t size_ = 0;

  static int height(const tnode *t) { return t ? t->height : 0; }

  static const tnode *build(const entry_t *e, std::size_t n) {
    if (n == 0) return nullptr;
    std::size_t mid = n / 2;
    return new tnode(e[mid].node, e[mid].targets, build(e, mid), build(e + mid + 1, n - mid - 1));
  }

  // A new cell for key k over l and r, rotated back into balance when the heights
  // of l and r differ by two.
  static const tnode *balance(const T &k, const set_type &ts, const tnode *l, const tnode *r) {
    if (height(l) > height(r) + 1) {
      if (height(l->left) >= height(l->right))
        return new tnode(l->key, l->targets, l->left, new tnode(k, ts, l->right, r));
      const tnode *lr = l->right;
      return new tnode(lr->key, lr->targets, new tnode(l->key, l->targets, l->left, lr->left),
                       new tnode(k, ts, lr->right, r));
    }
    if (height(r) > height(l) + 1) {
      if (height(r->right) >= height(r->left))
        return new tnode(r->key, r->targets, new tnode(k, ts, l, r->left), r->right);
      const tnode *rl = r->left;
      return new tnode(rl->key, rl->targets, new tnode(k, ts, l, rl->left),
                       new tnode(r->key, r->targets, rl->right, r->right));
    }
    return new tnode(k, ts, l, r);
  }

  // t with ts added to the successors of k (k added as a key when absent); t
  // itself when nothing changes.
  static const tnode *upsert(const tnode *t, const T &k, const set_type &ts, bool &added) {
    if (!t) {
      added = true;
      return new tnode(k, ts, nullptr, nullptr);
    }
    int c = Cmp()(k, t->key);
    if (c == 0) {
      set_type u = t->targets | ts;
      if (u == t->targets) return t;
      return new tnode(t->key, u, t->left, t->right);
    }
    if (c < 0) {
      const tnode *l = upsert(t->left, k, ts, added);
      return l == t->left ? t : balance(t->key, t->targets, l, t->right);
    }
    const tnode *r = upsert(t->right, k, ts, added);
    return r == t->right ? t : balance(t->key, t->targets, t->left, r);
  }

  const tnode *find(const T &k) const {
    Cmp cmp;
    const tnode *t = root_;
    while (t) {
      int c = cmp(k, t->key);
      if (c == 0) return t;
      t = c < 0 ? t->left : t->right;
    }
    return nullptr;
  }

  template <class F>
  static void walk(const tnode *t, F &f, bool descending) {
    if (!t) return;
    walk(descending ? t->right : t->left, f, descending);
    f(t->key, t->targets);
    walk(descending ? t->left : t->right, f, descending);
  }
};

using symgraph_t = graph_t<const char *, name_cmp>;
using uintgraph_t = graph_t<unsigned>;

// ---------------------------------------------------------------------------
// The algorithms on node indices, behind the templates below. Nodes are 0..n-1,
// the successors of node i are succ[start[i] .. start[i+1]) in ascending order,
// and is_key[i] tells whether node i is a key of the graph.
struct index_graph_t {
  std::vector<unsigned> start{0};
  std::vector<unsigned> succ;
  std::vector<char> is_key;
  unsigned size() const { return static_cast<unsigned>(is_key.size()); }
};

// Gives ig the edges of a list of (from, to) pairs over n nodes, in order and
// without repeats (the list is sorted and its repeats dropped in place); is_key
// is left as it is.
void set_edges(index_graph_t &ig, std::size_t n, std::vector<std::pair<unsigned, unsigned>> &edges);

// Strongly connected components: comp[i] for every node, numbered in the order
// Tarjan's algorithm completes them (a component after every component it
// reaches), and cyclic[c] when component c has more than one node or an edge from
// its node to itself.
struct index_components_t {
  // The nodes of each component, ascending, all in one array: members[k] is
  // component k's, to iterate over.
  struct members_t {
    std::vector<unsigned> start{0};  // component k holds nodes[start[k] .. start[k+1])
    std::vector<unsigned> nodes;
    struct range_t {
      const unsigned *first, *last;
      const unsigned *begin() const { return first; }
      const unsigned *end() const { return last; }
      std::size_t size() const { return static_cast<std::size_t>(last - first); }
    };
    std::size_t size() const { return start.size() - 1; }
    range_t operator[](std::size_t k) const {
      return {nodes.data() + start[k], nodes.data() + start[k + 1]};
    }
  };
  std::vector<unsigned> comp;
  members_t members;
  std::vector<char> cyclic;
};
index_components_t index_scc(const index_graph_t &g);
// For each component of index_scc(g), the ascending nodes reachable from its
// nodes by one or more edges.
std::vector<std::vector<unsigned>> index_tc(const index_graph_t &g, const index_components_t &c);
// The topological order of tsort, as node indices.
std::vector<unsigned> index_tsort(const index_graph_t &g);
// The edges tkernel keeps, in the order it keeps them.
std::vector<std::pair<unsigned, unsigned>> index_tkernel(const index_graph_t &g);

// The index form of a graph: nodes[i] is node i, keys and targets together in
// ascending order.
template <class T, class Cmp>
struct indexed_graph_t {
  std::vector<T> nodes;
  index_graph_t g;
};

template <class T, class Cmp>
indexed_graph_t<T, Cmp> index_graph(const graph_t<T, Cmp> &g) {
  Cmp cmp;
  auto less = [&](const T &a, const T &b) { return cmp(a, b) < 0; };
  indexed_graph_t<T, Cmp> res;
  auto entries = g.entries();
  std::vector<T> &nodes = res.nodes;
  for (const auto &e : entries) {
    nodes.push_back(e.node);
    nodes.insert(nodes.end(), e.targets.begin(), e.targets.end());
  }
  std::sort(nodes.begin(), nodes.end(), less);
  nodes.erase(std::unique(nodes.begin(), nodes.end(),
                          [&](const T &a, const T &b) { return cmp(a, b) == 0; }),
              nodes.end());
  auto index = [&](const T &x) {
    return static_cast<unsigned>(std::lower_bound(nodes.begin(), nodes.end(), x, less) -
                                 nodes.begin());
  };
  index_graph_t &ig = res.g;
  ig.is_key.assign(nodes.size(), 0);
  ig.start.assign(nodes.size() + 1, 0);
  std::size_t e = 0;
  for (unsigned i = 0; i < nodes.size(); ++i) {
    if (e < entries.size() && cmp(entries[e].node, nodes[i]) == 0) {
      ig.is_key[i] = 1;
      for (const T &t : entries[e].targets) ig.succ.push_back(index(t));
      ++e;
    }
    ig.start[i + 1] = static_cast<unsigned>(ig.succ.size());
  }
  return res;
}

// The set of the nodes with the given ascending indices.
template <class T, class Cmp, class Indices>
oset_t<T, Cmp> index_set(const indexed_graph_t<T, Cmp> &ig, const Indices &xs) {
  std::vector<T> v;
  v.reserve(xs.size());
  for (unsigned x : xs) v.push_back(ig.nodes[x]);
  return oset_t<T, Cmp>::from_sorted(v.data(), v.size());
}

// Transitive closure: every node (keys and targets) mapped to the nodes it
// reaches by a path of one or more edges. A node is in its own set only when it
// lies on a cycle. The nodes of one component share one set; still, the result
// can be quadratic in size (a chain), so to ask only whether a node is on a cycle,
// use scc and is_edge.
template <class T, class Cmp>
graph_t<T, Cmp> tc(const graph_t<T, Cmp> &g) {
  auto ig = index_graph(g);
  index_components_t c = index_scc(ig.g);
  std::vector<std::vector<unsigned>> reach = index_tc(ig.g, c);
  std::vector<oset_t<T, Cmp>> sets;
  sets.reserve(reach.size());
  for (const auto &r : reach) sets.push_back(index_set(ig, r));
  std::vector<typename graph_t<T, Cmp>::entry_t> entries;
  entries.reserve(ig.nodes.size());
  for (unsigned i = 0; i < ig.nodes.size(); ++i) entries.push_back({ig.nodes[i], sets[c.comp[i]]});
  return graph_t<T, Cmp>::from_sorted(entries);
}

// Strongly connected components: every node mapped to the nodes of its
// component, itself included (the members share one set).
template <class T, class Cmp>
graph_t<T, Cmp> scc(const graph_t<T, Cmp> &g) {
  auto ig = index_graph(g);
  index_components_t c = index_scc(ig.g);
  std::vector<oset_t<T, Cmp>> sets;
  sets.reserve(c.members.size());
  for (std::size_t k = 0; k < c.members.size(); ++k) sets.push_back(index_set(ig, c.members[k]));
  std::vector<typename graph_t<T, Cmp>::entry_t> entries;
  entries.reserve(ig.nodes.size());
  for (unsigned i = 0; i < ig.nodes.size(); ++i) entries.push_back({ig.nodes[i], sets[c.comp[i]]});
  return graph_t<T, Cmp>::from_sorted(entries);
}

// Topological order, a depth-first variant of Tarjan's algorithm that numbers
// nodes by their depth: each node before the nodes it has edges to, the nodes of
// a cycle adjacent in the order they were first visited, and unrelated nodes
// ascending. Meant for graphs whose targets are all keys; a target that is not a
// key is visited as a node without successors and listed too. See note [graph
// orders].
template <class T, class Cmp>
std::vector<T> tsort(const graph_t<T, Cmp> &g) {
  auto ig = index_graph(g);
  std::vector<T> res;
  for (unsigned i : index_tsort(ig.g)) res.push_back(ig.nodes[i]);
  return res;
}

// Transitive kernel, greedy: an edge is dropped exactly when its target is
// reachable from its source through the edges kept before it (see note [graph
// orders]). The keys of the result are the nodes that keep at least one edge; an
// edge from a node to itself is kept.
template <class T, class Cmp>
graph_t<T, Cmp> tkernel(const graph_t<T, Cmp> &g) {
  auto ig = index_graph(g);
  std::vector<std::pair<T, T>> edges;
  for (const auto &e : index_tkernel(ig.g)) edges.push_back({ig.nodes[e.first], ig.nodes[e.second]});
  return graph_t<T, Cmp>::from_edges({}, edges);
}

// The keys of g in s, each with its successors in s; a key stays even when none
// remain.
template <class T, class Cmp>
graph_t<T, Cmp> node_intersect(const graph_t<T, Cmp> &g, const oset_t<T, Cmp> &s) {
  std::vector<typename graph_t<T, Cmp>::entry_t> entries;
  g.for_each([&](const T &n, const oset_t<T, Cmp> &ts) {
    if (s.contains(n)) entries.push_back({n, ts & s});
  });
  return graph_t<T, Cmp>::from_sorted(entries);
}

// The keys of g not in s, each with its successors not in s.
template <class T, class Cmp>
graph_t<T, Cmp> node_delete(const graph_t<T, Cmp> &g, const oset_t<T, Cmp> &s) {
  std::vector<typename graph_t<T, Cmp>::entry_t> entries;
  g.for_each([&](const T &n, const oset_t<T, Cmp> &ts) {
    if (!s.contains(n)) entries.push_back({n, ts - s});
  });
  return graph_t<T, Cmp>::from_sorted(entries);
}

// DOT text: "digraph {", then for each key in descending order either one line
// "n -> t;" per successor t in descending order, or "n; // no targets"; then "}".
// print_node writes one node to f.
template <class T, class Cmp, class P>
void print_graph(FILE *f, const graph_t<T, Cmp> &g, P print_node) {
  fputs("digraph {\n", f);
  g.for_each_descending([&](const T &n, const oset_t<T, Cmp> &ts) {
    if (ts.empty()) {
      print_node(f, n);
      fputs("; // no targets\n", f);
      return;
    }
    for (auto t = ts.rbegin(); t != ts.rend(); ++t) {
      print_node(f, n);
      fputs(" -> ", f);
      print_node(f, *t);
      fputs(";\n", f);
    }
  });
  fputs("}\n", f);
}

// ---------------------------------------------------------------------------
// Symbols of grammars.

// Calls f with the name of every Symb in r, left operands before right ones.
// The walk keeps its own stack, so deep rules cost no machine stack.
template <class F>
void for_each_reference(rule_t r, F f) {
  rule_stack_t todo;
  todo.push(r);
  while (!todo.empty()) {
    rule_t x = todo.pop();
    if (x->kind() == rule_kind::Symb) f(x->k->name);
    rule_children_t c = children(x);
    for (unsigned i = c.n; i-- > 0;) todo.push(c.child[i]);  // the left one next
  }
}

// The names a rule refers to (its Symb names; argument texts are not looked at).
symset_t freevars_rule(rule_t r);
// The undefined symbols of g: the names its rules refer to that it does not define.
symset_t freevars(grammar_t g);
// Warns "%s is undefined" for each undefined symbol, in ascending order.
void report_undefined(grammar_t g);
// The names that two or more definitions of g define.
symset_t multiply_defined(grammar_t g);
// The definitions nothing uses: the names g defines that no definition of
// another name refers to (a definition's references to its own name do not
// count) and that are not in roots, the names the user gave as starting points.
symset_t unreferenced(grammar_t g, const symset_t &roots);
// Warns "%s is defined but never used" for each name of unreferenced(g, roots),
// in ascending order.
void report_unreferenced(grammar_t g, const symset_t &roots);
// g with every name r refers to as a node and an edge from source to it.
symgraph_t get_depend(symgraph_t g, const char *source, rule_t r);
// Every defined and every referenced name as a node, with an edge from each
// defined name to each name its definitions refer to.
symgraph_t dependency_graph(grammar_t g);
// The same graph in index form.
indexed_graph_t<const char *, name_cmp> dependency_index(grammar_t g);
// note [shared parts]
// The follow grammar's rules share parts: the context of each element of a
// sequence is the rest of the sequence followed by the context of the whole, so
// a sequence of n elements gives n contexts of lengths 1 .. n over one chain of
// rule nodes. What is found by walking such rules as trees, or as edges from
// each symbol to every name below it, is quadratic in n. reference_graph gives a
// compound part that more than one rule node holds a node of its own, walked
// once, with an edge from each holder; a part with one holder belongs to it. A
// symbol reaches the same symbols through it as through the dependency graph,
// and since rule parts cannot hold themselves, every cycle passes through a
// symbol: the symbols on cycles are the same.

// The references of the rules of g, with shared parts (note [shared parts]): a
// node per name, defined or referred to (names[i] for the first names.size()
// nodes, the defined ones first, in grammar order), then a node per shared part;
// an edge from a name to what its definitions refer to, and from a part node to
// what the part refers to.
struct reference_graph_t {
  std::vector<const char *> names;
  index_graph_t g;
};
reference_graph_t reference_graph(grammar_t g);

// Writes g to f in DOT, each node as its name in double quotes, with '"' and '\\'
// escaped by a backslash so that every name makes one valid DOT identifier.
void print_symgraph(FILE *f, const symgraph_t &g);
// print_symgraph to standard output.
void printGraph(const symgraph_t &g);

#endif
