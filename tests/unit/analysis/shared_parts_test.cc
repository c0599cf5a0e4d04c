// The empty-string fixpoint and the recursive symbols on rules that share parts
// (as the follow grammar's do), against their definitions walked as trees.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "driver/driver.h"
#include "grammar/graph.h"
#include "support/grammar_text.h"

namespace {

class SharedPartsTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

std::string names(const symset_t &s) {
  std::string res;
  for (const char *n : s) res += std::string(n) + " ";
  return res;
}

// Random grammars over d0 .. d5 (d6 undefined) in which some rule parts are held
// by several rules.
struct maker_t {
  explicit maker_t(unsigned seed) : rng(seed) {}
  std::mt19937 rng;
  std::vector<rule_t> made;  // parts to share
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
  rule_t rule(int depth) {
    if (!made.empty() && pick(4) == 0) return made[pick(static_cast<unsigned>(made.size()))];
    rule_t res;
    switch (depth == 0 ? 6 + pick(3) : pick(9)) {
      case 0: res = SEQ({rule(depth - 1), rule(depth - 1)}); break;
      case 1: res = ALT({rule(depth - 1), rule(depth - 1)}); break;
      case 2: res = OPT(rule(depth - 1)); break;
      case 3: res = STAR(pick(3), Infinity(), rule(depth - 1)); break;
      case 4: res = HASH(pick(3), Num(1 + pick(3)), rule(depth - 1)); break;
      case 5: res = MINUS(rule(depth - 1), rule(depth - 1)); break;
      case 6: res = SYMB(str_printf("d%u", pick(7))); break;
      case 7: res = LIT(pick(2) ? "" : "x"); break;
      default: res = CHARRANGE('a', 'c'); break;
    }
    made.push_back(res);
    return res;
  }
  grammar_t grammar() {
    made.clear();
    list_builder<definition_t> g;
    for (unsigned i = 0; i < 6; ++i) g.push_back(def(str_printf("d%u", i), rule(3)));
    if (pick(2)) g.push_back(def("d2", rule(2)));  // a second definition
    grammar_t res = g.list();
    return append(res, follow_grammar(res));
  }
};

// The least fixpoint, each definition walked as a tree until nothing changes.
symset_t empty_by_trees(grammar_t g) {
  empty_set_t e;
  for (bool changed = true; changed;) {
    changed = false;
    for (definition_t d : each(g))
      if (!e.contains(d->name) && empty_rule(e, d->rule)) {
        e.index.insert(d->name);
        changed = true;
      }
  }
  std::vector<const char *> v;
  for (definition_t d : each(g))
    if (e.contains(d->name)) v.push_back(d->name);
  return symset_t::from_vector(v);
}

TEST_F(SharedPartsTest, EmptyStringsAndRecursionAsOnTrees) {
  maker_t make(3);
  for (int round = 0; round < 300; ++round) {
    reset_globals();
    grammar_t g = make.grammar();
    EXPECT_EQ(names(maybe_empty_set(g).names), names(empty_by_trees(g))) << show(g);
    // Recursive: on a cycle of the dependency graph; depending: reaching one.
    symgraph_t reach = tc(dependency_graph(g));
    std::vector<const char *> rec, dep;
    symset_t keys = reach.keys();
    for (const char *n : keys)
      if (reach.is_edge(n, n)) rec.push_back(n);
    symset_t recursive = symset_t::from_vector(rec);
    for (const char *n : keys)
      if (!recursive.contains(n) && reach.get_targets(n).intersects(recursive)) dep.push_back(n);
    testing::internal::CaptureStderr();
    init_recursive(g);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(recursive_symbols(g)), names(recursive)) << show(g);
    EXPECT_EQ(names(globals.depends_on_recursive.of(g)), names(symset_t::from_vector(dep))) << show(g);
  }
}

TEST_F(SharedPartsTest, LongSequenceOfOptionalSymbols) {
  // The follow grammar of a sequence of n elements holds n contexts of lengths
  // 1 .. n over one chain. Walked as trees that is n^2 / 2 steps; how long the
  // walks take on long sequences is measured by bench/conflicts_bench.py. The
  // sequence stays short enough for the rule builders' recursion on a test
  // thread's stack under the sanitizers.
  std::vector<rule_t> elements;
  list_builder<definition_t> defs;
  const unsigned n = 3000;
  for (unsigned i = 0; i < n; ++i) {
    const char *x = str_printf("x%u", i);
    elements.push_back(OPT(SYMB(x)));
    defs.push_back(def(x, LIT("q")));
  }
  grammar_t g = cons(def("s", SEQ(elements)), defs.list());
  grammar_t extended = append(g, follow_grammar(g));
  empty_set_t e = maybe_empty_set(extended);
  EXPECT_TRUE(e.contains("s"));
  EXPECT_TRUE(e.contains("FOLLOW_x0"));
  EXPECT_FALSE(e.contains("x0"));
  testing::internal::CaptureStderr();
  init_recursive(extended);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(recursive_symbols(extended).empty());
}

}  // namespace
