// Slow, obvious versions of the graph algorithms, to check the fast ones against.
//
// Graphs here are std::map from a node to the std::set of its successors; every
// function follows the wording of the algorithm it mirrors, step by step, with no
// regard for cost.
#ifndef TOLVAR_TESTS_SUPPORT_GRAPH_ORACLE_H
#define TOLVAR_TESTS_SUPPORT_GRAPH_ORACLE_H

#include <climits>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <vector>

namespace oracle {

using graph = std::map<unsigned, std::set<unsigned>>;

// Every node, keys and successors alike.
inline std::set<unsigned> all_nodes(const graph &g) {
  std::set<unsigned> res;
  for (const auto &e : g) {
    res.insert(e.first);
    res.insert(e.second.begin(), e.second.end());
  }
  return res;
}

// The nodes reachable from n by one or more edges, by depth-first search.
inline std::set<unsigned> reachable(const graph &g, unsigned n) {
  std::set<unsigned> seen;
  std::vector<unsigned> todo;
  auto push_successors = [&](unsigned x) {
    auto e = g.find(x);
    if (e == g.end()) return;
    for (unsigned t : e->second)
      if (seen.insert(t).second) todo.push_back(t);
  };
  push_successors(n);
  while (!todo.empty()) {
    unsigned x = todo.back();
    todo.pop_back();
    push_successors(x);
  }
  return seen;
}

inline graph tc(const graph &g) {
  graph res;
  for (unsigned n : all_nodes(g)) res[n] = reachable(g, n);
  return res;
}

// The component of n: n and every node that reaches n and is reached from it.
inline graph scc(const graph &g) {
  graph closure = tc(g), res;
  for (unsigned n : all_nodes(g)) {
    res[n].insert(n);
    for (unsigned m : closure[n])
      if (closure[m].count(n)) res[n].insert(m);
  }
  return res;
}

// The depth-numbering walk, recursive, with the result built at its front. A
// successor that is not a key is walked as a node without successors.
inline std::vector<unsigned> tsort(const graph &g) {
  std::map<unsigned, unsigned> num;
  for (const auto &e : g) num[e.first] = 0;
  std::vector<unsigned> stack;
  std::list<unsigned> result;
  std::function<void(unsigned, unsigned)> visit = [&](unsigned v, unsigned d) {
    stack.push_back(v);
    num[v] = d;
    auto e = g.find(v);
    if (e != g.end())
      for (unsigned w : e->second) {
        if (num[w] == 0) visit(w, d + 1);
        if (num[w] < num[v]) num[v] = num[w];
      }
    if (num[v] == d) {
      unsigned x;
      do {
        x = stack.back();
        stack.pop_back();
        num[x] = UINT_MAX;
        result.push_front(x);
      } while (x != v);
    }
  };
  for (auto e = g.rbegin(); e != g.rend(); ++e)
    if (num[e->first] == 0) visit(e->first, 1);
  return std::vector<unsigned>(result.begin(), result.end());
}

// The greedy kernel with the closure of the kept edges updated after every edge.
inline graph tkernel(const graph &g) {
  graph kernel, t;
  for (auto e = g.rbegin(); e != g.rend(); ++e) {
    unsigned s = e->first;
    for (unsigned target : e->second) {
      if (t[s].count(target)) continue;
      kernel[s].insert(target);
      std::set<unsigned> ts = t[s];
      ts.insert(t[target].begin(), t[target].end());
      ts.insert(target);
      t[s] = ts;
      for (auto &x : t)
        if (x.first != s && x.second.count(s)) x.second.insert(ts.begin(), ts.end());
    }
  }
  return kernel;
}

}  // namespace oracle

#endif
