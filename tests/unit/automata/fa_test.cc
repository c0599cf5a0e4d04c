// The NFA builders and translation, closure and transitions, the subset
// construction, minimization, tie-breaking, short-circuiting, examples and dumps,
// on small fixed automata.
#include "automata/fa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "analysis/analyze.h"
#include "automata/internal.h"
#include "driver/driver.h"
#include "support/grammar_text.h"
#include "unit/automata/fa_text.h"

namespace {

class AutomataTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

rule_t x() { return CHARRANGE('x', 'x'); }

// The store after translating r in g (no recursive symbols unless given).
std::string translated(rule_t r, grammar_t g = nullptr, symset_t rec = {}) {
  nfa_init();
  nfa_sharing_t sharing;
  rule2nfa0(rec, sharing, g, r);
  return store_text();
}

// ---------------------------------------------------------------------------
// Builders and translation: the states are numbered in the order the builders
// create them.

TEST_F(AutomataTest, FragmentsOfLeavesAndRepetitions) {
  struct {
    const char *what;
    rule_t r;
    const char *store;
  } cases[] = {
      {"ab: one state per byte, both cases", LIT("ab"), "1[A,a]>2 2[B,b]>3"},
      {"the empty literal", LIT(""), "1>2"},
      {"a range is one transition", CHARRANGE(48, 57), "1[0-9]>2"},
      {"a reversed range matches nothing (not the empty string)", CHARRANGE(57, 48), "1[<EMPTY>]>2"},
      {"codes above the bytes are left out", CHARRANGE(250, 300), "1[0xfa-0xff]>2"},
      {"a range of codes above the bytes matches nothing", CHARRANGE(300, 400), "1[<EMPTY>]>2"},
      {"codes beyond 32 bits are not cut to small ones", CHARRANGE(number_t(1) << 32 | 65, number_t(1) << 32 | 66),
       "1[<EMPTY>]>2"},
      {"an option", OPT(x()), "1[x]>2 2~6 3>4 4~6 5>1 5~3"},
      {"2*4x: four copies, ways out after the second and third and at the end",
       STAR(2, Num(4), x()), "1>3 3[x]>4 4~5 5[x]>6 6>2 6~7 7[x]>8 8>2 8~9 9[x]>10 10~2"},
      {"2*x: three copies, the third in a loop", STAR(2, Infinity(), x()),
       "1>3 3[x]>4 4~5 5[x]>6 6~9 7[x]>8 8~9 9>7 9~10 10~2"},
      {"0*0x is the empty string", STAR(0, Num(0), x()), "1>2"},
      {"3*2x is the empty string", STAR(3, Num(2), x()), "1>2"},
      {"*x", STAR(0, Infinity(), x()), "1[x]>2 2~3 3>1 3~4"},
      {"@repeat is approximated by a loop", RCOUNT("n", x()), "1[x]>2 2~3 3>1 3~4"},
  };
  for (const auto &c : cases) {
    std::string err = caught_stderr([&] { EXPECT_EQ(translated(c.r), c.store) << c.what; });
    (void)err;
  }
}

TEST_F(AutomataTest, RecursiveSymbolsAreSharedWithAChainToEveryUse) {
  // r = %d97 [r]: the body is translated once, at the first use; each use adds a
  // state to the chain from the shared exit 2 (7, 16, 19) and leads to its own
  // exit (6, 15, 18).
  grammar_t g = grammar_of({def("r", SEQ({CHARRANGE(97, 97), OPT(SYMB("r"))}))});
  symset_t rec{"r"};
  EXPECT_EQ(translated(SEQ({SYMB("r"), SYMB("r")}), g, rec),
            "1~12 2>6 2~7 3[a]>4 4~10 5~1 6~11 7>15 7~16 8>9 9~11 10>5 10~8 11~13 12>3 13~2 "
            "14~1 15~17 16>18 16~19 17~1 18~21 20>14");
}

TEST_F(AutomataTest, NonRecursiveSymbolsAreCopiedUnlessExpansionIsOff) {
  grammar_t g = grammar_of({def("a", LIT("q"))});
  rule_t twice = SEQ({SYMB("a"), SYMB("a")});
  EXPECT_EQ(translated(twice, g), "1[Q,q]>2 2~3 3[Q,q]>4 4~6 5>1");
  settings.expand_nonrec = 0;
  std::string shared = translated(twice, g);
  EXPECT_EQ(shared, "1~3 2>6 2~7 3[Q,q]>4 4~2 5~1 6~8 7>9 7~10 8~1 9~12 11>5");
}

TEST_F(AutomataTest, ConstructionWarningsAreWrittenOncePerRun) {
  // A missing symbol, a prose text and a counted repetition, each met three
  // times: each warning once; the repeats of the first two are counted.
  rule_t r = SEQ({SYMB("gone"), PROSE("text"), RCOUNT("n", x())});
  std::string err = caught_stderr([&] {
    for (int i = 0; i < 3; ++i) translated(r);
    nfa_report_repeats();
  });
  EXPECT_EQ(err,
            "Warning: missing definition for gone in rule2nfa\n"
            "Warning: NFA conversion with Prose not supported\n"
            "Warning: using an approximation for @repeat in rule2nfa\n"
            "Warning: 4 repeats of the automaton construction warnings above were left out\n");
}

TEST_F(AutomataTest, NoRepeatLineWithoutRepeats) {
  std::string err = caught_stderr([&] {
    translated(SYMB("gone"));
    nfa_report_repeats();
  });
  EXPECT_EQ(err, "Warning: missing definition for gone in rule2nfa\n");
}

TEST_F(AutomataTest, ExpansionCountsTheStatesTranslationMakes) {
  // The counts decide which way a decision is built; they must match the store.
  grammar_t g = grammar_of({def("r", SEQ({CHARRANGE(97, 97), OPT(SYMB("r"))})), def("a", STAR(2, Num(3), LIT("pq"))),
                            def("l", HASH(1, Infinity(), SYMB("a")))});
  reset_globals();
  std::string err = caught_stderr([&] {
    symset_t rec = recursive_symbols(g);
    nfa_grammar_cache_t &c = nfa_grammar(g, rec);
    std::vector<rule_t> roots{SEQ({SYMB("l"), SYMB("r")}), SEQ({SYMB("r"), SYMB("a"), SYMB("r")}), LIT("")};
    expansion_t ex = nfa_expansion(c, roots, true);
    nfa_init();
    for (std::size_t i = 0; i < roots.size(); ++i) {
      unsigned before = nfa_store.nfa_number_of_states;
      nfa_sharing_t sharing;
      nfa_translate(c, sharing, roots[i], true, true);
      EXPECT_EQ(ex.alt_states[i], nfa_store.nfa_number_of_states - before) << i;
    }
    EXPECT_EQ(ex.states, nfa_store.nfa_number_of_states - 1);
  });
}

// ---------------------------------------------------------------------------
// Closure and transitions.

TEST_F(AutomataTest, ClosureAndTransitionsOfStateSets) {
  // (x | "") "ab": from the entry, the closure reaches the x transition and,
  // through the empty literal, the A/a transition.
  nfa_init();
  unsigned e = rule2nfa(nullptr, SEQ({ALT({x(), LIT("")}), LIT("ab")}));
  nstate_t c = epsilon_close(stset2nstate(uintset_t{e}));
  EXPECT_TRUE(nstate_member(c, e));
  nstate_runs_t t = transitions(c);
  EXPECT_EQ(t.lo, unsigned('A'));
  // A, nothing up to a, a (to the same states as A), nothing up to x, x.
  ASSERT_EQ(t.runs.size(), 5u);
  const unsigned ends[] = {'B', 'a', 'b', 'x', 'y'};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.runs[i].first, ends[i]);
  EXPECT_TRUE(t.runs[1].second.states.empty());
  EXPECT_TRUE(t.runs[3].second.states.empty());
  EXPECT_EQ(t.runs[0].second, t.runs[2].second);
  EXPECT_FALSE(t.runs[0].second == t.runs[4].second);

