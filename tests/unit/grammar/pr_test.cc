// The printed form of rules and definitions, and the constructors' simplifications.
#include "grammar/pr.h"

#include <gc/gc.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/bnf.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

// Annotates a copy because the tables below share operands such as a and x between rows; setting
// the field on the original would annotate every row that uses it.
rule_t with_binding(rule_t r, const char *v) {
  r = copy_rule(r);
  r->binding = v;
  return r;
}

// Copies like with_binding and keeps what the rule already carries, so the two calls can be
// nested: an inner binding v and an outer action f(); print as $v{f();}.
rule_t with_action(rule_t r, const char *a) {
  r = copy_rule(r);
  r->action = a;
  return r;
}

// Gives each test the same starting state, whatever ran before it.
class PrinterTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

TEST_F(PrinterTest, PrintedForms) {
  rule_t a = SYMB("a"), b = SYMB("b"), c = SYMB("c"), x = SYMB("x");
  struct {
    rule_t rule;
    const char *printed;
  } cases[] = {
      {SEQ({}), "\"\""},
      {ALT({}), "\"\""},
      {SEQ({a, b, c}), "a b c"},
      {ALT({a, b, c}), "a|b|c"},
      {ALT({SEQ({a, b}), c}), "(a b)|c"},
      {SEQ({ALT({a, b}), c}), "(a|b) c"},
      // Sequences nested on the right print flat (and read back nested left).
      {SEQ({a, SEQ({b, c})}), "a b c"},
      {ALT({a, ALT({b, c})}), "a|b|c"},
      {STAR(1, Infinity(), STAR(0, Num(2), x)), "1*(*2x)"},
      {STAR(3, Num(3), x), "3x"},
      {STAR(0, Num(0), x), "0x"},
      {STAR(0, Num(4), x), "*4x"},
      {STAR(2, Num(4), x), "2*4x"},
      {STAR(0, Infinity(), x), "*x"},
      {STAR(2, Infinity(), x), "2*x"},
      {HASH(0, Num(3), x), "#3x"},
      {HASH(3, Num(3), x), "3#3x"},
      {HASH(0, Infinity(), x), "#x"},
      {HASH(2, Infinity(), x), "2#x"},
      {STAR(0, Infinity(), SEQ({a, b})), "*(a b)"},
      {HASH(1, Infinity(), RCOUNT("n", x)), "1#(@repeat(n)x)"},
      {with_binding(SEQ({a, b}), "v"), "(a b)$v"},
      // Parentheses where an annotation would attach elsewhere when read back.
      {with_binding(ALT({a, b}), "v"), "(a|b)$v"},
      {with_action(ALT({a, b}), "f();"), "(a|b){f();}"},
      {with_action(with_binding(ALT({a, b}), "v"), "f();"), "(a|b)$v{f();}"},
      {SEQ({a, with_action(x, "f();")}), "a (x{f();})"},
      {SEQ({a, with_action(SEQ({b, c}), "f();")}), "a (b c{f();})"},
      {SEQ({a, SEQ({with_action(b, "f();"), c})}), "a (b{f();} c)"},
      {SEQ({a, SEQ({b, with_action(c, "f();")})}), "a b (c{f();})"},
      {SEQ({with_action(x, "f();"), a}), "x{f();} a"},
      {SEQ({a, with_binding(x, "v")}), "a x$v"},
      {ALT({with_action(x, "f();"), with_binding(a, "v")}), "x{f();}|a$v"},
      {STAR(0, Infinity(), with_binding(x, "v")), "*(x$v)"},
      {HASH(1, Num(2), with_action(x, "f();")), "1#2(x{f();})"},
      {STAR(0, Infinity(), with_binding(ALT({a, b}), "v")), "*((a|b)$v)"},
      {RCOUNT("n", with_binding(x, "v")), "@repeat(n)(x$v)"},
      {RCOUNT("n", STAR(0, Num(0), b)), "@repeat(n)(0b)"},
      {RCOUNT("n", RCOUNT("m", x)), "@repeat(n)(@repeat(m)x)"},
      {RCOUNT("n", OPT(x)), "@repeat(n)[x]"},
      {OPT(with_binding(ALT({a, b}), "v")), "[(a|b)$v]"},
      {with_action(with_binding(x, "v"), "act"), "x$v{act}"},
      {with_action(SEQ({a, b}), "f();"), "a b{f();}"},
      {LIT("\""), "<\">"},
      // A string holds no double quote: a literal with one prints as its pieces.
      {LIT("a\"b"), "\"a\" <\"> \"b\""},
      {STAR(0, Infinity(), LIT("\"q\"")), "*(<\"> \"q\" <\">)"},
      {with_binding(LIT("a\""), "v"), "(\"a\" <\">)$v"},
      // Nor a line feed, which prints as %d10 (the term grammar of a definition
      // named by prose over two lines has such a literal).
      {LIT("a\nb"), "\"a\" %d10 \"b\""},
      {with_action(LIT("\n"), "f();"), "%d10{f();}"},
      {ALT({LIT("\"\n"), a}), "(<\"> %d10)|a"},
      {LIT(""), "\"\""},
      {CHARRANGE(65, 65), "%d65"},
      {CHARRANGE(65, 90), "%d65-90"},
      {PROSE("some text"), "<some text>"},
      {SEQ({MINUS(a, b), c}), "(((a)-(b))) c"},
      {MINUS(ALT({a, b}), c), "((a|b)-(c))"},
      {RCOUNT("n", SEQ({a, b})), "@repeat(n)(a b)"},
      {OPT(SEQ({a, b})), "[a b]"},
      {OPT(ALT({a, b})), "[a|b]"},
      {SYMB_args("f", "x, y"), "f@(x, y)"},
      {STAR(0, Infinity(), MINUS(a, b)), "*(((a)-(b)))"},
  };
  for (const auto &tc : cases) EXPECT_EQ(show(tc.rule), tc.printed);
}

