// Graphs: the map operations, the exact orders of tsort, tkernel and print, and
// tc and scc against the slow oracle; the symbol graphs of grammars.
#include "grammar/graph.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "driver/driver.h"
#include "support/graph_oracle.h"
#include "support/grammar_text.h"

namespace {

class GraphTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

uintgraph_t from_oracle(const oracle::graph &o) {
  uintgraph_t g;
  for (const auto &e : o) g.add_edges(e.first, uintset_t::from_vector({e.second.begin(), e.second.end()}));
  return g;
}

oracle::graph to_oracle(const uintgraph_t &g) {
  oracle::graph res;
  g.for_each([&](unsigned n, const uintset_t &ts) { res[n] = std::set<unsigned>(ts.begin(), ts.end()); });
  return res;
}

// A random graph over n nodes; every node a key when all_keys, else only some.
oracle::graph random_graph(std::mt19937 &rng, unsigned n, unsigned edges, bool all_keys) {
  oracle::graph g;
  for (unsigned i = 0; i < n; ++i)
    if (all_keys || rng() % 3) g[i];
  if (g.empty()) g[0];
  std::vector<unsigned> keys;
  for (const auto &e : g) keys.push_back(e.first);
  for (unsigned i = 0; i < edges; ++i) g[keys[rng() % keys.size()]].insert(rng() % n);
  return g;
}

std::string dot(const symgraph_t &g) {
  return captured([&](FILE *f) {
    print_graph(f, g, [](FILE *out, const char *n) { fprintf(out, "\"%s\"", n); });
  });
}

symgraph_t symgraph(std::initializer_list<std::pair<const char *, const char *>> edges,
                    std::vector<const char *> nodes = {}) {
  return symgraph_t::from_edges(nodes, edges);
}

std::vector<std::string> strings(const std::vector<const char *> &v) { return {v.begin(), v.end()}; }

TEST_F(GraphTest, EdgesMakeTheirSourceAKeyButNotTheirTarget) {
  symgraph_t g;
  g.add_edge("s", "t");
  EXPECT_TRUE(g.has_node("s"));
  EXPECT_FALSE(g.has_node("t"));
  EXPECT_TRUE(g.is_edge("s", "t"));
  EXPECT_FALSE(g.is_edge("t", "s"));
  EXPECT_TRUE(g.get_targets("t").empty());
  g.add_edges("u", symset_t());
  EXPECT_TRUE(g.has_node("u"));
  g.add_node("s");
  EXPECT_EQ(g.get_targets("s").size(), 1u);
  EXPECT_EQ(g.size(), 2u);
}

TEST_F(GraphTest, ChangingAVariableLeavesItsCopiesAlone) {
  uintgraph_t a;
  a.add_edge(1, 2);
  uintgraph_t b = a;
  b.add_edge(1, 3);
  b.add_node(7);
  EXPECT_EQ(to_oracle(a), (oracle::graph{{1, {2}}}));
  EXPECT_EQ(to_oracle(b), (oracle::graph{{1, {2, 3}}, {7, {}}}));
}

// Many keys added in scrambled order stay a balanced, ordered map.
TEST_F(GraphTest, ManyKeysInAnyOrder) {
  uintgraph_t g;
  oracle::graph o;
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) {
    unsigned s = rng() % 1500, t = rng() % 1500;
    g.add_edge(s, t);
    o[s].insert(t);
  }
  EXPECT_EQ(to_oracle(g), o);
  EXPECT_EQ(g, from_oracle(o));
}

// The transitive closure holds a node in its own set only on a cycle, a self-loop
// included, and maps nodes that are only targets too.
TEST_F(GraphTest, ClosureOfSmallGraphs) {
  struct {
    oracle::graph in, out;
  } cases[] = {
      {{{1, {2}}, {2, {3}}, {3, {}}}, {{1, {2, 3}}, {2, {3}}, {3, {}}}},
      {{{1, {2}}, {2, {3}}, {3, {1}}}, {{1, {1, 2, 3}}, {2, {1, 2, 3}}, {3, {1, 2, 3}}}},
      {{{1, {1}}}, {{1, {1}}}},
      {{{1, {1, 2}}}, {{1, {1, 2}}, {2, {}}}},
      {{{1, {2}}}, {{1, {2}}, {2, {}}}},
  };
  for (const auto &c : cases) EXPECT_EQ(to_oracle(tc(from_oracle(c.in))), c.out);
}