  // No labelled transition at all.
  nstate_runs_t none = transitions(epsilon_close(stset2nstate(uintset_t{rule2nfa(nullptr, LIT(""))})));
  EXPECT_EQ(none.lo, 255u);
  EXPECT_TRUE(none.runs.empty());
}

// ---------------------------------------------------------------------------
// The subset construction.

// The distinguishing automaton of literal alternatives with an empty context.
dfa_t distinguish(std::initializer_list<const char *> alternatives) {
  nfa_init();
  std::vector<unsigned> entries, accepting, bounds;
  for (const char *a : alternatives) {
    bounds.push_back(nfa_store.nfa_number_of_states);
    unsigned e = rule2nfa(nullptr, LIT(a));
    entries.push_back(e);
    accepting.push_back(get_final(e));
  }
  return nfa_distinguish(uintset_t::from_vector(entries), uintset_t::from_vector(accepting), bounds);
}

TEST_F(AutomataTest, SubsetConstructionOnLiterals) {
  struct {
    std::initializer_list<const char *> alternatives;
    const char *dfa;
    const char *why;
  } cases[] = {
      {{"ab", "cd"}, "1:65 66>2 67>0 68>3 97>0 98>2 99>0 100>3; 2{1}; 3{2}; ",
       "A/a and C/c lead to decided states, the bytes between to the dead state"},
      {{"ab", "ac"}, "1:65 66>2 97>0 98>2; 2:66 67>3 68>4 98>0 99>3 100>4; 3{1}; 4{2}; ",
       "the state after a is neither final nor decided"},
      {{"a", "ab"}, "1:65 66>2 97>0 98>2; 2{1}:66 67>3 98>0 99>3; 3{2}; ",
       "the state after a matched 1 and is expanded, since 2 is still possible"},
      {{"a", "a"}, "1:65 66>2 97>0 98>2; 2{1,2}:255; ",
       "identical alternatives are never decided; a state with nothing to read gets lo 255"},
  };
  for (const auto &c : cases) EXPECT_EQ(dfa_text(distinguish(c.alternatives)), c.dfa) << c.why;
}

