// The grammar reader: the values the productions build, definition flags and
// directives, text blocks, syntax errors, the parser's stack limits and the
// collector's view of the parser's stacks.
#include "reader/parse.h"

#include <gc/gc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/util.h"
#include "support/corpus.h"

namespace {

std::string opt_text(const char *s) { return s ? s : "-"; }

std::string bound(repeat_t r) { return r.infinity ? "inf" : std::to_string(r.n); }

// A structural dump of a rule with every annotation: a predicate as "?(p)",
// a binding as "$v", an action as "{a}", after the rule they annotate.
std::string dump(rule_t r) {
  const kind_t *k = r->k;
  std::string res;
  switch (k->kind) {
    case rule_kind::Symb:
      res = k->name;
      if (k->args) res += std::string("@(") + k->args + ")";
      break;
    case rule_kind::Lit: res = std::string("\"") + k->text + "\""; break;
    case rule_kind::CharRange:
      res = "%" + std::to_string(k->lo) + "-" + std::to_string(k->hi);
      break;
    case rule_kind::Prose: res = std::string("<") + k->text + ">"; break;
    case rule_kind::Opt: res = "Opt(" + dump(k->body) + ")"; break;
    case rule_kind::Seq: res = "Seq(" + dump(k->left) + ", " + dump(k->right) + ")"; break;
    case rule_kind::Alt: res = "Alt(" + dump(k->left) + ", " + dump(k->right) + ")"; break;
    case rule_kind::Rcount: res = std::string("Rcount(") + k->count + ", " + dump(k->body) + ")"; break;
    case rule_kind::Star:
      res = "Star(" + std::to_string(k->min) + ", " + bound(k->max) + ", " + dump(k->body) + ")";
      break;
    case rule_kind::Hash:
      res = "Hash(" + std::to_string(k->min) + ", " + bound(k->max) + ", " + dump(k->body) + ")";
      break;
    case rule_kind::Minus: res = "Minus(" + dump(k->left) + ", " + dump(k->right) + ")"; break;
  }
  if (r->predicate) res += std::string("?(") + r->predicate + ")";
  if (r->binding) res += std::string("$") + r->binding;
  if (r->action) res += std::string("{") + r->action + "}";
  EXPECT_EQ(r->charset, nullptr);
  return res;
}

// One line per definition: name, flags ws and re, params, result type, rule.
std::string dump(grammar_t g) {
  std::string res;
  for (definition_t d : each(g)) {
    res += std::string(d->name) + " ws" + std::to_string(d->attrs.ws) + " re" +
           std::to_string(d->attrs.re);
    if (d->attrs.params || d->attrs.result_type)
      res += " @(" + opt_text(d->attrs.params) + ") $(" + opt_text(d->attrs.result_type) + ")";
    res += " = " + dump(d->rule) + "\n";
  }
  return res;
}

std::string blob_text(list_t<const char *> textblobs) {
  std::string res;
  for (const char *b : each(textblobs)) res += std::string("[") + b + "]";
  return res;
}

struct parse_case {
  const char *input;
  const char *grammar;   // dump of the result
  const char *warnings;  // standard error, exactly
};

class ParseTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }

  // The options of the reads of one run: each read continues from the one before.
  read_options_t read;

  grammar_t parse(const char *text) {
    read_result_t r = parse_string(text, read);
    read = r.next;
    return r.grammar;
  }
  std::string blobs() const { return blob_text(read.textblobs); }

  void check(const parse_case *cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const parse_case &c = cases[i];
      testing::internal::CaptureStderr();
      grammar_t g = parse(c.input);
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(dump(g), c.grammar) << "input: " << c.input;
      EXPECT_EQ(err, c.warnings) << "input: " << c.input;
    }
  }
};

#define CHECK_CASES(table) check(table, sizeof table / sizeof table[0])