TEST_F(GraphTest, ClosureAndComponentsAgreeWithOracle) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    unsigned n = 1 + rng() % 40;
    oracle::graph o = random_graph(rng, n, rng() % (3 * n), round % 2);
    uintgraph_t g = from_oracle(o);
    ASSERT_EQ(to_oracle(tc(g)), oracle::tc(o)) << "round " << round;
    ASSERT_EQ(to_oracle(scc(g)), oracle::scc(o)) << "round " << round;
  }
}

TEST_F(GraphTest, TsortOrders) {
  struct {
    oracle::graph in;
    std::vector<unsigned> out;
  } cases[] = {
      // No edges: ascending.
      {{{3, {}}, {1, {}}, {2, {}}}, {1, 2, 3}},
      // A chain: each node before the nodes it has edges to.
      {{{1, {2}}, {2, {3}}, {3, {}}}, {1, 2, 3}},
      // 1 <-> 2: 2 is started first and 1 is first visited from 2.
      {{{1, {2}}, {2, {1}}}, {2, 1}},
      // A self-loop is no obstacle.
      {{{1, {1, 2}}, {2, {}}}, {1, 2}},
      // A cycle 1 -> 2 -> 3 -> 1 entered from 4: its members adjacent, in visiting order.
      {{{1, {2}}, {2, {3}}, {3, {1}}, {4, {2}}, {0, {}}}, {0, 4, 2, 3, 1}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tsort(from_oracle(c.in)), c.out);
    EXPECT_EQ(oracle::tsort(c.in), c.out);
  }
}

TEST_F(GraphTest, TsortAgreesWithOracle) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    unsigned n = 1 + rng() % 30;
    oracle::graph o = random_graph(rng, n, rng() % (3 * n), true);
    ASSERT_EQ(tsort(from_oracle(o)), oracle::tsort(o)) << "round " << round;
  }
}

// A successor that is not a key is visited as a node without successors and
// listed after the node that reached it; it never starts a walk of its own.
TEST_F(GraphTest, TsortOfTargetsThatAreNoKeys) {
  EXPECT_EQ(tsort(from_oracle({{1, {3}}, {2, {}}})), (std::vector<unsigned>{1, 3, 2}));
  EXPECT_EQ(tsort(from_oracle({{1, {4}}, {3, {4}}})), (std::vector<unsigned>{1, 3, 4}));
  std::mt19937 rng(23);
  for (int round = 0; round < 400; ++round) {
    unsigned n = 1 + rng() % 30;
    oracle::graph o = random_graph(rng, n, rng() % (3 * n), false);
    ASSERT_EQ(tsort(from_oracle(o)), oracle::tsort(o)) << "round " << round;
  }
}