TEST_F(AutomataTest, SpanningTreeAndExamples) {
  // 1 -tab-> 2 -200-> 3 -backslash-> 4, and an unreachable 5.
  dfa_t d = dfa_create();
  for (int i = 0; i < 5; ++i) dfa_fresh_state(d);
  dfa_set_trans(d, 1, trans_t{9, {{2, 10}}});
  dfa_set_trans(d, 2, trans_t{200, {{3, 201}}});
  dfa_set_trans(d, 3, trans_t{'\\', {{4, '\\' + 1}}});
  std::vector<unsigned> parent = dfa_spantree(d);
  EXPECT_EQ(parent, (std::vector<unsigned>{0, 0, 1, 2, 3, 0}));
  auto example = [&](unsigned s) { return captured([&](FILE *f) { dfa_example(f, d, parent, s); }); };
  EXPECT_EQ(example(1), "<the empty string>\n");
  EXPECT_EQ(example(4), "\\t\\310\\\\\n");
  EXPECT_EQ(example(5), "<no input reaches state 5>\n");
  // A range is shown by its first printable byte (a space counts).
  dfa_set_trans(d, 1, trans_t{0, {{2, 'k'}}});
  EXPECT_EQ(example(2), " \n");
}

// ---------------------------------------------------------------------------
// Minimization.

dfa_t with_states(unsigned n) {
  dfa_t d = dfa_create();
  while (d.num_states < n) dfa_fresh_state(d);
  return d;
}

