// The generator's small pieces: function names, byte constants, fill amounts,
// set tests and the end of input in the follow grammar.
#include "gen/parsergen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "analysis/analyze.h"
#include "automata/fa.h"
#include "driver/driver.h"
#include "support/grammar_text.h"

namespace {

class GenTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

// What f writes to standard output.
template <class F>
std::string stdout_of(F f) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(GenTest, FunctionNames) {
  struct {
    const char *name, *id;
  } cases[] = {{"a-b", "p_a_b"}, {"a_b", "p_a_b"}, {"x:1", "p_x_1"}, {"some text", "p_some_text"},
               {"\xc3\xa9t\xc3\xa9", "p___t__"}, {"AZaz09_", "p_AZaz09_"}};
  for (const auto &c : cases) EXPECT_EQ(p_id(c.name), std::string(c.id)) << c.name;
}

TEST_F(GenTest, NamespaceNames) {
  struct {
    const char *name;
    bool ok;
  } cases[] = {{"a", true},      {"_x9", true},      {"a::b", true},   {"A::b_c::d2", true},
               {"", false},      {"9a", false},      {"a-b", false},   {"a:b", false},
               {"a::", false},   {"::a", false},     {"a:::b", false}, {"a b", false},
               {"int", false},   {"a::class", false}, {"\xc3\xa9", false}, {"integer", true}};
  for (const auto &c : cases) EXPECT_EQ(cxx_namespace_name(c.name), c.ok) << c.name;
}

TEST_F(GenTest, ByteConstants) {
  struct {
    unsigned c;
    const char *text;
  } cases[] = {{'a', "'a'"}, {'\\', "'\\\\'"}, {'\'', "'\\''"}, {' ', "' '"},
               {'~', "'~'"}, {10, "10"},       {127, "127"},    {200, "200"}};
  for (const auto &tc : cases) EXPECT_EQ(stdout_of([&] { gen_uint(tc.c); }), tc.text) << tc.c;
}

TEST_F(GenTest, FillAmounts) {
  rule_t a = LIT("ab"), d = CHARRANGE('0', '9');
  struct {
    rule_t r;
    unsigned amount;
  } cases[] = {
      {a, 2},
      {LIT(""), 0},
      {d, 1},
      {SEQ({a, d, a}), 5},
      {ALT({d, a, LIT("xyz")}), 3},
      {OPT(SEQ({a, d})), 3},
      {SEQ({a, SYMB("s"), a}), 4},  // a call asks again after itself
      {SEQ({STAR(2, Num(2), a), d}), 1},
      {HASH(1, Infinity(), a), 0},
      {RCOUNT("n", a), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(fill_amount(c.r), c.amount) << show(c.r);

  // A right context grows one operand at a time on the context before it, as
  // the code of a sequence builds them: its amount is the new operand's plus
  // the one kept for the context it extends, as a fresh walk of a copy gives.
  rule_t q = SYMB("FOLLOW_s");
  unsigned expected = 0;
  for (int i = 0; i < 40; ++i) {
    rule_t operand = i % 3 == 0 ? SYMB("x") : i % 3 == 1 ? LIT("abc") : ALT({d, LIT("xy")});
    q = SEQ({operand, q});
    expected += i % 3 == 0 ? 0 : i % 3 == 1 ? 3 : 2;
    ASSERT_EQ(fill_amount(q), expected) << i;
    ASSERT_EQ(fill_amount(copy_tree(q)), expected) << i;
  }
}

TEST_F(GenTest, SetTests) {
  cs_t *digits_underscore = cs_range('0', '9' + 1);
  cs_insert(digits_underscore, '_');
  cs_t *edges = cs_range(0, 2);
  cs_insert(edges, '\'');
  cs_insert(edges, '\\');
  cs_union(edges, cs_range(250, 256));
  struct {
    const cs_t *s;
    const char *text;
  } cases[] = {
      {digits_underscore, "if (0||('0'<=c&&c<':')||'_'==c) {\n"},
      {edges, "if (0||(0<=c&&c<2)||'\\''==c||'\\\\'==c||(250<=c&&c<256)) {\n"},
      {cs_empty(), "if (0) {\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(stdout_of([&] { gen_cs(c.s); }), c.text);
}

TEST_F(GenTest, EndOfInputFollowsTheStartSymbol) {
  grammar_t g = grammar_of({def("s", SEQ({SYMB("t"), SYMB("t")})), def("t", LIT("x"))});
  std::string follow = show(eof_follow_grammar(g, "s"));
  EXPECT_NE(follow.find("FOLLOW_s = %d0-1|\"\".\n"), std::string::npos) << follow;
  EXPECT_NE(follow.find("FOLLOW_t = (t FOLLOW_s)|FOLLOW_s.\n"), std::string::npos) << follow;
  // A start symbol that is neither defined nor used leaves the follow grammar as it is.
  EXPECT_EQ(show(eof_follow_grammar(g, "u")), show(follow_grammar(g)));
}

TEST_F(GenTest, UndefinedStartSymbolIsRefused) {
  // ABNF names ignore case, so a definition that differs only in case is named;
  // the first one of several.
  struct {
    const char *grammar, *start, *message;
  } cases[] = {
      {"Greeting = \"hi\".\n", "greeting",
       "Error: greeting has no definition (did you mean Greeting?)\n"},
      {"a = \"x\".\n", "b", "Error: b has no definition\n"},
      {"a = B.\nb1 = \"x\".\n", "B", "Error: B has no definition\n"},
      {"x = \"1\".\nsTaRt = \"2\".\nSTART = \"3\".\n", "start",
       "Error: start has no definition (did you mean sTaRt?)\n"},
  };
  for (const auto &c : cases) {
    reset_process_state();
    grammar_t g = read_grammar(c.grammar);
    int status = 0;
    testing::internal::CaptureStderr();
    std::string out = stdout_of([&] { status = gen(g, c.start, nullptr); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << c.grammar;
    EXPECT_EQ(out, "") << c.grammar;
    EXPECT_EQ(err, c.message) << c.grammar;
  }
}

// An automaton of n states (1 .. n - 1) with the given transitions (state, lo,
// end, target), each as a record of one run; the last state is final.
dfa_t automaton(unsigned n, std::initializer_list<std::array<unsigned, 4>> edges) {
  dfa_t d = dfa_create();
  for (unsigned s = 1; s < n; ++s) dfa_fresh_state(d);
  for (const auto &e : edges) {
    trans_t t;
    t.lo = e[1];
    t.runs.push_back({e[3], e[2]});
    dfa_set_trans(d, e[0], t);
  }
  dfa_add_final(d, n - 1, uintset_t{1});
  return d;
}

TEST_F(GenTest, FillChecksStandInKeyStates) {
  // A chain 1 -a-> 2 -b-> 3: the start asks for both bytes, no other state asks.
  dfa_t chain = automaton(4, {{1, 'a', 'b', 2}, {2, 'b', 'c', 3}});
  EXPECT_EQ(fill_table(&chain), (std::vector<unsigned>{0, 2, 0, 0}));
  // 1 -a-> 2 -b-> 2 (a loop) -c-> 3: state 2 is a key state and asks for the one
  // byte it reads before it is entered again or left for the end.
  dfa_t loop = dfa_create();
  for (int i = 0; i < 3; ++i) dfa_fresh_state(loop);
  dfa_set_trans(loop, 1, trans_t{'a', {{2, 'b'}}});
  dfa_set_trans(loop, 2, trans_t{'b', {{2, 'c'}, {3, 'd'}}});
  dfa_add_final(loop, 3, uintset_t{1});
  EXPECT_EQ(fill_table(&loop), (std::vector<unsigned>{0, 1, 1, 0}));
  // With -lazyfill every state asks for the one byte it reads.
  gen_settings.lazyfill = 1;
  EXPECT_EQ(fill_table(&chain), (std::vector<unsigned>{1, 1, 1, 1}));
}

}  // namespace
