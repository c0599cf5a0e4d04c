// The built-in prose table, prose elimination and the order of prose rules.
#include "rfc/prose.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "driver/driver.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

class ProseTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

bool is_undefined(rule_t r) {
  return r->kind() == rule_kind::Prose && strcmp(r->k->text, "UNDEFINED") == 0;
}

grammar_t one_definition(rule_t r) {
  return cons(make_definition("x", r), grammar_t(nullptr));
}

bool holds_prose(rule_t r) {
  if (r->kind() == rule_kind::Prose) return true;
  for (rule_t c : children(r))
    if (holds_prose(c)) return true;
  return false;
}

// Every row reads as one entry, named by its key, and the keys differ; an entry
// is <UNDEFINED> or a rule without prose, so an elimination never brings in
// prose that another would have to replace.
TEST_F(ProseTest, TableParsesIntoItsRows) {
  grammar_t g = read_grammar(prose_elim_grm());
  ASSERT_EQ(length(g), num_prose_rows);
  std::set<std::string> keys;
  std::size_t i = 0;
  for (definition_t d : each(g)) {
    // The name the reader gives an entry is its key, byte for byte: no key may
    // hold a '>' that ends the prose early, except in the phrase the lexer
    // reads as one.
    EXPECT_STREQ(d->name, prose_rows[i].key) << "row " << i + 1;
    EXPECT_EQ(d->attrs.ws, 0);
    EXPECT_EQ(d->attrs.re, 0);
    keys.insert(d->name);
    if (!is_undefined(d->rule)) {
      EXPECT_FALSE(holds_prose(d->rule)) << "row " << i + 1;
    }
    ++i;
  }
  EXPECT_EQ(keys.size(), num_prose_rows);
}

TEST_F(ProseTest, TableRulesReadAsWritten) {
  struct {
    const char *prose;
    const char *printed;
  } cases[] = {
      {" ALPHA or DIGIT or \"-\" ", "ALPHA|DIGIT|\"-\""},
      {"any CHAR except CTLs or separators", "((CHAR)-(CTL|separators))"},
      {"any OCTET except CTLs", "((OCTET)-(CTL))"},
      {"any TEXT except <\">", "((TEXT)-(<\">))"},
      {"ASCII CR, carriage return", "%d13"},
      {"%d32-%d255 except nl", "((%d32-255)-(LF))"},
      {"US-ASCII coded character 20 hexadecimal", "%d32"},
      {"the comma character (ASCII decimal code 44)", "\",\""},
      {"sp", "SP"},
      {"space", "SP"},
      {"CRLF", "CRLF"},
      {"A single date value as defined in [MIME-DIR]", "rfc2425:date"},
      {"experimental command arguments", "\"\""},
      {" implementation dependent status information ", "<UNDEFINED>"},
      // A rule's comment is skipped.
      {"A \"b\" encoded text value as defined in [RFC 2047]", "\"b:\" rfc3501:base64"},
  };
  for (const auto &c : cases) {
    reset_process_state();
    rule_t r = PROSE(c.prose);
    prose_elim(one_definition(r));
    EXPECT_EQ(show(r), c.printed) << c.prose;
  }
}

TEST_F(ProseTest, EliminationIsExact) {
  const char *unknown[] = {
      "any CHAR except CTLs  or separators",  // two spaces
      " any CHAR except CTLs or separators",  // a leading space
      "any char except CTLs or separators",   // case
      "crlf",
      "",
  };
  for (const char *text : unknown) {
    rule_t r = PROSE(text);
    testing::internal::CaptureStderr();
    prose_elim(one_definition(r));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Warning: could not eliminate prose: <") + text + ">\n");
    EXPECT_EQ(r->kind(), rule_kind::Prose);
    EXPECT_STREQ(r->k->text, text);
  }
}