TEST_F(ParseTest, RulesNestLeft) {
  static const parse_case cases[] = {
      {"ALPHA = %d65-90 | %d97-122.", "ALPHA ws0 re0 = Alt(%65-90, %97-122)\n", ""},
      {"a = b c | d.", "a ws0 re0 = Alt(Seq(b, c), d)\n", ""},
      {"a = b / c.", "a ws0 re0 = Alt(b, c)\n", ""},
      {"a = b c d.", "a ws0 re0 = Seq(Seq(b, c), d)\n", ""},
      {"a = b | c / d.", "a ws0 re0 = Alt(Alt(b, c), d)\n", ""},
      // Parentheses leave no node; brackets make an option.
      {"a = ((b)) (c d) e.", "a ws0 re0 = Seq(Seq(b, Seq(c, d)), e)\n", ""},
      {"a = [b c | d].", "a ws0 re0 = Opt(Alt(Seq(b, c), d))\n", ""},
      {"a = (b - c).", "a ws0 re0 = Minus(b, c)\n", ""},
      {"a = (b c | d - [e]).", "a ws0 re0 = Minus(Alt(Seq(b, c), d), Opt(e))\n", ""},
      {"a = (b-c).", "a ws0 re0 = b-c\n", ""},
      {"a = \"x\" <p q> %d13.10 %x41 <\"> \"\".",
       "a ws0 re0 = Seq(Seq(Seq(Seq(Seq(\"x\", <p q>), Seq(%13-13, %10-10)), %65-65), \"\"\"), \"\")\n",
       ""},
      {"a = g@(x, (y)) g.", "a ws0 re0 = Seq(g@(x, (y)), g)\n", ""},
      {"a = b. c = d. e =\n f\n .", "a ws0 re0 = b\nc ws0 re0 = d\ne ws0 re0 = f\n", ""},
  };
  CHECK_CASES(cases);
}

TEST_F(ParseTest, Repetitions) {
  static const parse_case cases[] = {
      {"a = *b.", "a ws0 re0 = Star(0, inf, b)\n", ""},
      {"a = 2*b.", "a ws0 re0 = Star(2, inf, b)\n", ""},
      {"a = *3b.", "a ws0 re0 = Star(0, 3, b)\n", ""},
      {"a = 1*2 b.", "a ws0 re0 = Star(1, 2, b)\n", ""},
      {"a = 3 b.", "a ws0 re0 = Star(3, 3, b)\n", ""},
      {"a = 0b.", "a ws0 re0 = Star(0, 0, b)\n", ""},
      {"a = #b.", "a ws0 re0 = Hash(0, inf, b)\n", ""},
      {"a = 2#b.", "a ws0 re0 = Hash(2, inf, b)\n", ""},
      {"a = #3b.", "a ws0 re0 = Hash(0, 3, b)\n", ""},
      {"a = 2#3b.", "a ws0 re0 = Hash(2, 3, b)\n", ""},
      {"a = @repeat(n+1) b c.", "a ws0 re0 = Seq(Rcount(n+1, b), c)\n", ""},
      {"a = 4294967295*4294967295b.", "a ws0 re0 = Star(4294967295, 4294967295, b)\n", ""},
      // A repetition of an option without annotations repeats its inner rule,
      // from 0 times on, since every occurrence of the option may be empty.
      {"a = *[b].", "a ws0 re0 = Star(0, inf, b)\n", ""},
      {"a = 2*3[[b]].", "a ws0 re0 = Star(0, 3, b)\n", ""},
      {"a = 1*[b] \"x\".", "a ws0 re0 = Seq(Star(0, inf, b), \"x\")\n", ""},
      {"a = 1*(@when(c) [b]).", "a ws0 re0 = Star(1, inf, Opt(b)?(c))\n", ""},
      {"a = *([b]$v).", "a ws0 re0 = Star(0, inf, Opt(b)$v)\n", ""},
      {"a = #[b].", "a ws0 re0 = Hash(0, inf, Opt(b))\n", ""},
      // Bounds the wrong way round are reported and kept as written.
      {"a = 3*2 b.", "a ws0 re0 = Star(3, 2, b)\n",
       "Warning: Error: cannot repeat at least 3 times and at most 2 times\n"},
      {"a = 3#2 b.", "a ws0 re0 = Hash(3, 2, b)\n",
       "Warning: Error: cannot repeat at least 3 times and at most 2 times\n"},
      {"a = 4294967295*0 b.", "a ws0 re0 = Star(4294967295, 0, b)\n",
       "Warning: Error: cannot repeat at least 4294967295 times and at most 0 times\n"},
      {"a = 2*2 b 0#0 c.", "a ws0 re0 = Seq(Star(2, 2, b), Hash(0, 0, c))\n", ""},
      // Prefixes take one primary and do not stack.
      {"a = 2*(3*b).", "a ws0 re0 = Star(2, inf, Star(3, inf, b))\n", ""},
  };
  CHECK_CASES(cases);
}