// A chain far longer than a recursive walk could follow on a small stack.
TEST_F(GraphTest, TsortOfLongChain) {
  std::vector<std::pair<unsigned, unsigned>> edges;
  unsigned n = 200000;
  for (unsigned i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1});
  std::vector<unsigned> order = tsort(uintgraph_t::from_edges({n - 1}, edges));
  ASSERT_EQ(order.size(), n);
  for (unsigned i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(GraphTest, KernelKeepsTheFirstRedundantEdgeInItsOrder) {
  struct {
    oracle::graph in, out;
  } cases[] = {
      // a=1, b=2, c=3: a -> b, a -> c, b -> c. c and b come first, so b -> c
      // stays, a -> b stays and a -> c is dropped.
      {{{1, {2, 3}}, {2, {3}}, {3, {}}}, {{1, {2}}, {2, {3}}}},
      // 1 -> 2 and 1 -> 3 both enter the cycle 2 <-> 3: the edge to the smaller
      // target is taken first and stays, the other is then redundant.
      {{{1, {2, 3}}, {2, {3}}, {3, {2}}}, {{1, {2}}, {2, {3}}, {3, {2}}}},
      // 3 -> 2 does not make 1 -> 3 redundant: 1 -> 2 and 1 -> 3 both stay.
      {{{1, {2, 3}}, {3, {2}}}, {{1, {2, 3}}, {3, {2}}}},
      // A self-loop stays; the only node keeps it.
      {{{1, {1}}}, {{1, {1}}}},
      // A cycle 1 -> 2 -> 3 -> 1 plus 1 -> 3: 3 -> 1 is kept first, then 2 -> 3,
      // then 1 -> 2, after which 1 -> 3 is redundant.
      {{{1, {2, 3}}, {2, {3}}, {3, {1}}}, {{1, {2}}, {2, {3}}, {3, {1}}}},
      // Nodes without edges are no keys of the kernel.
      {{{1, {}}, {2, {}}}, {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(to_oracle(tkernel(from_oracle(c.in))), c.out);
    EXPECT_EQ(oracle::tkernel(c.in), c.out);
  }
}

TEST_F(GraphTest, KernelAgreesWithOracle) {
  std::mt19937 rng(13);
  for (int round = 0; round < 600; ++round) {
    unsigned n = 1 + rng() % 40;
    unsigned edges = rng() % (4 * n);
    oracle::graph o = random_graph(rng, n, edges, round % 2);
    ASSERT_EQ(to_oracle(tkernel(from_oracle(o))), oracle::tkernel(o)) << "round " << round;
  }
}

// One large cycle with chords, where groups of kept edges merge.
TEST_F(GraphTest, KernelOfLargeCycleAgreesWithOracle) {
  std::mt19937 rng(17);
  for (int round = 0; round < 5; ++round) {
    unsigned n = 150;
    oracle::graph o;
    for (unsigned i = 0; i < n; ++i) o[i].insert((i + 1 + rng() % 3) % n);
    for (unsigned i = 0; i < 2 * n; ++i) o[rng() % n].insert(rng() % n);
    ASSERT_EQ(to_oracle(tkernel(from_oracle(o))), oracle::tkernel(o)) << "round " << round;
  }
}

// Sinks entered from many keys next to sinks entered from few, over keys that
// reach one another: the kernel drops an edge into a sink exactly when another
// kept path already leads there, however many edges enter it.
TEST_F(GraphTest, KernelOfEdgesIntoSharedSinksAgreesWithOracle) {
  std::mt19937 rng(19);
  for (int round = 0; round < 20; ++round) {
    unsigned keys = 100 + rng() % 100, sinks = 50;
    oracle::graph o;
    for (unsigned k = 0; k < keys; ++k) {
      auto &targets = o[k];
      for (unsigned i = rng() % 3; i > 0; --i) targets.insert(rng() % keys);
      // Sink 0 is entered from nearly every key, sink 1 from about half of them,
      // the others from a few.
      if (rng() % 8) targets.insert(keys);
      if (rng() % 2) targets.insert(keys + 1);
      targets.insert(keys + 2 + rng() % (sinks - 2));
    }
    ASSERT_EQ(to_oracle(tkernel(from_oracle(o))), oracle::tkernel(o)) << "round " << round;
  }
}

TEST_F(GraphTest, PrintWalksKeysAndTargetsDescending) {
  EXPECT_EQ(dot(symgraph({{"b", "a"}, {"b", "c"}})), "digraph {\n\"b\" -> \"c\";\n\"b\" -> \"a\";\n}\n");
  EXPECT_EQ(dot(symgraph({{"a", "b"}}, {"c", "b"})),
            "digraph {\n\"c\"; // no targets\n\"b\"; // no targets\n\"a\" -> \"b\";\n}\n");
  EXPECT_EQ(dot(symgraph_t()), "digraph {\n}\n");
}

TEST_F(GraphTest, RestrictionToAndWithoutNodes) {
  uintgraph_t g = from_oracle({{1, {2, 3}}, {2, {3}}, {3, {1}}});
  EXPECT_EQ(to_oracle(node_intersect(g, uintset_t{1, 3})), (oracle::graph{{1, {3}}, {3, {1}}}));
  EXPECT_EQ(to_oracle(node_intersect(g, uintset_t{2})), (oracle::graph{{2, {}}}));
  EXPECT_EQ(to_oracle(node_delete(g, uintset_t{3})), (oracle::graph{{1, {2}}, {2, {}}}));
}

// ---------------------------------------------------------------------------

TEST_F(GraphTest, ReferencedAndUndefinedSymbols) {
  rule_t r = ALT({SEQ({SYMB("b"), OPT(SYMB("c"))}),
                  MINUS(STAR(0, Infinity(), SYMB("d")), HASH(1, Num(2), RCOUNT("n", SYMB("e")))),
                  LIT("x"), PROSE("p"), CHARRANGE(1, 2), SYMB_args("f", "g")});
  symset_t used = freevars_rule(r);
  EXPECT_EQ(strings({used.begin(), used.end()}),
            (std::vector<std::string>{"b", "c", "d", "e", "f"}));
  grammar_t g = grammar_of({def("a", SEQ({SYMB("B"), SYMB("c"), SYMB("a")})), def("c", LIT("x"))});
  symset_t undefined = freevars(g);
  EXPECT_EQ(strings({undefined.begin(), undefined.end()}), (std::vector<std::string>{"B"}));
}

TEST_F(GraphTest, ReportUndefinedListsNamesAscending) {
  grammar_t g = grammar_of({def("a", SEQ({SYMB("c"), SYMB("B")}))});
  testing::internal::CaptureStderr();
  report_undefined(g);
  report_undefined(grammar_of({def("a", SYMB("a"))}));
  settings.print_errors = 0;
  report_undefined(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: B is undefined\nWarning: c is undefined\n");
}

TEST_F(GraphTest, MultiplyDefinedAndUnreferenced) {
  struct row_t {
    const char *grammar;
    std::vector<const char *> starts;
    std::vector<std::string> multiple, unreferenced;
  };
  const row_t rows[] = {
      // A start is never listed, also when nothing else names it.
      {"s = a. a = %d97.", {"s"}, {}, {}},
      {"s = a. a = %d97.", {}, {}, {"s"}},
      // A definition that refers only to itself is still unused; one that another
      // definition names is used, also when that one is unused itself.
      {"s = %d97. r = %d98 r / %d99. c = b. b = %d100.", {"s"}, {}, {"c", "r"}},
      // Several definitions of one name: listed once; the second one's reference
      // to the name is a reference to itself.
      {"s = m. m = %d97. m = %d98 m. u = %d99. u = %d100.", {"s"}, {"m", "u"}, {"u"}},
      // A name referred to by a symbol it does not define, and starts that the
      // grammar does not define, change nothing.
      {"s = x. t = %d97.", {"s", "nosuch"}, {}, {"t"}},
  };
  for (const row_t &row : rows) {
    grammar_t g = read_grammar(row.grammar);
    symset_t starts = symset_t::from_vector({row.starts.begin(), row.starts.end()});
    symset_t multiple = multiply_defined(g), unused = unreferenced(g, starts);
    EXPECT_EQ(strings({multiple.begin(), multiple.end()}), row.multiple) << row.grammar;
    EXPECT_EQ(strings({unused.begin(), unused.end()}), row.unreferenced) << row.grammar;
  }
}

TEST_F(GraphTest, DependencyGraphOfGrammar) {
  // Two definitions of a merge their edges; b is referenced only.
  grammar_t g = grammar_of({def("a", SEQ({SYMB("b"), SYMB("a")})), def("a", SYMB("c")),
                            def("c", LIT("x"))});
  symgraph_t d = dependency_graph(g);
  EXPECT_EQ(dot(d), "digraph {\n\"c\"; // no targets\n\"b\"; // no targets\n"
                    "\"a\" -> \"c\";\n\"a\" -> \"b\";\n\"a\" -> \"a\";\n}\n");
  symgraph_t e;
  e.add_node("a");
  e = get_depend(e, "a", SEQ({SYMB("b"), SYMB("a")}));
  e.add_node("a");
  e = get_depend(e, "a", SYMB("c"));
  e.add_node("c");
  e = get_depend(e, "c", LIT("x"));
  EXPECT_EQ(e, d);
}

}  // namespace