TEST_F(AutomataTest, MinimizationOfEdgeCases) {
  {
    // No final state: one state that neither accepts nor reads.
    dfa_t d = with_states(3);
    dfa_set_trans(d, 1, trans_t{'a', {{2, 'b'}}});
    EXPECT_EQ(dfa_text(dfa_minimize(d)), "1; ");
  }
  {
    // No record at all (no interval bounds): the partition by attributes stays.
    dfa_t d = with_states(2);
    dfa_add_final(d, 1, uintset_t{1});
    dfa_t m = dfa_minimize(d);
    EXPECT_EQ(d.num_intervals, 0u);
    EXPECT_EQ(dfa_text(m), "1{1}; ");
  }
  {
    // Final states without transitions: merged when their attributes are equal,
    // never when they differ.
    dfa_t d = with_states(5);
    dfa_set_trans(d, 1, trans_t{'a', {{2, 'b'}, {3, 'c'}, {4, 'd'}}});
    dfa_add_final(d, 2, uintset_t{1});
    dfa_add_final(d, 3, uintset_t{1});
    dfa_add_final(d, 4, uintset_t{2});
    // (Runs copied from the representative are not merged.)
    EXPECT_EQ(dfa_text(dfa_minimize(d)), "1:97 98>3 99>3 100>2; 2{2}; 3{1}; ");
  }
  {
    // Only a record with lo 255 and no runs: one bound, no interval.
    dfa_t d = with_states(2);
    dfa_set_trans(d, 1, trans_t{});
    dfa_add_final(d, 1, uintset_t{1, 2});
    dfa_compress(d);
    EXPECT_EQ(d.intervals, (std::vector<unsigned>{255}));
    EXPECT_EQ(d.num_intervals, 0u);
    dfa_t m = dfa_minimize0(d);
    dfa_expand(m);
    EXPECT_EQ(dfa_text(m), "1{1,2}:255; ");
  }
  {
    // The start state's block becomes 1 and the dead state's 0 whatever numbers
    // refinement gave them: here the start state is final and loops.
    dfa_t d = with_states(3);
    dfa_set_trans(d, 1, trans_t{'a', {{1, 'b'}, {2, 'c'}}});
    dfa_add_final(d, 1, uintset_t{2});
    dfa_add_final(d, 2, uintset_t{1});
    EXPECT_EQ(dfa_text(dfa_minimize(d)), "1{2}:97 98>1 99>2; 2{1}; ");
  }
}

TEST_F(AutomataTest, WorkListEntersAPairOnlyOnce) {
  dfa_worklist_t w(5);
  std::size_t x;
  EXPECT_FALSE(w.L_next_f(x));
  w.L_insert_f(1);
  w.L_insert_f(3);
  w.L_insert_f(1);
  ASSERT_TRUE(w.L_next_f(x));
  EXPECT_EQ(x, 3u);
  w.L_insert_f(3);  // taken, but entered before
  ASSERT_TRUE(w.L_next_f(x));
  EXPECT_EQ(x, 1u);
  EXPECT_FALSE(w.L_next_f(x));
  EXPECT_TRUE(w.entered(3));
  EXPECT_FALSE(w.entered(0));
}

// The pools grow by moving their block: a range of the pool itself appended
// while it grows must be read from where the block went, and a moved pool
// leaves an empty one behind.
TEST_F(AutomataTest, PoolAppendsItsOwnRangeWhileGrowing) {
  pool_vector_t<unsigned> p;
  for (unsigned i = 0; i < 1000; ++i) p.push_back(i);
  while (p.size() < p.capacity()) p.push_back(p[p.size() - 1000]);
  std::size_t n = p.size();
  p.insert(p.end(), p.begin(), p.begin() + n);  // must grow
  p.push_back(p[0]);                            // may grow, from an element of its own
  ASSERT_EQ(p.size(), 2 * n + 1);
  for (std::size_t i = 0; i < p.size(); ++i) ASSERT_EQ(p[i], i % n % 1000) << i;
  pool_vector_t<unsigned> q = std::move(p);
  EXPECT_EQ(q.size(), 2 * n + 1);
  EXPECT_TRUE(p.empty());
  q.shrink_to_fit();
  EXPECT_EQ(q.capacity(), q.size());
}

// ---------------------------------------------------------------------------
// Tie-breaking and short-circuiting.

TEST_F(AutomataTest, ShortCircuitStopsWhereTheAnswerIsKnown) {
  // 1 -a-> 2 -b-> 3{1}; 2 -c-> 4{2}; 3 -d-> 5{1}: past state 3 only 1 is possible,
  // so 3 is final and reads nothing: it has no record.
  dfa_t d = with_states(6);
  dfa_set_trans(d, 1, trans_t{'a', {{2, 'b'}}});
  dfa_set_trans(d, 2, trans_t{'b', {{3, 'c'}, {4, 'd'}}});
  dfa_set_trans(d, 3, trans_t{'d', {{5, 'e'}}});
  dfa_add_final(d, 3, uintset_t{1});
  dfa_add_final(d, 4, uintset_t{2});
  dfa_add_final(d, 5, uintset_t{1});
  dfa_t s = short_circuit(d);
  EXPECT_EQ(dfa_text(s), "1:97 98>2; 2:98 99>3 100>4; 3{1}; 4{2}; ");
  EXPECT_EQ(dfa_trans(s, 3), nullptr);
  // Decided at the start: one state, no record.
  dfa_t one = with_states(3);
  dfa_set_trans(one, 1, trans_t{'a', {{2, 'b'}}});
  dfa_add_final(one, 2, uintset_t{2});
  EXPECT_EQ(dfa_text(short_circuit(one)), "1{2}; ");
}