TEST_F(ParseTest, Annotations) {
  static const parse_case cases[] = {
      // An action belongs to the sequence built so far in its alternative.
      {"a = b {x} {y}.", "a ws0 re0 = b{y}\n", ""},
      {"a = b c {x} d.", "a ws0 re0 = Seq(Seq(b, c){x}, d)\n", ""},
      {"a = b {x} | c {y}.", "a ws0 re0 = Alt(b{x}, c{y})\n", ""},
      // A condition covers the whole sequence after it; the outermost one stays.
      {"a = @when(p) b c | d.", "a ws0 re0 = Alt(Seq(b, c)?(p), d)\n", ""},
      {"a = @when(p) @when(q) b.", "a ws0 re0 = b?(p)\n", ""},
      {"a = [@when(p) b] c.", "a ws0 re0 = Seq(Opt(b?(p)), c)\n", ""},
      {"a = @when(p) b {x}.", "a ws0 re0 = b?(p){x}\n", ""},
      // A binding attaches to the element on its left, repetition included.
      {"a = b $x $y.", "a ws0 re0 = b$y\n", ""},
      {"a = *b $x c.", "a ws0 re0 = Seq(Star(0, inf, b)$x, c)\n", ""},
      {"a = b $x {y}.", "a ws0 re0 = b$x{y}\n", ""},
      {"a = (b c)$v.", "a ws0 re0 = Seq(b, c)$v\n", ""},
      {"f@(int x)$(int) = g@(x) $y.", "f ws0 re0 @(int x) $(int) = g@(x)$y\n", ""},
      {"f@(p) = g.", "f ws0 re0 @(p) $(-) = g\n", ""},
      {"f$(t) = g.", "f ws0 re0 @(-) $(t) = g\n", ""},
      {"f@() = g.", "f ws0 re0 @() $(-) = g\n", ""},
  };
  CHECK_CASES(cases);
}

// A copy keeps the other annotations and leaves the rule it copied alone.
TEST_F(ParseTest, CopiesKeepOtherAnnotations) {
  grammar_t g = parse("a = @when(p) (b $v {x}) $w {y}.");
  ASSERT_TRUE(g);
  rule_t r = g->head->rule;
  EXPECT_STREQ(r->predicate, "p");
  EXPECT_STREQ(r->binding, "w");
  EXPECT_STREQ(r->action, "y");
  EXPECT_STREQ(r->k->name, "b");
}

TEST_F(ParseTest, DefinitionOperatorsAndDefaults) {
  const char *text = "a = b. c .= d. e @= f. g .@= h. i := j.";
  EXPECT_EQ(dump(parse(text)),
            "a ws0 re0 = b\nc ws1 re0 = d\ne ws0 re1 = f\ng ws1 re1 = h\ni ws0 re0 = j\n");
  read.ws_on = 1;
  read.re_on = 1;
  EXPECT_EQ(dump(parse(text)),
            "a ws1 re1 = b\nc ws1 re1 = d\ne ws1 re1 = f\ng ws1 re1 = h\ni ws1 re1 = j\n");
  // A definition named by prose never takes the defaults.
  EXPECT_EQ(dump(parse("<some text> = b.")), "some text ws0 re0 = b\n");
}