TEST_F(ProseTest, EliminationReachesEveryKindInPlace) {
  rule_t crlf = PROSE("CRLF");
  rule_t sp = PROSE("sp");
  struct {
    rule_t rule;
    const char *printed;
  } cases[] = {
      {OPT(crlf), "[CRLF]"},
      {RCOUNT("n", crlf), "@repeat(n)CRLF"},
      {STAR(1, Infinity(), crlf), "1*CRLF"},
      {HASH(0, Num(2), crlf), "#2CRLF"},
      {SEQ({crlf, sp}), "CRLF SP"},
      {ALT({LIT("a"), sp}), "\"a\"|SP"},
      {MINUS(PROSE("OCTET"), crlf), "((<OCTET>)-(CRLF))"},
      {SEQ({SYMB("s"), LIT("l"), CHARRANGE(1, 2)}), "s \"l\" %d1-2"},
  };
  for (const auto &c : cases) {
    reset_process_state();
    testing::internal::CaptureStderr();
    prose_elim(one_definition(c.rule));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(show(c.rule), c.printed);
  }
}

TEST_F(ProseTest, ReplacedRuleKeepsItsAnnotations) {
  rule_t r = copy_rule(PROSE("CRLF"));
  r->binding = "eol";
  r->action = "act";
  r->predicate = "p";
  rule_t seq = SEQ({SYMB("a"), r});
  prose_elim(one_definition(seq));
  EXPECT_EQ(show(seq), "a (CRLF$eol{act})");
  EXPECT_STREQ(r->predicate, "p");
}

TEST_F(ProseTest, UndefinedIsProseAgain) {
  rule_t r = PROSE(" implementation dependent status information ");
  grammar_t g = one_definition(r);
  prose_elim(g);
  EXPECT_TRUE(is_undefined(r));
  testing::internal::CaptureStderr();
  prose_elim(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: could not eliminate prose: <UNDEFINED>\n");
}

// A table rule is parsed once per run: a second elimination reads no text.
TEST_F(ProseTest, TableParsedOncePerRun) {
  rule_t first = PROSE("CRLF");
  prose_elim(one_definition(first));
  prose_state.table_text = "<CRLF>\n=\n\"changed\"\n.\n";
  rule_t second = PROSE("CRLF");
  prose_elim(one_definition(second));
  EXPECT_EQ(show(second), "CRLF");
}

// Whatever one elimination's grammar does in place to the parts of a rule it got
// from the table (minus elimination rewrites nested set differences) does not
// reach the rules a later elimination hands out.
TEST_F(ProseTest, EliminationsDoNotShareChangeableParts) {
  const char *text = "\"{\", \"}\", \"*\", and any ps-char\n"
                     "                                 except \"/\" and \"=\"";
  rule_t first = PROSE(text);
  prose_elim(one_definition(first));
  std::string printed = show(first);
  ASSERT_EQ(printed, "\"{\"|\"}\"|\"*\"|(((ps-char)-(\"/\"|\"=\")))");
  // Within one elimination the kind node is the table's.
  rule_t again = PROSE(text);
  prose_elim_rule(again);
  EXPECT_EQ(again->k, first->k);
  // Rewrite the nested difference in place, as minus elimination would.
  first->k->right->k = CHARRANGE(0, 1)->k;
  rule_t later = PROSE(text);
  prose_elim(one_definition(later));
  EXPECT_EQ(show(later), printed);
}

TEST_F(ProseTest, ProseOrder) {
  struct {
    rule_t a, b;
    int sign;
  } cases[] = {
      {PROSE("a"), PROSE("b"), -1},
      {PROSE("b"), PROSE("a"), 1},
      {PROSE("ab"), PROSE("ab"), 0},
      {PROSE("a"), PROSE("ab"), -1},
      {PROSE("Z"), PROSE("a"), -1},
      {PROSE("\xe9"), PROSE("z"), 1},  // bytes compare unsigned
      {PROSE("a"), SYMB("a"), 1},
      {SYMB("a"), PROSE("a"), 1},
      {LIT("a"), LIT("a"), 1},
  };
  for (const auto &c : cases) {
    int r = prose_cmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << show(c.a) << " vs " << show(c.b);
  }
}

}  // namespace
