// The core rules: their one parse per run and the check of grammars against them.
#include "rfc/corerules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

// Checks the built-in core rules and the comparison of a grammar against them. One test prints the
// parsed rules, another calls the parse twice with different options, and the last feeds small
// grammars to the comparison and reads its warnings from stderr. The saved parse outlives a single
// call, so the tests depend on a reset of the process state before they start.
class CoreRulesTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

TEST_F(CoreRulesTest, SixteenDefinitionsInOrder) {
  // Pins the raw text's length, so even a change that prints the same, such as an extra space,
  // shows up here.
  EXPECT_EQ(strlen(corerules_grm), 321u);
  read_options_t read;
  EXPECT_EQ(show(core_rules(read)),
            "ALPHA = %d65-90|%d97-122.\n"
            "BIT = \"0\"|\"1\".\n"
            "CHAR = %d1-127.\n"
            "CR = %d13.\n"
            "CRLF = CR LF.\n"
            "CTL = %d0-31|%d127.\n"
            "DIGIT = %d48-57.\n"
            "DQUOTE = %d34.\n"
            "HEXDIG = DIGIT|\"A\"|\"B\"|\"C\"|\"D\"|\"E\"|\"F\".\n"
            "HTAB = %d9.\n"
            "LF = %d10.\n"
            "LWSP = *(WSP|(CRLF WSP)).\n"
            "OCTET = %d0-255.\n"
            "SP = %d32.\n"
            "VCHAR = %d33-126.\n"
            "WSP = SP|HTAB.\n");
}

// Parsed at the first call, with the reader's defaults of that moment; later
// calls return the same grammar whatever the defaults have become.
TEST_F(CoreRulesTest, ParsedOnceWithTheFirstDefaults) {
  read_options_t read;
  read.ws_on = 1;
  grammar_t first = core_rules(read);
  read.ws_on = 0;
  read.re_on = 1;
  EXPECT_EQ(core_rules(read), first);
  // The second call asked for ws 0 and re 1; finding 1 and 0 shows that its options left the
  // definitions untouched.
  for (definition_t d : each(first)) {
    EXPECT_EQ(d->attrs.ws, 1) << d->name;
    EXPECT_EQ(d->attrs.re, 0) << d->name;
  }
}

// Values count, not notation: %x30-39 equals %d48-57, since hexadecimal 30 is 48. The order of
// alternatives does count, so the swapped ALPHA warns.
TEST_F(CoreRulesTest, NonStandardDefinitionsWarn) {
  struct {
    const char *grammar;
    const char *warnings;
  } cases[] = {
      {"DIGIT = %d48-57.", ""},
      {"DIGIT = %x30-39.", ""},
      {"ALPHA = %d97-122|%d65-90.",
       "Warning: grammar has a non-standard definition for core rule ALPHA\n"},
      {"HEXDIG = DIGIT|\"A\"|\"B\"|\"C\"|\"D\"|\"E\"|\"F\".", ""},
      {"HEXDIG = DIGIT|\"a\"|\"b\"|\"c\"|\"d\"|\"e\"|\"f\".",
       "Warning: grammar has a non-standard definition for core rule HEXDIG\n"},
      // Attributes play no part.
      {"SP .@= %d32.", ""},
      {"a = DIGIT. b = SP.", ""},
      // Names compare exactly.
      {"digit = %d0.", ""},
      // One check per definition, in list order.
      {"CR = %d10. x = y. CR = %d13. LF = %d13.",
       "Warning: grammar has a non-standard definition for core rule CR\n"
       "Warning: grammar has a non-standard definition for core rule LF\n"},
      {"CR = %d10. CR = %d10.",
       "Warning: grammar has a non-standard definition for core rule CR\n"
       "Warning: grammar has a non-standard definition for core rule CR\n"},
  };
  for (const auto &c : cases) {
    reset_process_state();
    grammar_t g = read_grammar(c.grammar);
    ASSERT_NE(g, nullptr) << c.grammar;
    read_options_t read;
    // Capture starts after the grammar is read, so only output from the comparison is judged.
    testing::internal::CaptureStderr();
    core_compare(g, read);
    // Matches the whole output, so an empty string demands silence and repeated warnings must
    // agree in number and order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings) << c.grammar;
  }
}

}  // namespace