// "=/" adds alternatives to the first definition of its name: the grammar is
// the one of the same alternatives written in that definition.
TEST_F(ParseTest, IncrementalAlternatives) {
  static const struct {
    const char *input, *same_as;
  } cases[] = {
      {"a = b. a =/ c.", "a = b / c."},
      {"a = b | c. x = y. a =/ d / e.", "a = b | c | d | e. x = y."},
      {"a = b. a =/ c. a =/ d.", "a = b | c | d."},
      // Alternatives that are alternations themselves stay whole, and so does
      // an alternation with an annotation.
      {"a = x. a =/ b | (c | d).", "a = x | b | (c | d)."},
      {"a = (b | c){x}. a =/ d | (e | f)$v.", "a = (b | c){x} | d | (e | f)$v."},
      {"a = b. a =/ @when(p) c d | e.", "a = b | @when(p) c d | e."},
      // The flags and attributes are the first definition's.
      {"a .= b. RE_ON a =/ c. RE_OFF", "a .= b | c."},
      {"f@(int x)$(int) = b. f =/ c.", "f@(int x)$(int) = b | c."},
      {"<p q> = b. <p q> =/ c.", "<p q> = b | c."},
      // A second "=" is a second definition; "=/" goes to the first.
      {"a = b. a = c. a =/ d.", "a = b | d. a = c."},
      {"a = b. c =/ d. a =/ e. c =/ f.", "a = b | e. c = d | f."},
  };
  read.print_errors = 0;
  for (const auto &c : cases)
    EXPECT_EQ(dump(parse(c.input)), dump(parse(c.same_as))) << c.input;
  EXPECT_EQ(dump(parse("a .= b. RE_ON a =/ c.")), "a ws1 re0 = Alt(b, c)\n");
  // One with no definition before it is the first one, with a warning that
  // says where it stands; the result names it.
  read = read_options_t{};
  read.source = "g.abnf";
  testing::internal::CaptureStderr();
  read_result_t r = parse_string("a = b.\n  c =/ d. a =/ e. c =/ f.\nc = g. h =/ i.", read);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: g.abnf:2:5: \"=/\" adds alternatives to c, which has no definition before "
            "it: read as its definition\n"
            "Warning: g.abnf:3:10: \"=/\" adds alternatives to h, which has no definition before "
            "it: read as its definition\n");
  EXPECT_EQ(dump(r.grammar), "a ws0 re0 = Alt(b, e)\nc ws0 re0 = Alt(d, f)\nc ws0 re0 = g\nh ws0 re0 = i\n");
  std::string unmatched;
  for (const extension_t &e : each(r.unmatched))
    unmatched += std::string(e.name) + "@" + std::to_string(e.line) + ":" + std::to_string(e.column) + " ";
  EXPECT_EQ(unmatched, "c@2:5 h@3:10 ");
  // A read that fails says nothing of them.
  testing::internal::CaptureStderr();
  r = parse_string("a =/ b. )", read);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: parse error in state [1] on token [259]: parse error\n");
  EXPECT_EQ(r.unmatched, nullptr);
}

TEST_F(ParseTest, NowsList) {
  read.nowslist = cons<const char *>("a", cons<const char *>("x", nullptr));
  EXPECT_EQ(dump(parse("a = b. a .= b. A = b. c = d.")),
            "a ws0 re0 = b\na ws1 re0 = b\nA ws0 re0 = b\nc ws0 re0 = d\n");
  read.ws_on = 1;
  EXPECT_EQ(dump(parse("a = b. a .= b. A = b. c = d.")),
            "a ws0 re0 = b\na ws1 re0 = b\nA ws1 re0 = b\nc ws1 re0 = d\n");
  // Whole names compare.
  EXPECT_EQ(dump(parse("x = b. xy = b.")), "x ws0 re0 = b\nxy ws1 re0 = b\n");
}

TEST_F(ParseTest, DirectivesActOnLaterDefinitions) {
  EXPECT_EQ(dump(parse("WS_ON a = b. WS_OFF c = d.")), "a ws1 re0 = b\nc ws0 re0 = d\n");
  EXPECT_EQ(dump(parse("a = b. RE_ON c = d. RE_OFF e = f. RE_ON")),
            "a ws0 re0 = b\nc ws0 re1 = d\ne ws0 re0 = f\n");
  // The last directive holds for every later read that continues from this one.
  EXPECT_EQ(read.re_on, 1);
  EXPECT_EQ(dump(parse("g = h.")), "g ws0 re1 = h\n");
  parse("WS_ON RE_OFF");
  EXPECT_EQ(dump(parse("g = h.")), "g ws1 re0 = h\n");
  // Directives read before a syntax error still count.
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse("WS_OFF RE_ON a = ."), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dump(parse("g = h.")), "g ws0 re1 = h\n");
  // A read that does not continue from them starts from its own options.
  EXPECT_EQ(dump(parse_string("g = h.", read_options_t{}).grammar), "g ws0 re0 = h\n");
}