TEST_F(AutomataTest, TieBreakingWithoutAttributesIsAnInternalError) {
  dfa_t d = with_states(2);
  dfa_set_final(d, 1, uintset_t{});
  std::string err = caught_stderr([&] { EXPECT_EQ(dfa_tiebreak(d), 0u); });
  EXPECT_EQ(err,
            "Internal error: final state 1 has no attributes\n"
            "All conflicts were resolved in the lookahead dfa\n");
}

TEST_F(AutomataTest, LeqAllAndReachableAttributes) {
  EXPECT_TRUE(leq_all(1, uintset_t{1, 3}));
  EXPECT_FALSE(leq_all(2, uintset_t{1, 3}));
  EXPECT_TRUE(leq_all(5, uintset_t{}));
  dfa_t d = with_states(4);
  dfa_set_trans(d, 1, trans_t{'a', {{2, 'b'}}});
  dfa_set_trans(d, 2, trans_t{'a', {{3, 'b'}}});
  dfa_add_final(d, 2, uintset_t{2});
  dfa_add_final(d, 3, uintset_t{1});
  std::vector<uintset_t> r = reachable_attributes(d);
  EXPECT_EQ(r[1], (uintset_t{1, 2}));
  EXPECT_EQ(r[3], (uintset_t{1}));
}

// ---------------------------------------------------------------------------
// Dumps.

TEST_F(AutomataTest, DotForms) {
  dfa_t d = with_states(3);
  dfa_set_trans(d, 1, trans_t{'a', {{2, 'c'}, {0, 'x'}, {2, 'z'}}});
  dfa_add_final(d, 2, uintset_t{1, 3});
  EXPECT_EQ(captured([&](FILE *f) { dfa_dot(f, d); }),
            "digraph {\nrankdir=LR;\n"
            "1 [ label = \"1\" shape = \"circle\"];\n"
            "2 [ label = \"2 (1,3)\" shape = \"doublecircle\"];\n"
            "1 -> 2 [ label = \"a,b,x,y\"];\n"
            "}\n");
  nfa_init();
  unsigned e = rule2nfa(nullptr, ALT({LIT("\""), LIT("")}));
  EXPECT_EQ(captured([&](FILE *f) { nfa_dot(f, uintset_t{get_final(e)}); }),
            "digraph {\nrankdir=LR;\n"
            "1 [ shape = \"circle\"];\n2 [ shape = \"circle\"];\n3 [ shape = \"circle\"];\n"
            "4 [ shape = \"circle\"];\n5 [ shape = \"circle\"];\n6 [ shape = \"doublecircle\"];\n"
            "1 -> 2 [ label = \"\\\"\"];\n2 -> 6;\n3 -> 4;\n4 -> 6;\n5 -> 1;\n5 -> 3;\n"
            "}\n");
}

TEST_F(InTemporaryDirectory, DebugRunsWriteTheDumpsOfEachConflict) {
  grammar_t g = grammar_of({def("s", ALT({SEQ({x(), LIT("1")}), SEQ({x(), LIT("2")})}))});
  auto alternatives = alt2rules(g->head->rule);
  caught_stderr([&] { lookahead_dfa(g, alternatives, LIT(""), "s"); });
  EXPECT_FALSE(exists("qxdebug"));
  settings.debug = 1;
  conflict_counts.num_conflicts_ll = 1;
  caught_stderr([&] { lookahead_dfa(g, alternatives, LIT(""), "s"); });
  for (const char *f : {"qxdebug/1-nfa.dot", "qxdebug/1-dfa0.dot", "qxdebug/1-dfa1.dot", "qxdebug/1-dfa2.dot"})
    EXPECT_TRUE(exists(f)) << f;
  EXPECT_FALSE(exists("qxdebug/1-unbounded.dot"));
}

}  // namespace