TEST_F(PrinterTest, Definitions) {
  rule_t list_rule = SEQ({SYMB("item"), STAR(0, Infinity(), SEQ({LIT(","), SYMB("item")}))});
  struct {
    // The four attribute values print in different places: the first flag as the dot and the
    // second as the @ before the equals sign, the third value as @(...) and the fourth as $(...)
    // after the name.
    definition_t def;
    const char *printed;
  } cases[] = {
      {make_definition("list", list_rule, attrs_t{1, 0, nullptr, nullptr}),
       "list .= item *(\",\" item).\n"},
      {make_definition("name", SYMB("rule"), attrs_t{1, 1, "p", "t"}),
       "name @(p) $(t) .@= rule.\n"},
      {make_definition("r", SYMB("x"), attrs_t{0, 1, nullptr, nullptr}), "r @= x.\n"},
      {make_definition("r", SYMB("x"), attrs_t{0, 0, nullptr, "t"}), "r $(t) = x.\n"},
      {make_definition("r", SYMB("x")), "r = x.\n"},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(captured([&](FILE *f) { pr_definition(f, tc.def); }), tc.printed);

  // The list is built from its end, starting with the empty list, so case 4 comes first and case 2
  // second. Definitions are printed in list order with nothing between them.
  grammar_t g = cons(cases[4].def, cons(cases[2].def, grammar_t(nullptr)));
  EXPECT_EQ(captured([&](FILE *f) { pr_definitions(f, g); }), "r = x.\nr @= x.\n");
}

// Each kind as the operand of each kind that has operands: where the printed
// form puts parentheses, so that the text reads back as the same rule.
TEST_F(PrinterTest, OperandsInParentheses) {
  rule_t a = SYMB("a"), b = SYMB("b"), c = SYMB("c");
  // The order here fixes the order of the strings in each row below: operand i is checked against
  // printed[i]. A new kind must be added at the same position in every row.
  rule_t operands[] = {a,         LIT("l"),       CHARRANGE(1, 2),         PROSE("p"),
                       OPT(a),    SEQ({a, b}),    ALT({a, b}),             RCOUNT("n", a),
                       STAR(0, Infinity(), a),    HASH(1, Infinity(), a),  MINUS(a, b)};
  struct {
    const char *parent;
    // A plain function pointer is enough because the lambdas capture nothing. Parents with a
    // single operand ignore the second argument.
    rule_t (*make)(rule_t operand, rule_t other);
    // The size must match the number of operands. A row with too few strings would still compile,
    // with null pointers in the remaining places.
    const char *printed[11];  // with each of the operands above, in order
  } cases[] = {
      {"left of a sequence", [](rule_t x, rule_t y) { return SEQ({x, y}); },
       {"a c", "\"l\" c", "%d1-2 c", "<p> c", "[a] c", "a b c", "(a|b) c", "@repeat(n)a c",
        "*a c", "1#a c", "(((a)-(b))) c"}},
      {"right of a sequence", [](rule_t x, rule_t y) { return SEQ({y, x}); },
       {"c a", "c \"l\"", "c %d1-2", "c <p>", "c [a]", "c a b", "c (a|b)", "c @repeat(n)a",
        "c *a", "c 1#a", "c (((a)-(b)))"}},
      {"an alternation", [](rule_t x, rule_t y) { return ALT({x, y}); },
       {"a|c", "\"l\"|c", "%d1-2|c", "<p>|c", "[a]|c", "(a b)|c", "a|b|c", "@repeat(n)a|c",
        "*a|c", "1#a|c", "(((a)-(b)))|c"}},
      {"a repetition", [](rule_t x, rule_t) { return HASH(0, Num(3), x); },
       {"#3a", "#3\"l\"", "#3%d1-2", "#3<p>", "#3[a]", "#3(a b)", "#3(a|b)", "#3(@repeat(n)a)",
        "#3(*a)", "#3(1#a)", "#3(((a)-(b)))"}},
      {"an option", [](rule_t x, rule_t) { return OPT(x); },
       {"[a]", "[\"l\"]", "[%d1-2]", "[<p>]", "[[a]]", "[a b]", "[a|b]", "[@repeat(n)a]", "[*a]",
        "[1#a]", "[((a)-(b))]"}},
      {"a difference", [](rule_t x, rule_t y) { return MINUS(x, y); },
       {"((a)-(c))", "((\"l\")-(c))", "((%d1-2)-(c))", "((<p>)-(c))", "(([a])-(c))",
        "((a b)-(c))", "((a|b)-(c))", "((@repeat(n)a)-(c))", "((*a)-(c))", "((1#a)-(c))",
        "((((a)-(b)))-(c))"}},
  };
  for (const auto &tc : cases)
    for (std::size_t i = 0; i < std::size(operands); ++i)
      EXPECT_EQ(show(tc.make(operands[i], c)), tc.printed[i]) << "operand " << i << " of " << tc.parent;
}

// Printing with kept texts writes what printing without them writes, the first
// time and again, also where a kept part stands in parentheses or carries
// annotations; and parts that right contexts share are kept.
TEST_F(PrinterTest, KeptTextsPrintTheSame) {
  std::vector<rule_t> names;
  for (int i = 0; i < 30; ++i) names.push_back(SYMB(str_printf("name%d", i)));
  rule_t part = SEQ(names);
  rule_t alts = ALT(names);
  std::vector<rule_t> rules = {
      part,
      alts,
      SEQ({part, with_action(part, "f();")}),
      SEQ({with_binding(part, "v"), alts}),
      STAR(0, Infinity(), part),
      HASH(1, Num(3), with_binding(alts, "w")),
      OPT(alts),
      RCOUNT("n", part),
      MINUS(alts, part),
      with_action(alts, "g();"),
  };
  // Right contexts that grow out of each other, as the generator's do.
  rule_t context = SYMB("FOLLOW_s");
  for (int i = 0; i < 8; ++i) {
    context = SEQ({STAR(0, Infinity(), rules[static_cast<std::size_t>(i)]), context});
    rules.push_back(context);
  }
  printed_texts_t kept;
  for (int round = 0; round < 2; ++round)
    for (rule_t r : rules) {
      std::string plain = captured([&](FILE *f) { pr_rule(f, r); });
      EXPECT_EQ(captured([&](FILE *f) { pr_rule(f, r, &kept); }), plain) << "round " << round;
    }
  EXPECT_TRUE(kept.text.count(part));
  EXPECT_TRUE(kept.text.count(rules[10]));
}

TEST_F(PrinterTest, ConstructorSimplifications) {
  rule_t a = SYMB("a"), b = SYMB("b"), c = SYMB("c");
  // One rule: that very rule, no new record.
  EXPECT_EQ(SEQ({a}), a);
  EXPECT_EQ(ALT({a}), a);
  // Longer chains nest to the left.
  rule_t s = SEQ({a, b, c});
  ASSERT_EQ(s->kind(), rule_kind::Seq);
  EXPECT_EQ(s->k->right, c);
  ASSERT_EQ(s->k->left->kind(), rule_kind::Seq);
  EXPECT_EQ(s->k->left->k->left, a);
  EXPECT_EQ(s->k->left->k->right, b);

  // A repetition of a plain optional repeats its body, from 0 times on: each
  // of the at least 2 may be empty, so 2*5[a] matches what *5a matches.
  rule_t star = STAR(2, Num(5), OPT(OPT(a)));
  EXPECT_EQ(star->k->body, a);
  EXPECT_EQ(star->k->min, 0u);
  EXPECT_EQ(star->k->max.n, 5u);
  EXPECT_EQ(show(STAR(3, Num(3), OPT(a))), "*3a");
  EXPECT_EQ(show(STAR(0, Infinity(), OPT(a))), "*a");
  // An annotated optional stays, and so do the bounds.
  rule_t bound_opt = with_binding(OPT(a), "v");
  EXPECT_EQ(STAR(0, Infinity(), bound_opt)->k->body, bound_opt);
  EXPECT_EQ(show(STAR(1, Infinity(), bound_opt)), "1*([a]$v)");
  // Hash keeps its optional body.
  rule_t opt = OPT(a);
  EXPECT_EQ(HASH(0, Infinity(), opt)->k->body, opt);
  // STAR_r simplifies too, and keeps the annotations of the rule it rebuilds.
  rule_t old = with_action(with_binding(STAR(0, Infinity(), a), "v"), "act");
  rule_t rebuilt = STAR_r(old, 1, Infinity(), OPT(b));
  EXPECT_EQ(rebuilt->k->body, b);
  EXPECT_STREQ(rebuilt->binding, "v");
  EXPECT_STREQ(rebuilt->action, "act");
  EXPECT_EQ(show(rebuilt), "*b$v{act}");
}

TEST_F(PrinterTest, RulesSurviveCollection) {
  // Rules are reachable only through collected records and a standard container.
  std::vector<rule_t> kept;
  // The pointers to the rules are in the vector's heap buffer. By default the collector does not
  // scan plain malloc memory, so the rules survive only if that buffer is somewhere it looks.
  for (int i = 0; i < 2000; ++i)
    kept.push_back(SEQ({SYMB(str_printf("s%d", i)), LIT(str_printf("%d", i))}));
  // About 6.4 MB of garbage, 100000 blocks of 64 bytes, gives the collector work and lets it reuse
  // any block it freed wrongly. The explicit collection then makes sure that at least one full
  // pass has happened.
  for (int i = 0; i < 100000; ++i) (void)GC_MALLOC(64);
  GC_gcollect();
  // Printing visits the sequence, both its parts and their strings, so a lost record at any level
  // can show up as wrong text.
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(show(kept[i]), std::string("s") + std::to_string(i) + " \"" + std::to_string(i) + "\"");
}

// Random grammars over every rule kind and annotation (predicates are never
// printed, so they are left out), with names of both kinds.
struct random_grammar {
  std::mt19937 rng;
  // The fixed seed makes failures repeatable with one compiler. Another may draw different
  // grammars, since C++ leaves the evaluation order of function arguments open and some calls draw
  // twice in their arguments.
  explicit random_grammar(unsigned seed) : rng(seed) {}

  // Gives 0 to n - 1; n must not be 0.
  unsigned pick(unsigned n) { return rng() % n; }
  // The list must not be empty. The pointer returned stays valid after the list is gone because
  // the elements are string literals.
  const char *choose(std::initializer_list<const char *> xs) { return xs.begin()[pick(xs.size())]; }

  number_t number() {
    switch (pick(4)) {
      case 0: return 0;
      case 1: return 1 + pick(3);
      case 2: return pick(300);
      // Unshifted, nearly all values would be huge. Shifting 64 random bits right by 0 to 63
      // spreads them over all lengths: a shift of 60, for example, leaves at most 15.
      default: return (number_t(rng()) << 32 | rng()) >> pick(64);
    }
  }

  rule_t leaf() {
    switch (pick(6)) {
      case 0: return SYMB(choose({"a", "b-c", "_x", ":ns:y", "WS_ONE", "e9"}));
      case 1: return SYMB_args(choose({"f", "g"}), choose({"x", "x, (y)", "\"a)\"", ""}));
      case 2: return LIT(choose({"", "x", "\"", "a b", "0", "{}", "<>", "\\", "say \"hi\"", "\"\""}));
      case 3: {
        number_t lo = number();
        // Half the ranges hold one character. In the others the upper end is drawn independently
        // and may lie below the lower one.
        return CHARRANGE(lo, pick(2) ? lo : number());
      }
      case 4: return PROSE(choose({"", "some text", "a \"quoted\" <x", "any TEXT except <\">"}));
      default: return SEQ({CHARRANGE(number(), number()), CHARRANGE(number(), number())});
    }
  }

  rule_t annotate(rule_t r) {
    // The second draw happens only if the first fails, so a rule is annotated with probability 1 -
    // (4/5)^2, or 36%.
    if (pick(5) == 0 || pick(5) == 0) {
      r = copy_rule(r);
      if (pick(2)) r->binding = choose({"v", "w2"});
      // A rule that got no binding always gets an action, so the copy never ends up without
      // either. Half of the annotated rules have only an action, a quarter only a binding and a
      // quarter both.
      if (pick(2) || !r->binding) r->action = choose({"f();", "{ x = \"}\"; }", ""});
    }
    return r;
  }

  // Infinite a third of the time. A finite bound is not matched to the minimum, so pairs such as
  // at least 5, at most 2 occur; the test below allows for their warning.
  repeat_t bound() { return pick(3) == 0 ? Infinity() : Num(number()); }

  // Depth is an upper limit, since case 0 can end a branch early with a leaf. The widest case
  // makes three subrules, so depth 4 gives at most 3^4 = 81 calls for leaves.
  rule_t rule(int depth) {
    if (depth == 0) return annotate(leaf());
    rule_t a = rule(depth - 1);
    rule_t res;
    switch (pick(9)) {
      case 0: res = leaf(); break;
      case 1: res = OPT(a); break;
      case 2: res = SEQ({a, rule(depth - 1)}); break;
      case 3: res = ALT({a, rule(depth - 1)}); break;
      case 4: res = RCOUNT(choose({"n", "f(1, 2)", "\")\""}), a); break;
      case 5: res = STAR(number(), bound(), a); break;
      case 6: res = HASH(number(), bound(), a); break;
      case 7: res = MINUS(a, rule(depth - 1)); break;
      default: res = SEQ({a, rule(depth - 1), rule(depth - 1)}); break;
    }
    return annotate(res);
  }

  grammar_t grammar() {
    list_builder<definition_t> res;
    // One to four definitions. Names come from short lists, so repeated names are common and must
    // read back as separate definitions.
    for (unsigned i = 1 + pick(4); i > 0; --i) {
      if (pick(4) == 0) {
        // A definition named by prose takes no attributes.
        res.push_back(make_definition(choose({"some text", "x y", "", "9"}), rule(3)));
        continue;
      }
      // The parameter and type texts are each present one time in three; null means that the
      // attribute is absent.
      attrs_t a{int(pick(2)), int(pick(2)), pick(3) ? nullptr : "int p", pick(3) ? nullptr : "t"};
      res.push_back(make_definition(choose({"a", "b-c", "_x", ":ns:y"}), rule(1 + pick(4)), a));
    }
    return res.list();
  }
};

// A definition named by prose over two lines, with a literal of its name, as the
// term grammar makes it, reads back.
TEST_F(PrinterTest, LineFeedsReadBack) {
  std::string printed = show(grammar_of({def("a\nb", SEQ({LIT("a\nb"), LIT("(")}))}));
  EXPECT_EQ(printed, "<a\nb> = \"a\" %d10 \"b\" \"(\".\n");
  read_result_t r = parse_string(printed.c_str(), read_options_t{});
  EXPECT_EQ(show(r.grammar), printed);
}

// Every printed grammar reads back as the same grammar, without a warning, and
// prints again as it did.
TEST_F(PrinterTest, PrintedGrammarsReadBack) {
  random_grammar gen(2234);
  for (int round = 0; round < 3000; ++round) {
    grammar_t g = gen.grammar();
    std::string printed = show(g);
    testing::internal::CaptureStderr();
    read_result_t r = parse_string(printed.c_str(), read_options_t{});
    // The capture ends before the first assertion, since a failing ASSERT returns from the test
    // and would otherwise leave stderr redirected.
    std::string err = testing::internal::GetCapturedStderr();
    // Bounds given the wrong way round are read, with a warning, as written.
    std::string other;
    for (std::size_t at = 0, end; at < err.size(); at = end + 1) {
      end = err.find('\n', at);
      std::string line = err.substr(at, end - at);
      // Searching backwards from position 0 matches only at the start of the line. Just this one
      // warning is dropped; any other message is collected and fails the round.
      if (line.rfind("Warning: Error: cannot repeat at least ", 0) != 0) other += line + "\n";
    }
    ASSERT_EQ(other, "") << printed;
    ASSERT_EQ(r.error.line, 0u) << printed;
    // The shapes are compared because the tree may change legitimately: a (b c) prints flat and
    // reads back as (a b) c, and a literal with a double quote comes back as several pieces.
    ASSERT_EQ(read_shape(r.grammar), read_shape(g)) << printed;
    ASSERT_EQ(show(r.grammar), printed);
  }
}

}  // namespace