TEST_F(ParseTest, TextBlocksOrder) {
  struct blob_case {
    std::vector<const char *> inputs;  // parsed in turn, from a fresh state
    const char *textblobs;             // after the last parse
  };
  static const blob_case cases[] = {
      {{""}, "[]"},
      {{"; only a comment"}, "[]"},
      {{"a = b."}, "[]"},
      {{"{b1}"}, "[b1]"},
      {{"{b1} {b2} {b3}"}, "[b3][b2][b1]"},
      // No definition after the last block: the blocks in reverse file order.
      {{"{b1} a = x. {b2}"}, "[b2][b1]"},
      // Definitions after the last block: an empty string first.
      {{"{b1} a = x. {b2} c = y."}, "[][b2][b1]"},
      {{"a = x. {b1}"}, "[b1]"},
      {{"{b1} a = x."}, "[][b1]"},
      {{"WS_ON {b1} RE_ON {b2} a = x. WS_OFF"}, "[][b2][b1]"},
      // Every parse reverses the whole list, blocks of earlier parses included.
      {{"{b1} a = x.", "{b2} c = y."}, "[b1][][b2]"},
      {{"{b1} a = x.", "{b2} c = y.", ""}, "[b2][][b1]"},
      {{"{b1}", "{b2}"}, "[b1][b2]"},
      {{"", "{b1}"}, "[][b1]"},
      {{"a = x.", "{b1}"}, "[][b1]"},
  };
  for (const blob_case &c : cases) {
    read = read_options_t{};
    std::string label;
    for (const char *in : c.inputs) {
      parse(in);
      label += std::string("<") + in + ">";
    }
    EXPECT_EQ(blobs(), c.textblobs) << label;
  }
}

// A read changes nothing but what it returns: the text blocks it was given keep
// their cells and order, so a caller still holding them (the parser generator)
// sees them as they were.
TEST_F(ParseTest, ReadLeavesTheBlocksItWasGivenAlone) {
  parse("{b1} {b2}");
  list_t<const char *> given = read.textblobs;
  EXPECT_EQ(blob_text(given), "[b2][b1]");
  read_result_t r = parse_string("{b3}", read);
  EXPECT_EQ(blob_text(r.next.textblobs), "[b1][b2][b3]");
  EXPECT_EQ(blob_text(given), "[b2][b1]");
}

TEST_F(ParseTest, BlocksAreNotDefinitions) {
  EXPECT_EQ(dump(parse("{ int x; } a = b. { x = 1; }")), "a ws0 re0 = b\n");
  EXPECT_EQ(read.after_definition, 1);
}

// Every syntax error gives one warning with the parser's state and the token,
// and the text yields the empty grammar.
TEST_F(ParseTest, SyntaxErrors) {
  static const parse_case cases[] = {
      // The missing period: the next definition's "=" is the error token...
      {"a = b c = d.", "", "Warning: parse error in state [40] on token [264]: parse error\n"},
      // ...and the end of input is token 0.
      {"a = b", "", "Warning: parse error in state [40] on token [0]: parse error\n"},
      {"a = b. c", "", "Warning: parse error in state [15] on token [0]: parse error\n"},
      // "=/" takes no flag of its own.
      {"a .=/ b.", "", "Warning: parse error in state [22] on token [268]: parse error\n"},
      {"a = b, c.", "", "Warning: parse error in state [40] on token [272]: parse error\n"},
      {"@", "", "Warning: parse error in state [1] on token [271]: parse error\n"},
      {"a = .", "", "Warning: parse error in state [22] on token [269]: parse error\n"},
      {"a = 2*3*b.", "", "Warning: parse error in state [64] on token [262]: parse error\n"},
      {"a = (b - c - d).", "", "Warning: parse error in state [70] on token [270]: parse error\n"},
      {"a = {x} b.", "", "Warning: parse error in state [22] on token [280]: parse error\n"},
      {"a = b | {x}.", "", "Warning: parse error in state [53] on token [280]: parse error\n"},
      {"<x> .= b.", "", "Warning: parse error in state [5] on token [265]: parse error\n"},
      {"a = b WS_ON.", "", "Warning: parse error in state [40] on token [285]: parse error\n"},
      {"a = b {x} $y.", "", "Warning: parse error in state [40] on token [273]: parse error\n"},
      {"a = [b.", "", "Warning: parse error in state [42] on token [269]: parse error\n"},
      // The whole grammar can be complete before a stray token after it.
      {"a = b. )", "", "Warning: parse error in state [1] on token [259]: parse error\n"},
      {"a = b. ,", "", "Warning: parse error in state [1] on token [272]: parse error\n"},
      // A stray byte is its own token code.
      {"a = b.\f", "",
       "Warning: hit the default in lexer on character 12\n"
       "Warning: parse error in state [1] on token [12]: parse error\n"},
      {"a = b \xe9.", "",
       "Warning: hit the default in lexer on character 233\n"
       "Warning: parse error in state [40] on token [233]: parse error\n"},
      // The parse stops at the first error: nothing after it is read.
      {"a = = \f", "", "Warning: parse error in state [22] on token [264]: parse error\n"},
      // A number too large ends the parse like a syntax error, with its own message.
      {"a = 18446744073709551616 b. c = d.", "", "Warning: number too large: 18446744073709551616\n"},
      {"a = b. c = %x10000000000000000.", "", "Warning: number too large: %x10000000000000000\n"},
      // No definitions at all is no error.
      {"", "", ""},
      {"  ; just a comment\n\r\n", "", ""},
  };
  CHECK_CASES(cases);
}

