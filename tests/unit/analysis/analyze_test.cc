// The analysis cache, empty strings, recursion, FIRST, LAST, the follow grammar,
// FOLLOW and white edges, on grammars built with the constructors.
#include "analysis/analyze.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "support/grammar_text.h"

namespace {

class AnalysisTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

rule_t x() { return CHARRANGE('x', 'x'); }

std::string names(const symset_t &s) {
  std::string res;
  for (const char *n : s) res += std::string(res.empty() ? "" : " ") + n;
  return res;
}

// The set a table slot holds for name, whatever grammar filled it.
std::string set_text(const slot_t<cs_table_t> &slot, const char *name) {
  if (!slot.value) return "no table";
  const cs_t *s = cs_table_find(*slot.value, name);
  return s ? cs2string(s) : "no entry";
}

std::string first_text(grammar_t g, rule_t r) {
  cs_t *s = cs_empty();
  first(g, s, r);
  return cs2string(s);
}

std::string last_text(grammar_t g, rule_t r) {
  cs_t *s = cs_empty();
  last(g, s, r);
  return cs2string(s);
}

const symset_t &maybe_empty_names() { return globals.maybe_empty.value->names; }

// ---------------------------------------------------------------------------
// Empty strings.

TEST_F(AnalysisTest, WhichRulesDeriveTheEmptyString) {
  // e can derive the empty string, n cannot.
  grammar_t g = grammar_of({def("e", OPT(x())), def("n", x())});
  init_maybe_empty(g);
  struct {
    rule_t r;
    bool empty;
  } cases[] = {
      {SYMB("e"), true},
      {SYMB("n"), false},
      {SYMB("undefined"), false},
      {LIT(""), true},
      {LIT("a"), false},
      {CHARRANGE(0, 255), false},
      {CHARRANGE(5, 3), false},
      {PROSE("anything"), false},
      {MINUS(SYMB("e"), x()), false},
      {OPT(x()), true},
      {RCOUNT("n", x()), true},
      {SEQ({SYMB("e"), SYMB("e"), SYMB("e")}), true},
      {SEQ({SYMB("e"), SYMB("n"), SYMB("e")}), false},
      {ALT({SYMB("n"), SYMB("n"), SYMB("e")}), true},
      {ALT({SYMB("n"), x()}), false},
      {STAR(0, Num(3), x()), true},
      {STAR(0, Num(0), x()), true},
      {STAR(2, Infinity(), SYMB("e")), true},
      {STAR(2, Infinity(), x()), false},
      {HASH(0, Infinity(), x()), true},
      {HASH(1, Infinity(), SYMB("e")), true},
      {HASH(1, Infinity(), x()), false},
      // Two elements need a separator, so the list is never empty.
      {HASH(2, Infinity(), SYMB("e")), false},
  };
  for (const auto &c : cases) EXPECT_EQ(empty_rule(g, c.r), c.empty) << show(c.r);
}

TEST_F(AnalysisTest, MaybeEmptyIsTheLeastFixpointInAnyOrder) {
  // Each symbol is empty through the next one, defined later; c through a cycle
  // that never bottoms out is not empty.
  grammar_t g = grammar_of({def("a", SEQ({SYMB("b"), OPT(x())})), def("b", SYMB("c2")),
                            def("c2", ALT({x(), SYMB("d")})), def("d", LIT("")),
                            def("loop1", SYMB("loop2")), def("loop2", SYMB("loop1")),
                            def("u", SYMB("undefined")), def("twice", x()), def("twice", LIT(""))});
  init_maybe_empty(g);
  EXPECT_EQ(names(maybe_empty_names()), "a b c2 d twice");
  EXPECT_EQ(names(maybe_empty_set(g).names), "a b c2 d twice");
  reset_globals();
  init_maybe_empty(grammar_of({def("z", LIT(""))}));
  EXPECT_EQ(names(maybe_empty_names()), "z");
}

TEST_F(AnalysisTest, EmptyReport) {
  testing::internal::CaptureStderr();
  report_empty_nonterminals(grammar_of({def("b", x()), def("a", OPT(SYMB("b"))), def("c", LIT(""))}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The following symbols can derive the empty string: a c\n");
  reset_globals();
  testing::internal::CaptureStderr();
  report_empty_nonterminals(grammar_of({def("b", x())}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No symbols can derive the empty string.\n");
}

// ---------------------------------------------------------------------------
// Leftmost and rightmost symbols, recursion.

TEST_F(AnalysisTest, LeftAndRightmostSymbols) {
  grammar_t g = grammar_of({def("e", OPT(x()))});
  init_maybe_empty(g);
  struct {
    rule_t r;
    const char *left, *right;
  } cases[] = {
      {SEQ({SYMB("a"), SYMB("b")}), "a", "b"},
      {SEQ({SYMB("e"), SYMB("b"), SYMB("c")}), "b e", "c"},
      {SEQ({SYMB("a"), SYMB("b"), SYMB("e")}), "a", "b e"},
      {SEQ({SYMB("e"), SYMB("e"), SYMB("e")}), "e", "e"},
      {ALT({SYMB("a"), SEQ({x(), SYMB("b")})}), "a", "a b"},
      {OPT(SYMB("a")), "a", "a"},
      {RCOUNT("n", SYMB("a")), "a", "a"},
      {STAR(0, Num(0), SYMB("a")), "", ""},
      {STAR(0, Num(1), SYMB("a")), "a", "a"},
      {HASH(0, Num(0), SYMB("a")), "", ""},
      {HASH(2, Infinity(), SYMB("a")), "a", "a"},
      {MINUS(SYMB("a"), SYMB("b")), "", ""},
      {LIT("ab"), "", ""},
  };
  for (const auto &c : cases) {
    symset_t l, r;
    left_rule(g, l, c.r);
    right_rule(g, r, c.r);
    EXPECT_EQ(names(l), c.left) << show(c.r);
    EXPECT_EQ(names(r), c.right) << show(c.r);
  }
  // Symbols already in the set stay.
  symset_t s{"zz"};
  left_rule(g, s, SYMB("a"));
  EXPECT_EQ(names(s), "a zz");
}

TEST_F(AnalysisTest, RightmostSymbolsOfProseAreUnknown) {
  init_maybe_empty(nullptr);
  settings.print_errors = 0;  // written whatever print_errors says
  symset_t s;
  testing::internal::CaptureStderr();
  right_rule(nullptr, s, SEQ({SYMB("a"), PROSE("some text")}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: cannot determine the right symbols of prose:\n<some text>\n");
  EXPECT_TRUE(s.empty());
}

struct recursion_case {
  const char *what;
  grammar_t g;
  const char *left, *right;
};

TEST_F(AnalysisTest, RecursionReports) {
  recursion_case cases[] = {
      {"left only", grammar_of({def("a", SEQ({SYMB("a"), x()}))}),
       "The following symbols are left-recursive:\na\n", "There is no right recursion in the grammar.\n"},
      {"right only", grammar_of({def("a", SEQ({x(), SYMB("a")}))}),
       "There is no left recursion in the grammar.\n", "The following symbols are right-recursive:\na\n"},
      {"through an empty prefix", grammar_of({def("b", x()), def("a", SEQ({OPT(SYMB("b")), SYMB("a")}))}),
       "The following symbols are left-recursive:\na\n", "The following symbols are right-recursive:\na\n"},
      {"a cycle of two, and a symbol that only reaches it",
       grammar_of({def("b", SYMB("a")), def("a", SYMB("b")), def("c", SYMB("a"))}),
       "The following symbols are left-recursive:\na\nb\n",
       "The following symbols are right-recursive:\na\nb\n"},
      {"recursion inside, not at an edge", grammar_of({def("p", SEQ({x(), SYMB("p"), x()}))}),
       "There is no left recursion in the grammar.\n", "There is no right recursion in the grammar.\n"},
  };
  for (const recursion_case &c : cases) {
    reset_globals();
    testing::internal::CaptureStderr();
    report_left_recursion(c.g);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.left) << c.what;
    testing::internal::CaptureStderr();
    report_right_recursion(c.g);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.right) << c.what;
  }
}

TEST_F(AnalysisTest, RecursiveSymbols) {
  grammar_t g = grammar_of({def("a", SYMB("b")), def("b", SEQ({x(), SYMB("a")})), def("c", SYMB("a")),
                            def("d", SYMB("c")), def("s", SEQ({SYMB("s"), x()})), def("t", SYMB("u"))});
  testing::internal::CaptureStderr();
  symset_t rec = recursive_symbols(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: the following symbols are defined recursively: a b s\n"
            "Warning: the following symbols depend on recursively-defined symbols: c d\n");
  EXPECT_EQ(names(rec), "a b s");
  EXPECT_EQ(names(*globals.depends_on_recursive.value), "c d");

  // Filled once: no second warning.
  testing::internal::CaptureStderr();
  recursive_symbols(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The sets are written even while warnings are off.
  reset_globals();
  settings.print_errors = 0;
  testing::internal::CaptureStderr();
  recursive_symbols(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " a b s\n c d\n");

  reset_globals();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(recursive_symbols(grammar_of({def("a", SYMB("b"))})).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------------------
// FIRST and LAST.

TEST_F(AnalysisTest, FirstAndLastOfRules) {
  // e derives only the empty string.
  grammar_t g = grammar_of({def("e", LIT(""))});
  init_firstt(g);
  init_lastt(g);
  struct {
    rule_t r;
    const char *first, *last;
  } cases[] = {
      // Quoted literals match either case; ranges are exact.
      {LIT("ab"), "A,a", "B,b"},
      {LIT("1-"), "1", "0x2d"},
      {LIT(""), "<EMPTY>", "<EMPTY>"},
      {CHARRANGE(97, 97), "a", "a"},
      {CHARRANGE(250, 400), "0xfa-0xff", "0xfa-0xff"},
      {CHARRANGE(9, 3), "<EMPTY>", "<EMPTY>"},
      {PROSE("p"), "<EMPTY>", "<EMPTY>"},
      {SEQ({OPT(LIT("x")), CHARRANGE(';', ';'), LIT("y")}), ";,X,x", "Y,y"},
      {SEQ({LIT("x"), OPT(CHARRANGE(';', ';'))}), "X,x", ";,X,x"},
      {ALT({LIT("a"), CHARRANGE('0', '9')}), "0-9,A,a", "0-9,A,a"},
      {STAR(0, Num(0), LIT("a")), "<EMPTY>", "<EMPTY>"},
      {HASH(2, Num(3), CHARRANGE('q', 'q')), "q", "q"},
      {RCOUNT("n", CHARRANGE('q', 'q')), "q", "q"},
      // Empty elements leave a list's separators at its edges, once two may occur.
      {HASH(0, Infinity(), OPT(LIT("a"))), "0x9,0x20,0x2c,A,a", "0x9,0x20,0x2c,A,a"},
      {HASH(2, Num(2), SYMB("e")), "0x9,0x20,0x2c", "0x9,0x20,0x2c"},
      {HASH(0, Num(1), OPT(LIT("a"))), "A,a", "A,a"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(first_text(g, c.r), c.first) << show(c.r);
    EXPECT_EQ(last_text(g, c.r), c.last) << show(c.r);
  }
}

// A difference of non-sets counts as its left operand (which it cannot be empty
// without), with one warning for the definition that holds it, however many
// tables are built over the grammar or the follow grammar made from it.
TEST_F(AnalysisTest, MinusOfNonSetsCountsAsItsLeftOperand) {
  init_firstt(nullptr);
  init_lastt(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(first_text(nullptr, SEQ({MINUS(LIT("xy"), LIT("x")), LIT("z")})), "X,x");
  EXPECT_EQ(last_text(nullptr, MINUS(SEQ({LIT("a"), OPT(LIT("b"))}), LIT("ab"))), "A,B,a,b");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  reset_globals();
  grammar_t g = grammar_of({
      def("n", SEQ({SYMB("p"), MINUS(SYMB("word"), LIT("ab")), LIT(";")})),
      def("word", STAR(1, Infinity(), CHARRANGE('a', 'c'))),
      def("p", OPT(LIT("+"))),
  });
  testing::internal::CaptureStderr();
  init_firstt(g);
  init_lastt(g);
  init_followt(g);
  first_table(append(g, follow_grammar(g)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: in the definition of n, a difference of operands that are not both character "
            "sets counts as its left operand in FIRST and LAST sets, which may then hold too much\n");
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_p"), "a-c");
  EXPECT_EQ(set_text(globals.firstt, "n"), "+,a-c");
}

TEST_F(AnalysisTest, FirstTableIsTheLeastSolution) {
  // s = a ";" with a = ["x"]: FIRST(s) holds x, X and ";". The cycle p <-> q
  // shares its characters; r reaches the cycle through an empty prefix.
  grammar_t g = grammar_of({
      def("s", SEQ({SYMB("a"), CHARRANGE(';', ';')})),
      def("p", ALT({SYMB("q"), CHARRANGE('1', '1')})),
      def("q", ALT({SEQ({SYMB("p"), x()}), CHARRANGE('2', '2')})),
      def("r", SEQ({SYMB("e"), SYMB("q"), CHARRANGE('3', '3')})),
      def("e", OPT(CHARRANGE('e', 'e'))),
      def("a", OPT(LIT("x"))),
      def("u", SYMB("undefined")),
  });
  init_firstt(g);
  init_lastt(g);
  struct {
    const char *name, *first, *last;
  } cases[] = {
      {"s", ";,X,x", ";"},
      {"p", "1,2", "1,2,x"},
      {"q", "1,2", "2,x"},
      {"r", "1,2,e", "3"},
      {"e", "e", "e"},
      {"a", "X,x", "X,x"},
      {"u", "<EMPTY>", "<EMPTY>"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(set_text(globals.firstt, c.name), c.first) << c.name;
    EXPECT_EQ(set_text(globals.lastt, c.name), c.last) << c.name;
  }
  EXPECT_EQ(set_text(globals.firstt, "undefined"), "no entry");
  // Each name has a set of its own.
  EXPECT_NE(cs_table_find(*globals.firstt.value, "p"), cs_table_find(*globals.firstt.value, "q"));
  // With the table in place, first() reads symbols from it.
  EXPECT_EQ(first_text(g, SEQ({SYMB("a"), SYMB("p")})), "1,2,X,x");
}

// The FIRST (LAST) table by the equations themselves: first() (last()) of every
// definition, with the table so far in place, until nothing changes.
std::map<std::string, std::string> fixpoint_table(grammar_t g, bool leftwards) {
  slot_t<cs_table_t> &slot = leftwards ? globals.firstt : globals.lastt;
  slot.fill(g, cs_table_t{});
  for (definition_t d : each(g)) slot.value->emplace(d->name, cs_empty());
  for (bool changed = true; changed;) {
    changed = false;
    for (definition_t d : each(g)) {
      cs_t *s = cs_empty();
      if (leftwards)
        first(g, s, d->rule);
      else
        last(g, s, d->rule);
      cs_t *t = cs_table_find(*slot.value, d->name);
      cs_t *before = cs_dup(t);
      cs_union(t, s);
      if (!cs_equal(t, before)) changed = true;
    }
  }
  std::map<std::string, std::string> res;
  for (const auto &e : *slot.value) res[std::string(e.first)] = cs2string(e.second);
  slot.value.reset();
  return res;
}

// What first() (last()) and right_rule() write when every definition is walked
// once as a tree (the table of g in place).
std::string tree_walk_diagnostics(grammar_t g, bool leftwards) {
  testing::internal::CaptureStderr();
  if (!leftwards)
    for (definition_t d : each(g)) {
      symset_t s;
      right_rule(g, s, d->rule);
    }
  for (definition_t d : each(g)) {
    cs_t *s = cs_empty();
    if (leftwards)
      first(g, s, d->rule);
    else
      last(g, s, d->rule);
  }
  return testing::internal::GetCapturedStderr();
}

// Random grammars whose rules share their parts, as the follow grammar does.
grammar_t random_shared_grammar(std::mt19937 &rng) {
  const char *names[] = {"a", "b", "c", "d"};
  std::vector<rule_t> pool;
  auto pick = [&]() { return pool[rng() % pool.size()]; };
  for (const char *n : names) pool.push_back(SYMB(n));
  pool.push_back(SYMB("undefined"));
  pool.push_back(LIT(""));
  pool.push_back(LIT("ab"));
  pool.push_back(CHARRANGE(' ', ' '));
  pool.push_back(CHARRANGE('0', '2'));
  pool.push_back(PROSE("p"));
  pool.push_back(MINUS(CHARRANGE('a', 'z'), LIT("q")));
  pool.push_back(MINUS(LIT("xy"), LIT("x")));
  for (int i = 0; i < 14; ++i) {
    switch (rng() % 7) {
      case 0:
        pool.push_back(OPT(pick()));
        break;
      case 1:
        pool.push_back(RCOUNT("n", pick()));
        break;
      case 2:
      case 3:
        pool.push_back(SEQ({pick(), pick()}));
        break;
      case 4:
        pool.push_back(ALT({pick(), pick()}));
        break;
      case 5:
        pool.push_back(STAR(rng() % 3, rng() % 2 ? Infinity() : Num(rng() % 3), pick()));
        break;
      default:
        pool.push_back(HASH(rng() % 3, rng() % 2 ? Infinity() : Num(rng() % 3), pick()));
    }
  }
  list_builder<definition_t> res;
  for (int i = 0; i < 6; ++i) res.push_back(def(names[rng() % 4], pool[pool.size() - 1 - rng() % 10]));
  return res.list();
}

TEST_F(AnalysisTest, TablesAreTheLeastSolutionOnSharedRules) {
  std::mt19937 rng(2234);
  for (int round = 0; round < 300; ++round) {
    grammar_t base = random_shared_grammar(rng);
    // The set differences carry their annotation, so that first() and last()
    // judge them as the tables do.
    testing::internal::CaptureStderr();
    cs_annot(base);
    testing::internal::GetCapturedStderr();
    for (grammar_t g : {base, append(base, follow_grammar(base))}) {
      reset_globals();
      init_maybe_empty(g);
      for (bool leftwards : {true, false}) {
        // The warnings about differences of non-sets are another test's.
        settings.print_errors = 0;
        testing::internal::CaptureStderr();
        if (leftwards)
          init_firstt(g);
        else
          init_lastt(g);
        settings.print_errors = 1;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, tree_walk_diagnostics(g, leftwards)) << show(g);
        std::map<std::string, std::string> tables;
        for (const auto &e : *(leftwards ? globals.firstt : globals.lastt).value)
          tables[std::string(e.first)] = cs2string(e.second);
        settings.print_errors = 0;
        std::map<std::string, std::string> expected = fixpoint_table(g, leftwards);
        settings.print_errors = 1;
        EXPECT_EQ(tables, expected) << (leftwards ? "FIRST\n" : "LAST\n") << show(g);
      }
    }
  }
}

TEST_F(AnalysisTest, FirstTableWithRepeatedDefinitions) {
  // Every definition of a name counts: its own characters and what its leftmost
  // symbols reach, whichever definition they come from.
  grammar_t g = grammar_of({
      def("d", ALT({CHARRANGE('a', 'a'), SYMB("b")})),
      def("b", CHARRANGE('b', 'b')),
      def("d", ALT({CHARRANGE('c', 'c'), SYMB("e")})),
      def("e", SYMB("d")),
      def("f", SEQ({SYMB("d"), CHARRANGE('f', 'f')})),
      def("g", OPT(CHARRANGE('g', 'g'))),
      def("g", CHARRANGE('h', 'h')),
      def("h", SEQ({SYMB("g"), CHARRANGE('i', 'i')})),
  });
  init_firstt(g);
  EXPECT_EQ(set_text(globals.firstt, "d"), "a-c");
  EXPECT_EQ(set_text(globals.firstt, "e"), "a-c");
  EXPECT_EQ(set_text(globals.firstt, "f"), "a-c");
  EXPECT_EQ(set_text(globals.firstt, "g"), "g,h");
  // g can be empty through its first definition.
  EXPECT_EQ(set_text(globals.firstt, "h"), "g-i");
}

// A slot belongs to the grammar that filled it: asking it about another grammar
// fails, and a table of another grammar is a plain call that leaves it alone.
TEST_F(AnalysisTest, CacheKnowsItsGrammar) {
  grammar_t g = grammar_of({def("a", x())});
  grammar_t other = grammar_of({def("a", CHARRANGE('y', 'y'))});
  init_firstt(g);
  init_firstt(g);
  EXPECT_EQ(set_text(globals.firstt, "a"), "x");
  auto fails = [](auto f, const char *message) {
    try {
      f();
      ADD_FAILURE() << "no failure for: " << message;
    } catch (const tolvar_error &e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  fails([&] { init_firstt(other); },
        "internal error: the analysis cache holds the FIRST table of another grammar");
  fails([&] { init_maybe_empty(other); },
        "internal error: the analysis cache holds the maybe-empty set of another grammar");
  fails([&] { empty_rule(other, SYMB("a")); },
        "internal error: the analysis cache holds the maybe-empty set of another grammar");
  fails([&] { first_text(other, SYMB("a")); },
        "internal error: the analysis cache holds the FIRST table of another grammar");
  fails([&] { last_text(g, SYMB("a")); },
        "internal error: the LAST table is looked up before it was computed");
  EXPECT_STREQ(cs2string(cs_table_find(first_table(other), "a")), "y");
  EXPECT_EQ(set_text(globals.firstt, "a"), "x");
  EXPECT_EQ(globals.firstt.grammar, g);
}

// ---------------------------------------------------------------------------
// The follow grammar and FOLLOW.

// The follow definitions of g, one per line, in the order of the list.
std::string follow_text(grammar_t g) { return show(follow_grammar(g)); }

TEST_F(AnalysisTest, FollowGrammarOfSequencesAndRepetitions) {
  struct {
    const char *what;
    grammar_t g;
    const char *follow;
  } cases[] = {
      {"in a sequence, each element is followed by the rest",
       grammar_of({def("s", SEQ({SYMB("a"), SYMB("b"), SYMB("c")}))}),
       "FOLLOW_s = \"\".\nFOLLOW_c = FOLLOW_s.\nFOLLOW_b = c FOLLOW_s.\nFOLLOW_a = b c FOLLOW_s.\n"},
      {"a bounded repetition leaves room for one fewer",
       grammar_of({def("s", STAR(3, Num(5), SYMB("x")))}), "FOLLOW_s = \"\".\nFOLLOW_x = *4x FOLLOW_s.\n"},
      {"at most one: only what follows the repetition",
       grammar_of({def("s", STAR(1, Num(1), SYMB("x")))}), "FOLLOW_s = \"\".\nFOLLOW_x = FOLLOW_s.\n"},
      {"unbounded", grammar_of({def("s", STAR(1, Infinity(), SYMB("x")))}),
       "FOLLOW_s = \"\".\nFOLLOW_x = *x FOLLOW_s.\n"},
      {"at most none: no occurrence", grammar_of({def("s", STAR(0, Num(0), SYMB("x")))}),
       "FOLLOW_s = \"\".\n"},
      {"several occurrences join, in grammar order; chains are walked by bucket",
       grammar_of({def("s", ALT({SEQ({SYMB("x"), SYMB("y")}), SYMB("x")})), def("y", OPT(SYMB("x")))}),
       "FOLLOW_s = \"\".\nFOLLOW_y = FOLLOW_s.\nFOLLOW_x = (y FOLLOW_s)|FOLLOW_s|FOLLOW_y.\n"},
      {"options and counted repetitions are their body",
       grammar_of({def("s", SEQ({OPT(SYMB("x")), RCOUNT("n", SYMB("y"))}))}),
       "FOLLOW_s = \"\".\nFOLLOW_y = FOLLOW_s.\nFOLLOW_x = @repeat(n)y FOLLOW_s.\n"},
      {"differences and prose have no occurrences",
       grammar_of({def("s", SEQ({MINUS(SYMB("x"), SYMB("y")), PROSE("z")}))}), "FOLLOW_s = \"\".\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(follow_text(c.g), c.follow) << c.what;
}

TEST_F(AnalysisTest, FollowGrammarOrder) {
  // Walked by buckets of the XOR hash (ab: 97 ^ 98 << 8 = 25185, bucket 36; a: 97;
  // hc: 104 ^ 99 << 8 = 25448, bucket 97 too; b: 98), newest first within a
  // bucket, each walked entry put in front; the unused definitions are put in
  // front after that.
  grammar_t g = grammar_of({def("u1", SEQ({SYMB("b"), SYMB("ab"), SYMB("a"), SYMB("hc")})),
                            def("u2", x()), def("a", x()), def("b", x()), def("ab", x())});
  EXPECT_EQ(follow_text(g),
            "FOLLOW_u2 = \"\".\nFOLLOW_u1 = \"\".\n"
            "FOLLOW_b = ab a hc FOLLOW_u1.\nFOLLOW_a = hc FOLLOW_u1.\nFOLLOW_hc = FOLLOW_u1.\n"
            "FOLLOW_ab = a hc FOLLOW_u1.\n");
  EXPECT_STREQ(follow_symbol("foo"), "FOLLOW_foo");
}

TEST_F(AnalysisTest, FollowTable) {
  // In s = a b, FOLLOW(a) is FIRST(b), and also FOLLOW(s) where b can be empty.
  grammar_t g = grammar_of({
      def("top", SEQ({SYMB("s"), CHARRANGE('!', '!')})),
      def("s", SEQ({SYMB("a"), SYMB("b")})),
      def("a", CHARRANGE('a', 'a')),
      def("b", OPT(LIT("b"))),
  });
  init_firstt(g);
  cs_t *before = cs_table_find(*globals.firstt.value, "s");
  init_followt(g);
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_a"), "!,B,b");
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_b"), "!");
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_s"), "!");
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_top"), "<EMPTY>");
  EXPECT_EQ(set_text(globals.followt, "s"), "a") << "FIRST of ordinary symbols is there too";
  EXPECT_EQ(cs_table_find(*globals.firstt.value, "s"), before) << "firstt is left as it was";
  EXPECT_EQ(globals.firstt.value->count("FOLLOW_a"), 0u);

  testing::internal::CaptureStderr();
  report_first_follow(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FIRST (top)   = a\nFOLLOW(top)   = <EMPTY>\n"
            "FIRST (s)   = a\nFOLLOW(s)   = !\n"
            "FIRST (a)   = a\nFOLLOW(a)   = !,B,b\n"
            "FIRST (b)   = B,b\nFOLLOW(b)   = !\n");
}

TEST_F(AnalysisTest, FollowTableWithoutFirstTable) {
  // init_followt leaves firstt absent when it was absent, and fills maybe_empty
  // for the grammar itself.
  grammar_t g = grammar_of({def("s", SEQ({SYMB("a"), x()})), def("a", x())});
  init_followt(g);
  EXPECT_FALSE(globals.firstt.value);
  EXPECT_EQ(globals.maybe_empty.grammar, g);
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_a"), "x");
}

TEST_F(AnalysisTest, FollowTableAfterFirstTableIsTheSame) {
  // Computed after the FIRST table, the FOLLOW table holds what FIRST of the
  // grammar followed by its follow grammar holds, also when the grammar names
  // symbols as the follow grammar does: then FOLLOW_a, defined by the follow
  // grammar as "q", makes FIRST(s) and so FOLLOW(u) "q".
  std::vector<grammar_t> grammars = {
      grammar_of({def("top", SEQ({SYMB("s"), CHARRANGE('!', '!')})),
                  def("s", SEQ({SYMB("a"), SYMB("b")})), def("a", CHARRANGE('a', 'a')),
                  def("b", OPT(LIT("b"))), def("l", HASH(0, Infinity(), SYMB("b")))}),
      grammar_of({def("t", SEQ({SYMB("a"), LIT("q")})), def("a", LIT("z")),
                  def("s", SYMB("FOLLOW_a")), def("v", SEQ({SYMB("u"), SYMB("s")})),
                  def("u", x())}),
      grammar_of({def("t", SEQ({SYMB("a"), LIT("q")})), def("a", LIT("z")),
                  def("FOLLOW_a", LIT("w")), def("v", SEQ({SYMB("a"), SYMB("FOLLOW_a")}))}),
      // Before minus elimination, the difference in the context of a is judged
      // by evaluation, with v resolved in the grammar: a-p and r-z.
      grammar_of({def("s", SEQ({SYMB("a"), MINUS(SYMB("v"), CHARRANGE('q', 'q'))})),
                  def("a", x()), def("v", CHARRANGE('a', 'z'))}),
  };
  for (grammar_t g : grammars) {
    reset_process_state();
    init_firstt(g);
    init_followt(g);
    cs_table_t full = first_table(append(g, follow_grammar(g)), globals.maybe_empty.of(g));
    const cs_table_t &followt = globals.followt.of(g);
    EXPECT_EQ(followt.size(), full.size());
    for (const auto &entry : full)
      EXPECT_EQ(set_text(globals.followt, std::string(entry.first).c_str()),
                cs2string(entry.second))
          << entry.first;
  }
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_v"), "<EMPTY>");
  reset_process_state();
  init_firstt(grammars[1]);
  init_followt(grammars[1]);
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_u"), "Q,q");
  reset_process_state();
  init_firstt(grammars[3]);
  init_followt(grammars[3]);
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_a"), "a-p,r-z");
}

// ---------------------------------------------------------------------------
// White edges.

TEST_F(AnalysisTest, WhiteEdges) {
  grammar_t g = grammar_of({
      def("a", SEQ({LIT(" "), SYMB("b")})),
      def("b", LIT("x")),
      def("c", SEQ({LIT("x"), STAR(0, Infinity(), SYMB("SP"))})),
      def("SP", CHARRANGE(32, 32)),
      def("t", SEQ({CHARRANGE(9, 9), LIT("x")})),
      def("n", SEQ({LIT("x"), CHARRANGE(10, 10)})),
  });
  testing::internal::CaptureStderr();
  report_white_edges(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "1 symbols have white edges:\na\n"
            "1 symbols have only right white edges:\nc\n"
            "1 symbols have left and right white edges:\nSP\n");
  // Tab and line feed count for the set, not for the report.
  EXPECT_EQ(names(*globals.white_edge_symbols.value), "SP a c n t");

  reset_globals();
  testing::internal::CaptureStderr();
  report_white_edges(grammar_of({def("b", LIT("x"))}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No symbols have only left white edges.\n"
            "No symbols have only right white edges.\n"
            "No symbols have left and right white edges.\n");
}

TEST_F(AnalysisTest, FollowGrammarOfLists) {
  // After an element of a list come further separated elements, one fewer than
  // the maximum, then what follows the list; an element after a separator sees
  // the same.
  std::string sep = show(commas());
  EXPECT_EQ(follow_text(grammar_of({def("s", HASH(1, Infinity(), SYMB("x")))})),
            "FOLLOW_s = \"\".\nFOLLOW_x = (*(" + sep + " x) FOLLOW_s)|(*(" + sep + " x) FOLLOW_s).\n");
  EXPECT_EQ(follow_text(grammar_of({def("s", HASH(0, Num(3), SYMB("x")))})),
            "FOLLOW_s = \"\".\nFOLLOW_x = (*2(" + sep + " x) FOLLOW_s)|(*1(" + sep + " x) FOLLOW_s).\n");
  // A list of at most one element still has the separated part, repeated zero times.
  EXPECT_EQ(follow_text(grammar_of({def("s", HASH(0, Num(1), SYMB("x")))})),
            "FOLLOW_s = \"\".\nFOLLOW_x = 0(" + sep + " x) FOLLOW_s.\n");

  // An element that holds a list is recorded once, with the context of the first
  // element, which holds that of the later ones: recorded once for each, lists
  // nested n deep cost 2^n.
  EXPECT_EQ(follow_text(grammar_of({def("s", HASH(0, Num(3), HASH(1, Infinity(), SYMB("x"))))})),
            "FOLLOW_s = \"\".\nFOLLOW_x = (*(" + sep + " x) *2(" + sep + " 1#x) FOLLOW_s)|(*(" + sep + " x) *2(" +
                sep + " 1#x) FOLLOW_s).\n");

  // So FOLLOW(x) holds what the separator can begin with.
  grammar_t g = grammar_of({def("s", SEQ({HASH(1, Infinity(), SYMB("x")), CHARRANGE(';', ';')})),
                            def("x", CHARRANGE('a', 'a'))});
  init_followt(g);
  EXPECT_EQ(set_text(globals.followt, "FOLLOW_x"), "0x9,0x20,0x2c,;");
}

TEST_F(AnalysisTest, FirstTableBeforeMinusElimination) {
  // The tables judge a set difference by the set it denotes, also before minus
  // elimination has annotated it; a difference of non-sets counts as its left
  // operand.
  grammar_t g = grammar_of({def("v", MINUS(CHARRANGE(0, 255), CHARRANGE(33, 255))),
                            def("w", SEQ({SYMB("v"), LIT("x")})),
                            def("n", SEQ({MINUS(SYMB("w"), LIT("ab")), LIT("y")}))});
  testing::internal::CaptureStderr();
  init_firstt(g);
  init_lastt(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: in the definition of n, a difference of operands that are not both character "
            "sets counts as its left operand in FIRST and LAST sets, which may then hold too much\n");
  EXPECT_EQ(set_text(globals.firstt, "w"), "0x0-0x20");
  EXPECT_EQ(set_text(globals.lastt, "v"), "0x0-0x20");
  EXPECT_EQ(set_text(globals.firstt, "n"), "0x0-0x20");
  EXPECT_EQ(g->head->rule->charset, nullptr) << "nothing is annotated";
}

}  // namespace
