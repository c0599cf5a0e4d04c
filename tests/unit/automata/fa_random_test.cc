// Randomized checks of the automata against slow or independent computations:
// the unfolded view against the NFA store, minimization against the automaton it
// minimizes, and the answers of lookahead automata.
#include "automata/fa.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "automata/internal.h"
#include "driver/driver.h"
#include "support/grammar_text.h"
#include "unit/automata/fa_text.h"

namespace {

class AutomataRandomTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

// Random rules over the bytes a, b, c and the symbols d0 .. d(n-1), any of which
// may refer to any other (so some are recursive).
struct rule_maker_t {
  std::mt19937 rng;
  unsigned symbols;
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
  rule_t leaf() {
    switch (pick(6)) {
      case 0: return LIT("");
      case 1: return LIT(pick(2) ? "a" : "ab");
      case 2: {
        unsigned lo = 'a' + pick(3);
        return CHARRANGE(lo, lo + pick(2));
      }
      case 3: return PROSE("prose");
      default: return SYMB(str_printf("d%u", pick(symbols + 1)));  // d(n) is undefined
    }
  }
  rule_t rule(int depth) {
    if (depth == 0) return leaf();
    switch (pick(9)) {
      case 0: return OPT(rule(depth - 1));
      case 1:
      case 2: return SEQ({rule(depth - 1), rule(depth - 1)});
      case 3:
      case 4: return ALT({rule(depth - 1), rule(depth - 1)});
      case 5: return STAR(pick(3), pick(3) ? Num(pick(4)) : Infinity(), rule(depth - 1));
      case 6: return HASH(pick(2), pick(2) ? Num(1 + pick(2)) : Infinity(), rule(depth - 1));
      case 7: return RCOUNT("n", rule(depth - 1));
      default: return leaf();
    }
  }
  grammar_t grammar() {
    list_builder<definition_t> g;
    for (unsigned i = 0; i < symbols; ++i) g.push_back(def(str_printf("d%u", i), rule(3)));
    return g.list();
  }
};

bool same_dfa(const dfa_t &a, const dfa_t &b) { return dfa_text(a) == dfa_text(b) && a.num_states == b.num_states; }

// The automaton of roots from the store.
dfa_t from_store(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand) {
  stored_t s = store_roots(c, roots, expand, true);
  return nfa_distinguish(s.entries, s.accepting, s.bounds);
}

TEST_F(AutomataRandomTest, UnfoldedViewBuildsTheAutomatonOfTheStore) {
  // The unfolded view must give the store's automaton state for state, with
  // expansion on and off, including automata that reach the state limit; also
  // when the sets that decisions share are thinned out before every decision.
  rule_maker_t make{std::mt19937(9), 5};
  int compared = 0;
  for (int round = 0; round < 80; ++round) {
    reset_process_state();
    if (round % 2) automata_state.store_limit_for_tests = 1;
    grammar_t g = make.grammar();
    caught_stderr([&] {
      nfa_grammar_cache_t &c = nfa_grammar(g, recursive_symbols(g));
      for (int decision = 0; decision < 4; ++decision) {
        std::vector<rule_t> roots;
        rule_t rc = make.rule(2);
        for (unsigned a = 0, n = 2 + make.pick(2); a < n; ++a) roots.push_back(SEQ({make.rule(3), rc}));
        for (bool expand : {true, false}) {
          expansion_t ex = nfa_expansion(c, roots, expand);
          if (ex.states > 4000) continue;
          dfa_t stored = from_store(c, roots, expand);
          ASSERT_EQ(ex.states, nfa_store.nfa_number_of_states - 1) << show(roots[0]);
          dfa_t unfolded = unfold_distinguish(c, roots, expand, 1u << 24, 0);
          ASSERT_TRUE(same_dfa(stored, unfolded))
              << "round " << round << " decision " << decision << " expand " << expand << "\n"
              << show(g) << "roots: " << show(roots[0]) << " / " << show(roots[1]) << "\nstore:    "
              << dfa_text(stored) << "\nunfolded: " << dfa_text(unfolded);
          ++compared;
        }
      }
    });
  }
  EXPECT_GT(compared, 500);
}

TEST_F(AutomataRandomTest, UnfoldedViewTellsApartRulesThatDifferInOneField) {
  // Templates are shared between rules of equal shape: rules that differ only in
  // a text, a bound, a count, a symbol, the order or the kind of their operands
  // must each get their own, or the second decision would reuse the first one's
  // automaton. Each pair is decided in turn in one cache, against the store.
  grammar_t g = grammar_of({def("d0", ALT({SEQ({LIT("a"), SYMB("d0")}), LIT("b")})),
                            def("d1", ALT({SEQ({LIT("a"), SYMB("d1")}), LIT("c")}))});
  rule_t a = LIT("a"), b = LIT("b");
  const std::vector<std::pair<rule_t, rule_t>> pairs = {
      {LIT("ab"), LIT("ac")},
      {CHARRANGE('a', 'b'), CHARRANGE('a', 'c')},
      {STAR(1, Num(2), a), STAR(1, Num(3), a)},
      {STAR(1, Num(3), a), STAR(2, Num(3), a)},
      {STAR(0, Infinity(), a), STAR(0, Num(2), a)},
      {SYMB("d0"), SYMB("d1")},
      {SEQ({a, b}), SEQ({b, a})},
      {SEQ({a, b}), ALT({a, b})},
      {OPT(a), STAR(0, Infinity(), a)},
  };
  caught_stderr([&] {
    for (bool expand : {true, false}) {
      reset_process_state();
      nfa_grammar_cache_t &c = nfa_grammar(g, recursive_symbols(g));
      for (const auto &[x, y] : pairs) {
        for (rule_t r : {x, y}) {
          // A fresh context each time, as the conflict check makes them.
          std::vector<rule_t> roots = {SEQ({r, SEQ({LIT("a"), LIT("c")})}),
                                       SEQ({a, SEQ({LIT("a"), LIT("c")})})};
          dfa_t stored = from_store(c, roots, expand);
          dfa_t unfolded = unfold_distinguish(c, roots, expand, 1u << 24, 0);
          ASSERT_TRUE(same_dfa(stored, unfolded))
              << show(r) << " expand " << expand << "\nstore:    " << dfa_text(stored)
              << "\nunfolded: " << dfa_text(unfolded);
        }
      }
    }
  });
}

TEST_F(AutomataRandomTest, UnfoldedPathWritesTheWarningsOfTheStore) {
  // The warnings of translation into the store, decision after decision, are
  // the ones the scan of the unfolded path writes, in the same order, with the
  // same count of repeats.
  rule_maker_t make{std::mt19937(31), 5};
  int ordered = 0;  // runs with two or more different warnings, whose order counts
  for (int round = 0; round < 300; ++round) {
    grammar_t g = make.grammar();
    // The choices of the grammar's own rules, as the conflict report asks for
    // them: a recursive symbol's body then holds the alternatives themselves.
    std::vector<std::vector<rule_t>> decisions;
    for (definition_t d : each(g)) {
      std::vector<rule_t> roots;
      rule_t rc = SYMB(str_printf("d%u", make.pick(make.symbols)));
      if (d->rule->kind() == rule_kind::Alt) {
        for (rule_t a : each(alt2rules(d->rule))) roots.push_back(SEQ({a, rc}));
      } else {
        roots = {SEQ({d->rule, rc}), SEQ({LIT(""), rc})};
      }
      decisions.push_back(roots);
    }
    for (bool expand : {true, false}) {
      auto warnings = [&](bool store) {
        reset_process_state();
        return caught_stderr([&] {
          nfa_grammar_cache_t &c = nfa_grammar(g, recursive_symbols(g));
          for (const std::vector<rule_t> &roots : decisions) {
            if (store)
              store_roots(c, roots, expand, false);
            else
              nfa_scan_warnings(c, roots, expand);
          }
          nfa_report_repeats();
        });
      };
      std::string stored = warnings(true), scanned = warnings(false);
      ASSERT_EQ(scanned, stored) << "round " << round << " expand " << expand << "\n" << show(g);
      ordered += stored.find("Prose") != std::string::npos && stored.find("missing") != std::string::npos;
    }
  }
  EXPECT_GT(ordered, 50);
}

TEST_F(AutomataRandomTest, UnfoldedViewGivesUpPastItsBudget) {
  grammar_t g = grammar_of({def("a", ALT({LIT("x"), LIT("y")})), def("b", SEQ({SYMB("a"), SYMB("a"), SYMB("a")})),
                            def("c", SEQ({SYMB("b"), SYMB("b"), SYMB("b")}))});
  caught_stderr([&] {
    nfa_grammar_cache_t &c = nfa_grammar(g, recursive_symbols(g));
    std::vector<rule_t> roots{SEQ({SYMB("c"), LIT("1")}), SEQ({SYMB("c"), LIT("2")})};
    EXPECT_THROW(unfold_distinguish(c, roots, true, 10, 0), unfold_budget_exceeded);
  });
}

// ---------------------------------------------------------------------------
// Minimization.

// A random automaton over the bytes a .. d, some states without a record, some
// with lo 255 and no runs.
dfa_t random_dfa(std::mt19937 &rng) {
  auto pick = [&](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
  dfa_t d = dfa_create();
  unsigned n = 2 + pick(10);
  while (d.num_states < n) dfa_fresh_state(d);
  for (unsigned s = 1; s < n; ++s) {
    unsigned kind = pick(6);
    if (kind == 0) continue;
    trans_t t;
    if (kind > 1) {
      t.lo = 'a' + pick(3);
      unsigned end = t.lo;
      for (unsigned r = 0, runs = 1 + pick(3); r < runs && end < 'e'; ++r) {
        end += 1 + pick(2);
        unsigned target = pick(n);
        if (!t.runs.empty() && t.runs.back().target == target)
          t.runs.back().end = end;
        else
          t.runs.push_back({target, end});
      }
    }
    dfa_set_trans(d, s, t);
    if (pick(3) == 0) {
      std::vector<unsigned> a{1 + pick(3)};
      if (pick(3) == 0) a.push_back(1 + pick(3));
      dfa_add_final(d, s, uintset_t::from_vector(a));
    }
  }
  return d;
}

// The attributes after each input of up to three bytes from a .. e, in order.
std::vector<std::string> decisions(const dfa_t &d) {
  std::vector<std::string> res;
  std::vector<std::pair<unsigned, std::string>> level{{1, ""}};
  for (int len = 0; len <= 3; ++len) {
    std::vector<std::pair<unsigned, std::string>> next;
    for (const auto &[s, w] : level) {
      std::string attrs;
      for (unsigned a : dfa_attrs(d, s)) attrs += std::to_string(a) + ",";
      res.push_back(w + ":" + attrs);
      for (unsigned char c = 'a'; c <= 'e'; ++c) next.push_back({dfa_step(d, s, c), w + char(c)});
    }
    level.swap(next);
  }
  return res;
}

TEST_F(AutomataRandomTest, MinimizedAutomataDecideAsTheOriginals) {
  std::mt19937 rng(2234);
  for (int round = 0; round < 1000; ++round) {
    dfa_t d = random_dfa(rng);
    std::string before = dfa_text(d);
    std::vector<std::string> expected = decisions(d);
    dfa_t m = dfa_minimize(d);
    ASSERT_EQ(decisions(m), expected) << before << "\n" << dfa_text(m);
    EXPECT_LE(m.num_states, d.num_states);
    EXPECT_EQ(dfa_trans(m, 0), nullptr);
    EXPECT_FALSE(dfa_is_final(m, 0));
    // Different attribute sets are never merged: each set of the input that some
    // input reaches is still there.
    dfa_t again = m;
    dfa_t mm = dfa_minimize(again);
    EXPECT_EQ(mm.num_states, m.num_states) << "minimizing twice\n" << before;
  }
}

// ---------------------------------------------------------------------------
// Lookahead automata.

// Tie-breaking as it reads, over the transitive closure of the automaton: the
// attribute each final state with several gets, and the counts.
void tiebreak_by_closure(dfa_t &d, conflict_counts_t &n) {
  uintgraph_t reach = dfa_reachable(d);
  std::vector<unsigned> single, multi;
  uintset_t single_attrs;
  for (unsigned f : d.finals) {
    uintset_t a = dfa_attrs(d, f);
    if (a.size() == 1) {
      single.push_back(f);
      single_attrs |= a;
    } else if (a.size() > 1) {
      multi.push_back(f);
    }
  }
  for (unsigned f : multi) {
    uintset_t a = dfa_attrs(d, f), w = a;
    for (unsigned g : single)
      if (reach.is_edge(g, f)) w -= dfa_attrs(d, g);
    uintset_t excl = w - single_attrs;
    unsigned x = w.size() == 1 ? w[0] : excl.size() == 1 ? excl[0] : a.smallest();
    if (w.size() == 1 || excl.size() == 1) {
      ++n.num_conflicts_resolved;
      if (!leq_all(x, a)) ++n.num_conflicts_change_order;
    } else {
      ++n.num_conflicts_unresolved;
    }
    dfa_set_final(d, f, uintset_t{x});
  }
}

TEST_F(AutomataRandomTest, WhatLiesAheadAndBehindIsWhatTheClosureReaches) {
  // The attributes ahead of each state, the tie-breaking (which looks behind a
  // final state) and the loops found for unbounded lookahead, against the
  // transitive closure of the automaton.
  std::mt19937 rng(4127);
  for (int round = 0; round < 1000; ++round) {
    dfa_t d = random_dfa(rng);
    std::string text = dfa_text(d);
    uintgraph_t reach = dfa_reachable(d);
    std::vector<uintset_t> ahead = reachable_attributes(d);
    uintset_t behind_loop;
    for (unsigned s = 1; s < d.num_states; ++s) {
      uintset_t expected = dfa_attrs(d, s);
      for (unsigned t : reach.get_targets(s)) expected |= dfa_attrs(d, t);
      ASSERT_EQ(ahead[s], expected) << text << "state " << s;
      if (reach.get_targets(s).contains(s))
        for (unsigned t : reach.get_targets(s)) behind_loop |= dfa_attrs(d, t);
    }
    std::string err = caught_stderr([&] { EXPECT_EQ(dfa_unbounded(d), !behind_loop.empty()) << text; });
    if (!behind_loop.empty()) {
      std::string attrs;
      for (unsigned a : behind_loop) attrs += " " + std::to_string(a);
      EXPECT_EQ(err, "The following attributes may require unbounded lookahead:" + attrs + "\n") << text;
    }
    dfa_t expected = d;
    conflict_counts_t by_closure;
    tiebreak_by_closure(expected, by_closure);
    conflict_counts = conflict_counts_t{};
    caught_stderr([&] { dfa_tiebreak(d); });
    ASSERT_EQ(dfa_text(d), dfa_text(expected)) << text;
    EXPECT_EQ(conflict_counts.num_conflicts_resolved, by_closure.num_conflicts_resolved) << text;
    EXPECT_EQ(conflict_counts.num_conflicts_unresolved, by_closure.num_conflicts_unresolved) << text;
    EXPECT_EQ(conflict_counts.num_conflicts_change_order, by_closure.num_conflicts_change_order) << text;
  }
}

TEST_F(AutomataRandomTest, LookaheadAutomataGiveOneAnswerPerFinalState) {
  rule_maker_t make{std::mt19937(77), 4};
  for (int round = 0; round < 60; ++round) {
    reset_process_state();
    grammar_t g = make.grammar();
    caught_stderr([&] {
      list_t<rule_t> alternatives = nullptr;
      for (int a = 0; a < 3; ++a) alternatives = cons(make.rule(3), alternatives);
      std::optional<dfa_t> d = lookahead_dfa(g, alternatives, make.rule(2), "s");
      ASSERT_TRUE(d);
      for (unsigned f : d->finals) {
        ASSERT_EQ(dfa_attrs(*d, f).size(), 1u) << round;
        EXPECT_LE(dfa_attrs(*d, f)[0], 3u);
      }
    });
  }
}

}  // namespace