// Where a read stops: the line and byte column of the token it could not take,
// its bytes, and whether the text looks like definitions without periods.
TEST_F(ParseTest, WhereTheReadStops) {
  struct {
    const char *input;
    unsigned long line, column;
    const char *token;  // nullptr: the end of the text
    int missing_period;
  } cases[] = {
      {"a = b.", 0, 0, nullptr, 0},
      {"a = b\nc = d.", 2, 3, "=", 1},
      {"a = b\r\n\tc = d.", 2, 4, "=", 1},
      {"a = b c = d.", 1, 9, "=", 0},
      {"a = / b.", 1, 5, "/", 1},
      {"a = b\nc =/ d.", 2, 3, "=/", 1},
      {"a = b\n", 2, 1, nullptr, 0},
      {"a = b.\n  x = { one\n two } .", 2, 7, "{ one\n two }", 0},
      {"a = 18446744073709551616 b.", 1, 5, "18446744073709551616", 0},
      {"a = b. \xe9", 1, 8, "\xe9", 0},
  };
  read.print_errors = 0;
  for (const auto &c : cases) {
    read_result_t r = parse_string(c.input, read);
    EXPECT_EQ(r.error.line, c.line) << c.input;
    EXPECT_EQ(r.error.column, c.column) << c.input;
    EXPECT_EQ(r.error.token ? std::string(r.error.token) : "(end)", c.token ? c.token : "(end)")
        << c.input;
    EXPECT_EQ(r.error.missing_period, c.missing_period) << c.input;
  }
  // Far into a file, past the pieces the lexer reads and drops.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "rule" + std::to_string(i) + " = \"x\" | %x41.\n";
  text += "last = \"y\" ?\n";
  FILE *f = fmemopen(text.data(), text.size(), "rb");
  ASSERT_TRUE(f);
  read_result_t r = parse_file(f, read);
  fclose(f);
  EXPECT_EQ(r.error.line, 20001u);
  EXPECT_EQ(r.error.column, 12u);
  EXPECT_STREQ(r.error.token, "?");
}

TEST_F(ParseTest, FailedParseKeepsNothing) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse("a = b. c = d. )"), nullptr);
  testing::internal::GetCapturedStderr();
  // Nothing of the failed parse leaks into the next one.
  EXPECT_EQ(dump(parse("e = f.")), "e ws0 re0 = f\n");
}

// A NUL byte ends the text, and the reader says where.
TEST_F(ParseTest, ParseFile) {
  static const char text[] = "a = \"x\".\nb = c.\0 d = e.";
  FILE *f = fmemopen(const_cast<char *>(text), sizeof text - 1, "rb");
  ASSERT_TRUE(f);
  read.source = "g.abnf";
  testing::internal::CaptureStderr();
  read_result_t r = parse_file(f, read);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: g.abnf:2:7: a NUL byte ends the text: nothing after it is read\n");
  fclose(f);
  EXPECT_EQ(dump(r.grammar), "a ws0 re0 = \"x\"\nb ws0 re0 = c\n");
  EXPECT_EQ(blob_text(r.next.textblobs), "[]");
  // Also when the parse fails there; a text without a source is standard input.
  static const char cut[] = "a = [b\0].";
  f = fmemopen(const_cast<char *>(cut), sizeof cut - 1, "rb");
  read.source = nullptr;
  testing::internal::CaptureStderr();
  r = parse_file(f, read);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: parse error in state [42] on token [0]: parse error\n"
            "Warning: standard input:1:7: a NUL byte ends the text: nothing after it is read\n");
  fclose(f);
  EXPECT_EQ(r.grammar, nullptr);
}

