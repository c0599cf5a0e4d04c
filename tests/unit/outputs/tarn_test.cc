// What the golden cases reach only in part: the escape of every byte in a
// regular expression, the identifier forms of names, and the TARN reader of the
// corpus test, which must refuse what is ill formed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/driver.h"
#include "outputs/regex.h"
#include "outputs/tarnbase.h"
#include "unit/outputs/tarn_check.h"

namespace {

class TarnTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

// Reads back what re_escape wrote: first as the contents of a string literal,
// then as a regular expression. Fails on an escape of either that is not
// complete, and on a byte left bare that the expression, the string or the
// slashes around the expression would read as syntax.
std::string unescape(const std::string &written) {
  std::string lit;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '"') throw std::string("bare double quote");
    if (written[i] != '\\') {
      lit += written[i];
      continue;
    }
    if (++i == written.size() || (written[i] != '\\' && written[i] != '"'))
      throw std::string("string escape");
    lit += written[i];
  }
  std::string res;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(lit[i]);
    if (c != '\\') {
      if (c < 0x20 || c > 0x7E || strchr(".[](){}*+?|^$/", c)) throw std::string("bare byte");
      res += lit[i];
      continue;
    }
    if (++i == lit.size()) throw std::string("expression escape");
    char e = lit[i];
    if (const char *p = strchr("abtnvfr", e)) {
      res += static_cast<char>(7 + (p - "abtnvfr"));
    } else if (e >= '0' && e <= '3') {
      if (i + 2 >= lit.size()) throw std::string("octal escape");
      res += static_cast<char>(((e - '0') << 6) | ((lit[i + 1] - '0') << 3) | (lit[i + 2] - '0'));
      i += 2;
    } else if (ispunct(static_cast<unsigned char>(e))) {
      res += e;
    } else {
      throw std::string("unknown expression escape");
    }
  }
  return res;
}

TEST_F(TarnTest, EveryByteOfALiteralReadsBackFromItsExpression) {
  for (unsigned b = 1; b < 256; ++b) {
    std::string l = std::string("a") + static_cast<char>(b) + "z";
    std::string written = re_escape(l.c_str());
    try {
      EXPECT_EQ(unescape(written), l) << "byte " << b << " written " << written;
    } catch (const std::string &why) {
      ADD_FAILURE() << "byte " << b << " written " << written << ": " << why;
    }
  }
  EXPECT_STREQ(re_escape("plain_text<>"), "plain_text<>");
}

TEST_F(TarnTest, NamesBecomeIdentifiers) {
  struct {
    const char *name, *identifier;
  } cases[] = {
      {"ab_9", "ab_9"},          {"_x", "_x"},         {"a-b.c", "a_b_c"},
      {"1x", "__cident_1x"},     {"_x-y", "__cident__x_y"},
      {"", "ZEROLEN"},           {"\xc3\xa9t\xc3\xa9", "__cident___t__"},
  };
  for (const auto &c : cases) EXPECT_STREQ(make_c_identifier(c.name), c.identifier) << c.name;
}

TEST_F(TarnTest, FreshNamesContinueAcrossNormalizationAndEmission) {
  EXPECT_STREQ(fresh_name(), "_bnf_0");
  EXPECT_STREQ(fresh_name(), "_bnf_1");
  reset_process_state();
  EXPECT_STREQ(fresh_name(), "_bnf_0");
}

// The reader of the corpus test finds each kind of fault it is there for.
TEST(TarnCheckTest, RefusesIllFormedText) {
  struct {
    const char *text, *problem;
  } cases[] = {
      {"Ttypedef b_t a_t;\n", "type b_t is not defined"},
      {"Tstruct a_t {\n  b_t b;\n};\n", "type b_t is not defined"},
      {"#define RE_a \"(x\"\n", "unbalanced ("},
      {"#define RE_a \"[x\"\n", "class not closed"},
      {"#define RE_a \"x\\\\\"\n", "incomplete escape"},
      {"#define RE_a \"x*?\"\n", "quantifier ? without operand"},
      {"#define RE_a RE_b\n", "macro RE_b is not defined"},
      {"#define RE_a \"[[:c:]]\"\n", "class c is not defined"},
      {"Tunion a_t {\n  Tvoid(_bnf_1);\n};\nTunion b_t {\n  Tvoid(_bnf_1);\n};\n",
       "fresh name _bnf_1 declared 2 times"},
      {"Ttypedef Tprose a_t; /* x */\nTtypedef Tprose a_t; /* y */\n", "type a defined twice"},
      {"Tstruct a_t {\n  b_t b;\n", "text ends inside a definition"},
  };
  for (const auto &c : cases) {
    std::string all;
    for (const std::string &p : tarn_check::checker_t({"b_ok"}).problems(c.text)) all += p + "\n";
    EXPECT_NE(all.find(c.problem), std::string::npos) << c.text << "gave:\n" << all;
  }
  const char *good =
      "#define Tvoid(label) Tcompute Tomit Tuint32 label = 0\n\n"
      "int is_d(Tchar x) { return (48 <= x) && (x <= 57); };\n"
      "Ttypedef Tchar d_t : d_t x => { is_d(x) };\nTcharclass d {is_d};\n"
      "#define RE_d \"[[:d:]]\"\n"
      "#define RE_n \"(\" RE_d \"+(\\\\.\" RE_d \"+)?)\"\n"
      "Ttypedef Tstring_ME(:\"/\" RE_n \"/\":) n_t;\n"
      "Tunion u_t {\n  n_t n;\n  \"x\";\n  __cident__ Tfrom(\"+\");\n  Tvoid(_bnf_0);\n};\n";
  EXPECT_TRUE(tarn_check::checker_t({}).problems(good).empty());
}

}  // namespace
