// The list operations on definitions: the merge sort's order, the order on rules,
// comparison, duplicates, subsets, closing, and the small rule utilities.
#include "grammar/bnf.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "grammar/util.h"
#include "support/grammar_text.h"

namespace {

class ListOpsTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

std::string text(grammar_t g) { return show(g); }

// Each rule as the definition of r, one line each.
std::string text(list_t<rule_t> rules) {
  std::string res;
  for (rule_t r : each(rules)) res += show(grammar_of({def("r", r)}));
  return res;
}

rule_t with_action(rule_t r, const char *action) {
  rule_t res = copy_rule(r);
  res->action = action;
  return res;
}

// Equal names come out of the merge sort in its own order, not in input order.
TEST_F(ListOpsTest, SortOrderOfEqualNames) {
  grammar_t three = grammar_of({def("a", CHARRANGE(1, 1)), def("a", CHARRANGE(2, 2)), def("a", CHARRANGE(3, 3))});
  EXPECT_EQ(text(sort_definitions_by_name(three)), "a = %d1.\na = %d3.\na = %d2.\n");
  grammar_t five = grammar_of({def("a", CHARRANGE(1, 1)), def("a", CHARRANGE(2, 2)), def("a", CHARRANGE(3, 3)),
                               def("a", CHARRANGE(4, 4)), def("a", CHARRANGE(5, 5))});
  EXPECT_EQ(text(sort_definitions_by_name(five)), "a = %d1.\na = %d5.\na = %d3.\na = %d2.\na = %d4.\n");
  // The input list is left as it was.
  EXPECT_EQ(text(five), "a = %d1.\na = %d2.\na = %d3.\na = %d4.\na = %d5.\n");
}

TEST_F(ListOpsTest, SortByNameAndIgnoringCase) {
  grammar_t g = grammar_of({def("b", LIT("1")), def("a", LIT("2")), def("B", LIT("3")), def("\xe9", LIT("4")),
                            def("ab", LIT("5")), def("A", LIT("6"))});
  // Bytes are signed: 0xE9 comes before every ASCII name.
  EXPECT_EQ(text(sort_definitions_by_name(g)),
            "<\xe9> = \"4\".\nA = \"6\".\nB = \"3\".\na = \"2\".\nab = \"5\".\nb = \"1\".\n");
  EXPECT_EQ(text(isort_definitions_by_name(g)),
            "<\xe9> = \"4\".\na = \"2\".\nA = \"6\".\nab = \"5\".\nb = \"1\".\nB = \"3\".\n");
  EXPECT_EQ(text(isort_definitions_by_name(grammar_of({def("b", LIT("")), def("a", LIT("")), def("B", LIT(""))}))),
            "a = \"\".\nb = \"\".\nB = \"\".\n");
}

TEST_F(ListOpsTest, TopologicalSort) {
  grammar_t chain = grammar_of({def("a", SYMB("b")), def("b", SYMB("c")), def("c", CHARRANGE(122, 122))});
  testing::internal::CaptureStderr();
  EXPECT_EQ(text(sort_definitions(chain)), "c = %d122.\nb = c.\na = b.\n");
  // Only the first definition of a name survives; undefined names are listed.
  grammar_t g = grammar_of({def("a", SEQ({SYMB("u"), SYMB("b")})), def("b", SYMB("a")), def("a", SYMB("t"))});
  EXPECT_EQ(text(sort_definitions(g)), "a = u b.\nb = a.\n");
  settings.print_errors = 0;
  sort_definitions(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: the following symbols are undefined: t u\n"
            " t u\n");
}

TEST_F(ListOpsTest, RuleOrderRanksKinds) {
  rule_t x = SYMB("x");
  // One rule of each kind, smallest rank first.
  rule_t ranked[] = {SYMB("z"),        LIT("a"),          PROSE("a"),          CHARRANGE(0, 0),
                     OPT(x),           MINUS(x, x),       SEQ({x, x}),         ALT({x, x}),
                     HASH(0, Num(0), x), RCOUNT("0", x), STAR(0, Num(0), x)};
  for (std::size_t i = 0; i < std::size(ranked); ++i)
    for (std::size_t j = 0; j < std::size(ranked); ++j) {
      int c = rule_cmp(ranked[i], ranked[j]);
      EXPECT_EQ(c < 0, i < j) << i << " " << j;
      EXPECT_EQ(c == 0, i == j) << i << " " << j;
    }
}

TEST_F(ListOpsTest, RuleOrderWithinAKind) {
  rule_t x = SYMB("x"), y = SYMB("y");
  struct {
    rule_t a, b;
    int sign;
  } cases[] = {
      {SYMB("B"), SYMB("a"), -1},
      {SYMB_args("a", "1"), SYMB_args("a", "2"), 0},  // argument text ignored
      {with_action(LIT("a"), "act"), LIT("a"), 0},     // annotations ignored
      {LIT("\x80"), LIT("a"), -1},                     // bytes signed
      {CHARRANGE(1, 9), CHARRANGE(2, 3), -1},
      {CHARRANGE(2, 3), CHARRANGE(2, 4), -1},
      {SEQ({x, y}), SEQ({y, x}), -1},
      {MINUS(x, y), MINUS(x, x), 1},
      {RCOUNT("b", x), RCOUNT("a", y), -1},  // body before count
      {RCOUNT("b", x), RCOUNT("a", x), 1},
      {STAR(0, Infinity(), x), STAR(0, Num(5), x), 1},
      {STAR(1, Num(2), x), STAR(0, Num(9), y), 1},
      {HASH(0, Num(3), y), HASH(0, Num(3), x), 1},
      {STAR(0, Infinity(), x), STAR(0, Infinity(), x), 0},
  };
  for (const auto &c : cases) {
    int got = rule_cmp(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << text(grammar_of({def("a", c.a), def("b", c.b)}));
    int back = rule_cmp(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
  EXPECT_EQ(repeat_cmp(Infinity(), Infinity()), 0);
  EXPECT_GT(repeat_cmp(Infinity(), Num(1000)), 0);
  EXPECT_LT(repeat_cmp(Num(3), Num(4)), 0);
}

TEST_F(ListOpsTest, CompareGrammars) {
  struct {
    grammar_t a, b;
    int equal;
    const char *err;
  } cases[] = {
      {grammar_of({def("a", CHARRANGE(120, 120))}),
       grammar_of({def("a", CHARRANGE(120, 120)), def("b", CHARRANGE(121, 121))}), 0,
       "Symbol b is defined in second grammar but not the first\n"},
      {grammar_of({def("b", LIT("y")), def("a", with_action(LIT("x"), "act"))}),
       grammar_of({def("a", LIT("x")), def("b", LIT("y"))}), 1, ""},
      {grammar_of({def("a", LIT("x")), def("c", LIT("z"))}), grammar_of({def("a", LIT("y")), def("b", LIT("z"))}), 0,
       "Symbol a has different definitions\n"
       "Symbol b is defined in second grammar but not the first\n"
       "Symbol c is defined in first grammar but not the second\n"},
      {grammar_of({def("a", LIT("x")), def("a", LIT("x"))}), grammar_of({def("a", LIT("x")), def("a", LIT("x"))}), 0,
       "Symbol a has multiple definitions in first grammar\n"
       "Symbol a has multiple definitions in second grammar\n"},
      {nullptr, nullptr, 1, ""},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    settings.print_errors = 0;  // the messages do not depend on it
    EXPECT_EQ(eq_definitions(c.a, c.b), c.equal);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

TEST_F(ListOpsTest, ReportMultipleOncePerName) {
  grammar_t g = grammar_of({def("b", LIT("1")), def("a", LIT("1")), def("b", LIT("2")), def("b", LIT("3")),
                            def("a", LIT("1")), def("c", LIT(""))});
  testing::internal::CaptureStderr();
  report_multiple(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: grammar contains multiple definitions for symbol a\n"
            "Warning: grammar contains multiple definitions for symbol b\n");
}

TEST_F(ListOpsTest, RemoveDuplicates) {
  testing::internal::CaptureStderr();
  // Equal rules with different actions: one stays, silently.
  EXPECT_EQ(text(remove_duplicates(grammar_of({def("a", with_action(CHARRANGE(120, 120), "x")),
                                               def("a", CHARRANGE(120, 120))}))),
            "a = %d120{x}.\n");
  // Different rules both stay, in the merge sort's order, with the warning
  // whatever print_errors is.
  settings.print_errors = 0;
  EXPECT_EQ(text(remove_duplicates(grammar_of({def("b", LIT("")), def("a", CHARRANGE(120, 120)),
                                               def("a", CHARRANGE(121, 121))}))),
            "a = %d121.\na = %d120.\nb = \"\".\n");
  // The sort puts the third definition next to the first, so it goes.
  EXPECT_EQ(text(remove_duplicates(grammar_of({def("a", CHARRANGE(1, 1)), def("a", CHARRANGE(2, 2)),
                                               def("a", CHARRANGE(1, 1))}))),
            "a = %d1.\na = %d2.\n");
  // Here the sort puts a different definition between two equal ones: the second
  // equal one goes all the same, and the one warning is for the different one.
  EXPECT_EQ(text(remove_duplicates(grammar_of({def("a", CHARRANGE(1, 1)), def("a", CHARRANGE(1, 1)),
                                               def("a", CHARRANGE(2, 2))}))),
            "a = %d1.\na = %d2.\n");
  // Three different rules: all stay, with a warning for the second and the third.
  EXPECT_EQ(text(remove_duplicates(grammar_of({def("a", CHARRANGE(1, 1)), def("a", CHARRANGE(2, 2)),
                                               def("a", CHARRANGE(3, 3)), def("a", CHARRANGE(3, 3))}))),
            "a = %d1.\na = %d3.\na = %d2.\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: grammar contains multiple (different) definitions for symbol a\n"
            "Warning: grammar contains multiple (different) definitions for symbol a\n"
            "Warning: grammar contains multiple (different) definitions for symbol a\n"
            "Warning: grammar contains multiple (different) definitions for symbol a\n"
            "Warning: grammar contains multiple (different) definitions for symbol a\n");
}

TEST_F(ListOpsTest, ReachableFromRoots) {
  grammar_t g = grammar_of({def("s", SYMB("u")), def("t", SYMB("s")), def("u", SYMB("v")), def("v", LIT("")),
                            def("w", LIT(""))});
  EXPECT_EQ(text(get_reachable(g, cons<const char *>("s", nullptr))), "v = \"\".\nu = v.\ns = u.\n");
  EXPECT_EQ(text(get_reachable(g, cons<const char *>("w", cons<const char *>("u", nullptr)))),
            "w = \"\".\nv = \"\".\nu = v.\n");
  EXPECT_EQ(get_reachable(g, nullptr), g);
  EXPECT_EQ(get_reachable(g, cons<const char *>("none", nullptr)), nullptr);
}

TEST_F(ListOpsTest, CloseFromSources) {
  grammar_t g = grammar_of({def("x", SEQ({SYMB("y"), SYMB("q")}))});
  grammar_t first = grammar_of({def("y", SYMB("z")), def("z", CHARRANGE(49, 49))});
  grammar_t second = grammar_of({def("z", CHARRANGE(50, 50)), def("q", SYMB("x"))});
  settings.debug = 2;
  testing::internal::CaptureStderr();
  grammar_t res = close_definitions(g, cons(first, cons(second, list_t<grammar_t>(nullptr))));
  EXPECT_EQ(text(res), "z = %d49.\ny = z.\nq = x.\n" "x = y q.\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Looking for q in externals... found it\n"
            "Looking for y in externals... found it\n"
            "Looking for z in externals... found it\n");
  // A name found nowhere is looked for again when a later definition needs it.
  testing::internal::CaptureStderr();
  res = close_definitions(grammar_of({def("a", SEQ({SYMB("b"), SYMB("c")}))}),
                          cons(grammar_of({def("c", SYMB("b"))}), list_t<grammar_t>(nullptr)));
  EXPECT_EQ(text(res), "c = b.\na = b c.\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Looking for b in externals... DID NOT FIND IT\n"
            "Looking for c in externals... found it\n"
            "Looking for b in externals... DID NOT FIND IT\n");
}

TEST_F(ListOpsTest, RepetitionBounds) {
  EXPECT_EQ(minus_one(Num(3)).n, 2u);
  EXPECT_FALSE(minus_one(Num(3)).infinity);
  EXPECT_EQ(minus_one(Num(0)).n, 0u);
  EXPECT_TRUE(minus_one(Infinity()).infinity);
  EXPECT_EQ(repeat_zero(Num(0)), 1);
  EXPECT_EQ(repeat_zero(Num(1)), 0);
  EXPECT_EQ(repeat_zero(Infinity()), 0);
}

TEST_F(ListOpsTest, Flattening) {
  rule_t a = SYMB("a"), b = SYMB("b"), c = SYMB("c"), d = SYMB("d");
  // Alt(Alt(a, Seq(b, c)), Alt(c, d)) flattens to its four alternatives.
  rule_t alt = ALT_r(with_action(a, "lost"), ALT({a, SEQ({b, c})}), ALT({c, d}));
  EXPECT_EQ(text(alt2rules(alt)), "r = a.\nr = b c.\nr = c.\nr = d.\n");
  EXPECT_EQ(text(seq2rules(SEQ({a, with_action(b, "kept"), ALT({c, d})}))), "r = a.\nr = b{kept}.\nr = c|d.\n");
  EXPECT_EQ(text(seq2rules(alt)), "r = (a|(b c)|c|d){lost}.\n");
  // A long chain does not need a deep walk.
  std::vector<rule_t> many(100000, a);
  EXPECT_EQ(length(seq2rules(SEQ(many))), many.size());
}

// The list separator is the rule its grammar text reads to, built once and then
// the same rule.
TEST_F(ListOpsTest, CommaSeparator) {
  rule_t r = commas();
  EXPECT_EQ(text(grammar_of({def("commas", r)})), "commas = 1*(*(%d32|%d9) %d44 *(%d32|%d9)).\n");
  grammar_t read = read_grammar("commas = 1*(*(%d32|%d9)%d44*(%d32|%d9)).");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(rule_cmp(r, read->head->rule), 0);
  EXPECT_EQ(commas(), r);
}

}  // namespace