// A file's actions, predicates and text blocks are noted with the line they
// start on, found again through the texts the grammar and the block list
// hold; a text in memory notes none, and the lines of earlier files stay.
TEST_F(ParseTest, CodeLines) {
  static const char text[] =
      "{ #include <x> }\n"
      "a = @when(k\n"
      " > 1) b {act(1);\n"
      "  act(2);} | c\n"
      "  {last();}.\n"
      "\n"
      "{ after }\n";
  FILE *f = fmemopen(const_cast<char *>(text), sizeof text - 1, "rb");
  ASSERT_TRUE(f);
  read.source = "g.abnf";
  read.code_lines = cons(code_line_t{"earlier", "e.abnf", 9}, static_cast<list_t<code_line_t>>(nullptr));
  read_result_t r = parse_file(f, read);
  fclose(f);
  auto line_of = [&](const char *t) -> std::string {
    for (const code_line_t &c : each(r.next.code_lines))
      if (c.text == t) return std::string(c.file ? c.file : "-") + ":" + std::to_string(c.line);
    return "none";
  };
  rule_t alt = r.grammar->head->rule;
  ASSERT_EQ(alt->kind(), rule_kind::Alt);
  EXPECT_EQ(line_of(alt->k->left->predicate), "g.abnf:2");
  EXPECT_EQ(line_of(alt->k->left->action), "g.abnf:3");
  EXPECT_EQ(line_of(alt->k->right->action), "g.abnf:5");
  std::vector<std::string> blocks;
  for (const char *b : each(r.next.textblobs)) blocks.push_back(line_of(b));
  EXPECT_EQ(blocks, (std::vector<std::string>{"g.abnf:7", "g.abnf:1"}));
  EXPECT_EQ(length(r.next.code_lines), 6u);
  EXPECT_EQ(line_of(read.code_lines->head.text), "e.abnf:9");
  // Standard input has no name; a string notes nothing.
  f = fmemopen(const_cast<char *>(text), sizeof text - 1, "rb");
  read.source = nullptr;
  read.code_lines = nullptr;
  r = parse_file(f, read);
  fclose(f);
  EXPECT_EQ(line_of(r.grammar->head->rule->k->right->action), "-:5");
  EXPECT_EQ(parse_string(text, read_options_t{}).next.code_lines, nullptr);
}

// Long sequences and alternations are built without recursion in the parser.
TEST_F(ParseTest, HundredThousandItems) {
  const int n = 100000;
  std::string text = "a =";
  for (int i = 0; i < n; ++i) text += " s" + std::to_string(i);
  text += ".\nb = s0";
  for (int i = 1; i < n; ++i) text += " | s" + std::to_string(i);
  text += ".\n";
  grammar_t g = parse(text.c_str());
  ASSERT_EQ(length(g), 2u);
  for (definition_t d : each(g)) {
    rule_kind kind = d->name[0] == 'a' ? rule_kind::Seq : rule_kind::Alt;
    rule_t r = d->rule;
    for (int i = n - 1; i > 0; --i) {
      ASSERT_EQ(r->kind(), kind);
      ASSERT_EQ(r->k->right->kind(), rule_kind::Symb);
      ASSERT_EQ(r->k->right->k->name, "s" + std::to_string(i));
      r = r->k->left;
    }
    ASSERT_EQ(r->kind(), rule_kind::Symb);
    EXPECT_STREQ(r->k->name, "s0");
  }
}

std::string definitions(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "d" + std::to_string(i) + " = x.\n";
  return text;
}

std::string repeated(const char *piece, int n) {
  std::string res;
  for (int i = 0; i < n; ++i) res += piece;
  return res;
}

// Every definition and every open parenthesis holds a stack entry until the end
// of what encloses it; 10,000 entries are the limit, and reaching it ends the run.
TEST_F(ParseTest, StackLimit) {
  struct limit_case {
    std::string text;
    const char *warning;  // empty when the text must parse
  };
  const limit_case cases[] = {
      // The definitions of a text leave the stacks as they are read: any number
      // of them reads; only nesting fills the stacks.
      {definitions(100000), ""},
      {"a = " + repeated("(", 9990) + "b" + repeated(")", 9990) + ".", ""},
      {"a = " + repeated("(", 10000) + "b" + repeated(")", 10000) + ".",
       "Warning: parse error in state [23] on token [258]: parser stack overflow\n"},
      {"a = " + repeated("(a ", 5000) + "b" + repeated(")", 5000) + ".",
       "Warning: parse error in state [23] on token [258]: parser stack overflow\n"},
      {"a = " + repeated("@when(p) ", 10000) + "b.",
       "Warning: parse error in state [33] on token [281]: parser stack overflow\n"},
  };
  for (const limit_case &c : cases) {
    reset_process_state();
    testing::internal::CaptureStderr();
    bool threw = false;
    grammar_t g = nullptr;
    try {
      g = parse(c.text.c_str());
    } catch (const tolvar_error &e) {
      threw = true;
      EXPECT_STREQ(e.what(), "stack overflow in the grammar reader: its stacks hold at most 10000 entries");
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.warning) << c.text.substr(0, 40);
    EXPECT_EQ(threw, *c.warning != '\0') << c.text.substr(0, 40);
    if (!threw) {
      EXPECT_NE(g, nullptr) << c.text.substr(0, 40);
    }
  }
  // In file order.
  grammar_t g = parse(definitions(100000).c_str());
  ASSERT_EQ(length(g), 100000u);
  int i = 0;
  for (definition_t d : each(g)) {
    if (d->name != "d" + std::to_string(i)) {
      ADD_FAILURE() << "definition " << i << " is " << d->name;
      break;
    }
    ++i;
  }
}

// A file over a string whose every read first runs a full collection.
struct collecting_file {
  std::string text;
  std::size_t pos = 0;
  int reads = 0;
};

ssize_t collecting_read(void *cookie, char *buf, std::size_t size) {
  collecting_file *c = static_cast<collecting_file *>(cookie);
  GC_gcollect();
  ++c->reads;
  std::size_t n = std::min(size, c->text.size() - c->pos);
  memcpy(buf, c->text.data() + c->pos, n);
  c->pos += n;
  return static_cast<ssize_t>(n);
}

// The definitions of a file sit on the parser's value stack until the file's
// end, and grown stacks live on the collector's heap: they must be scanned, or
// the definitions are reclaimed while the parse still needs them. Here every
// piece the reader takes from the file comes after a full collection.
TEST_F(ParseTest, CollectorSeesGrownStacks) {
  const int n = 9000, items = 12;
  collecting_file c;
  for (int i = 0; i < n; ++i) {
    c.text += "d" + std::to_string(i) + " =";
    for (int j = 0; j < items; ++j) c.text += " x" + std::to_string(i) + "_" + std::to_string(j);
    c.text += ".\n";
  }
  cookie_io_functions_t io{collecting_read, nullptr, nullptr, nullptr};
  FILE *f = fopencookie(&c, "r", io);
  ASSERT_TRUE(f);
  grammar_t g = parse_file(f, read).grammar;
  fclose(f);
  EXPECT_GE(c.reads, 20) << "the parse should have run collections";
  // Garbage between the parse and the check, and another collection.
  for (int i = 0; i < 100000; ++i) (void)LIT("garbage");
  GC_gcollect();
  ASSERT_EQ(length(g), static_cast<std::size_t>(n));
  int i = 0;
  for (definition_t d : each(g)) {
    ASSERT_EQ(d->name, "d" + std::to_string(i));
    rule_t r = d->rule;
    for (int j = items - 1; j >= 0; --j) {
      rule_t item = j ? r->k->right : r;
      ASSERT_EQ(item->kind(), rule_kind::Symb);
      ASSERT_EQ(item->k->name, "x" + std::to_string(i) + "_" + std::to_string(j));
      if (j) r = r->k->left;
    }
    ++i;
  }
}

// The real corpus: RFC texts and grammar files in other ABNF dialects are full
// of what this reader rejects. It must stop with at most one parse error (or
// a lexer warning) and never fail.
TEST_F(ParseTest, CorpusNeverFails) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << CORPUS_MISSING;
  int files = 0;
  for (const char *sub : {"abnf", "rfc", "rfc-crlf", "rfc-unpaginated"}) {
    std::string dir = corpus + "/" + sub;
    DIR *d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = dir + "/" + e->d_name;
      FILE *f = fopen(path.c_str(), "rb");
      if (!f) continue;
      reset_process_state();
      testing::internal::CaptureStderr();
      EXPECT_NO_THROW(parse_file(f, read_options_t{})) << path;
      std::string err = testing::internal::GetCapturedStderr();
      fclose(f);
      std::size_t errors = 0;
      for (std::size_t p = err.find("parse error"); p != std::string::npos;
           p = err.find("parse error", p + 1))
        ++errors;
      EXPECT_LE(errors, 2u) << path;  // the message holds the words twice
      ++files;
    }
    closedir(d);
  }
  EXPECT_GT(files, 0) << corpus;
}

}  // namespace
