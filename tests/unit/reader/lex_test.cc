// The grammar lexer: token rules, longest match, sub-scanners, warnings and the
// numeric conversions, seen through the scanner.
#include "reader/lex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "grammar/util.h"
#include "support/grammar_text.h"

namespace {

const char *token_name(int code) {
  static const char *const names[] = {
      "(", ")", "[", "]", "*", "#", "=", ".=", "@=", ".@=", "|", ".", "-", "@", ",", "$",
      "RANGE", "CHARSEQ", "ID", "INT", "STRING", "PROSE", "ACTION", "WHEN", "REPEAT",
      "ATPAREN", "DOLLARPAREN", "WS_ON", "WS_OFF", "RE_ON", "RE_OFF"};
  static_assert(sizeof names / sizeof names[0] == T_RE_OFF - T_LPAREN + 1, "");
  return code >= T_LPAREN && code <= T_RE_OFF ? names[code - T_LPAREN] : nullptr;
}

// Every token of lb up to the end, one word each: the name, with the value in
// brackets for the codes that carry one; a stray byte as byte<value>.
std::string tokens(lexbuf_t lb) {
  std::string res;
  for (int guard = 0; guard < 1000; ++guard) {
    token_t t = token(&lb);
    int code = t.code;
    const token_value_t &v = t.value;
    if (code == T_YYEOF) return res;
    if (!res.empty()) res += ' ';
    if (code == T_YYerror) {
      res += "ERROR";
    } else if (const char *name = token_name(code)) {
      res += name;
      switch (code) {
        case T_INT: res += "[" + std::to_string(v.Int_tok) + "]"; break;
        case T_RANGE:
          res += "[" + std::to_string(v.Range_tok.lo) + "-" + std::to_string(v.Range_tok.hi) + "]";
          break;
        case T_CHARSEQ: res += "[" + show(v.Rule_tok) + "]"; break;
        case T_EQUALS: res += v.Extends_tok ? "/" : ""; break;
        case T_ID: case T_STRING: case T_PROSE: case T_ACTION: case T_WHEN:
        case T_REPEAT: case T_ATPAREN: case T_DOLLARPAREN:
          res += std::string("[") + v.String_tok + "]";
          break;
        default: break;
      }
    } else {
      res += "byte" + std::to_string(code);
    }
  }
  return res + " ...no end";
}

struct lex_case {
  const char *input;
  const char *tokens;
  const char *warnings;  // standard error, exactly
};

class LexTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }

  void check(const lex_case *cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const lex_case &c = cases[i];
      testing::internal::CaptureStderr();
      std::string got = tokens(lexbuf_from_string(c.input));
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(got, c.tokens) << "input: " << c.input;
      EXPECT_EQ(err, c.warnings) << "input: " << c.input;
    }
  }
};

#define CHECK_CASES(table) check(table, sizeof table / sizeof table[0])

TEST_F(LexTest, PunctuationAndLongestMatch) {
  static const lex_case cases[] = {
      {"()[]*#=:=.=@=.@=|/.,$-", "( ) [ ] * # = = .= @= .@= | | . , $ -", ""},
      // "=/" is one token, the "=" that adds alternatives; a blank parts it.
      {"a =/ b =/c = / d :=/ .=/", "ID[a] =/ ID[b] =/ ID[c] = | ID[d] = | .= |", ""},
      // A rule that fails part-way gives way to the longest shorter match.
      {".@x", ". @ ID[x]", ""},
      {".==", ".= =", ""},
      {"@=@", "@= @", ""},
      // ':' is an identifier character, so only a ':' that starts a token can begin ":=".
      {"a:=b", "ID[a:] = ID[b]", ""},
      {"a := b", "ID[a] = ID[b]", ""},
      {"::=", "ID[::] =", ""},
      {":=x", "= ID[x]", ""},
      // Keywords tie with identifiers and win as the earlier rules.
      {"WS_ON WS_OFF RE_ON RE_OFF", "WS_ON WS_OFF RE_ON RE_OFF", ""},
      {"WS_ONE WS_OFFX ws_off RE_ONx WS_ON- RE_OFF:", "ID[WS_ONE] ID[WS_OFFX] ID[ws_off] ID[RE_ONx] ID[WS_ON-] ID[RE_OFF:]", ""},
      {"_a-b:c9 (a-b) (a - b) (a -b)", "ID[_a-b:c9] ( ID[a-b] ) ( ID[a] - ID[b] ) ( ID[a] - ID[b] )", ""},
      {"-a", "- ID[a]", ""},
      {"1*2DIGIT", "INT[1] * INT[2] ID[DIGIT]", ""},
      {"007 4294967295", "INT[7] INT[4294967295]", ""},
      {"00000000000000000000042", "INT[42]", ""},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, NumericValues) {
  static const lex_case cases[] = {
      {"%d65", "RANGE[65-65]", ""},
      {"%d65-90", "RANGE[65-90]", ""},
      {"%x4a-5A", "RANGE[74-90]", ""},
      // Binary values, and every prefix letter in either case.
      {"%b1000001 %b1-11 %b1.10.11", "RANGE[65-65] RANGE[1-3] CHARSEQ[%d1 %d2 %d3]", ""},
      {"%xff %XFF %D65-66 %B11 %X4A.4b", "RANGE[255-255] RANGE[255-255] RANGE[65-66] RANGE[3-3] CHARSEQ[%d74 %d75]", ""},
      {"%b2", "byte37 ID[b2]", "Warning: hit the default in lexer on character 37\n"},
      {"%b12", "RANGE[1-1] INT[2]", ""},
      // Values are passed on unchecked.
      {"%d300 %d90-65", "RANGE[300-300] RANGE[90-65]", ""},
      {"%d13.10", "CHARSEQ[%d13 %d10]", ""},
      {"%x0D.0a.7E", "CHARSEQ[%d13 %d10 %d126]", ""},
      // An incomplete tail is not part of the token.
      {"%d65-", "RANGE[65-65] -", ""},
      {"%d65.", "RANGE[65-65] .", ""},
      {"%d65.66.", "CHARSEQ[%d65 %d66] .", ""},
      {"%d65-66-67", "RANGE[65-66] - INT[67]", ""},
      {"%d65-66.67", "RANGE[65-66] . INT[67]", ""},
      {"%x4g", "RANGE[4-4] ID[g]", ""},
      {"%d", "byte37 ID[d]", "Warning: hit the default in lexer on character 37\n"},
      {"%o7", "byte37 ID[o7]", "Warning: hit the default in lexer on character 37\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, DottedSequenceNestsLeft) {
  lexbuf_t lb = lexbuf_from_string("%d1.2.3");
  token_t t = token(&lb);
  ASSERT_EQ(t.code, T_CHARSEQ);
  rule_t r = t.value.Rule_tok;
  ASSERT_EQ(r->kind(), rule_kind::Seq);
  EXPECT_EQ(r->k->right->k->lo, 3u);
  ASSERT_EQ(r->k->left->kind(), rule_kind::Seq);
  EXPECT_EQ(r->k->left->k->left->k->lo, 1u);
  EXPECT_EQ(r->k->left->k->left->k->hi, 1u);
  EXPECT_EQ(r->k->left->k->right->k->lo, 2u);
}

// Numbers beyond an unsigned integer are reported, never wrapped around.
// Numbers are 64 bits wide (a protocol grammar may bound a 63-bit frame
// length); beyond that they are reported, never wrapped around.
TEST_F(LexTest, NumbersTooLarge) {
  static const lex_case cases[] = {
      {"18446744073709551615", "INT[18446744073709551615]", ""},
      {"18446744073709551616", "ERROR", "Warning: number too large: 18446744073709551616\n"},
      {"99999999999999999999999 a", "ERROR ID[a]", "Warning: number too large: 99999999999999999999999\n"},
      {"%d4294967296", "RANGE[4294967296-4294967296]", ""},
      {"%d18446744073709551616", "ERROR", "Warning: number too large: %d18446744073709551616\n"},
      {"%x0000000000000000-7FFFFFFFFFFFFFFF", "RANGE[0-9223372036854775807]", ""},
      {"%xFFFFFFFFFFFFFFFF", "RANGE[18446744073709551615-18446744073709551615]", ""},
      {"%x10000000000000000", "ERROR", "Warning: number too large: %x10000000000000000\n"},
      {"%x0000000000000000000000ff", "RANGE[255-255]", ""},
      {"%d1-18446744073709551616", "ERROR", "Warning: number too large: %d18446744073709551616\n"},
      {"%x1FFFFFFFFFFFFFFFF-2", "ERROR", "Warning: number too large: %x1FFFFFFFFFFFFFFFF\n"},
      {"%d1.2.99999999999999999999", "ERROR", "Warning: number too large: %d99999999999999999999\n"},
      // The warning writes the prefix as it stands.
      {"%B10000000000000000000000000000000000000000000000000000000000000000", "ERROR",
       "Warning: number too large: %B10000000000000000000000000000000000000000000000000000000000000000\n"},
      {"%X1-10000000000000000", "ERROR", "Warning: number too large: %X10000000000000000\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, QuotedStrings) {
  static const lex_case cases[] = {
      {"\"ab\" \"\"", "STRING[ab] STRING[]", ""},
      // No escapes, no comments inside.
      {"\"a\\b;c\" x", "STRING[a\\b;c] ID[x]", ""},
      {"\"<x>{y}\"", "STRING[<x>{y}]", ""},
      // The two three-byte forms of a lone double quote.
      {"<\"> '\"'", "STRING[\"] STRING[\"]", ""},
      {"<\"x>", "PROSE[\"x]", ""},
      {"'a'", "byte39 ID[a] byte39",
       "Warning: hit the default in lexer on character 39\n"
       "Warning: hit the default in lexer on character 39\n"},
      {"\"ab\ncd", "STRING[ab] ID[cd]", "Warning: string closed by newline\n"},
      {"\"ab\r\n", "STRING[ab\r]", "Warning: string closed by newline\n"},
      {"\"ab", "STRING[ab]", "Warning: string closed by end of file\n"},
      {"\"", "STRING[]", "Warning: string closed by end of file\n"},
      // %i is the plain string; %s keeps the case of its letters: a one-byte
      // range each, the bytes that have no case as literals.
      {"%i\"aB\" %I\"\"", "STRING[aB] STRING[]", ""},
      {"%s\"Ab\" %S\"a\" %s\"\"", "CHARSEQ[%d65 %d98] CHARSEQ[%d97] CHARSEQ[\"\"]", ""},
      {"%s\"1-2\" %s\"x=1y\"", "CHARSEQ[\"1-2\"] CHARSEQ[%d120 \"=1\" %d121]", ""},
      {"%s\"a\nb", "CHARSEQ[%d97] ID[b]", "Warning: string closed by newline\n"},
      {"%s \"a\" %i'", "byte37 ID[s] STRING[a] byte37 ID[i] byte39",
       "Warning: hit the default in lexer on character 37\n"
       "Warning: hit the default in lexer on character 37\n"
       "Warning: hit the default in lexer on character 39\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, Prose) {
  static const lex_case cases[] = {
      {"<a \"b\" <c> d", "PROSE[a \"b\" <c] ID[d]", ""},
      {"<one\ntwo>", "PROSE[one\ntwo]", ""},
      {"<>", "PROSE[]", ""},
      // The phrase for any text but a double quote keeps its own '>'...
      {"<any TEXT except <\">> x", "PROSE[any TEXT except <\">] ID[x]", ""},
      // ...only when it is the whole prose.
      {"<any TEXT except <\">x>", "PROSE[any TEXT except <\"] ID[x] byte62",
       "Warning: hit the default in lexer on character 62\n"},
      {"<x any TEXT except <\">>", "PROSE[x any TEXT except <\"] byte62",
       "Warning: hit the default in lexer on character 62\n"},
      {"<abc", "PROSE[abc]", "Warning: prose closed by end of file\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, Blocks) {
  static const lex_case cases[] = {
      {"{a {b} c} d", "ACTION[a {b} c] ID[d]", ""},
      {"{}", "ACTION[]", ""},
      // Braces inside quoted text and comments are not counted.
      {"{ \"}\" } x", "ACTION[ \"}\" ] ID[x]", ""},
      {"{ \"a\\\"}\" }", "ACTION[ \"a\\\"}\" ]", ""},
      {"{ \"a\\\\\" }", "ACTION[ \"a\\\\\" ]", ""},
      {"{ /* } */ }", "ACTION[ /* } */ ]", ""},
      {"{ /* **/ }", "ACTION[ /* **/ ]", ""},
      {"{ // }\n}", "ACTION[ // }\n]", ""},
      {"{ // }\r}", "ACTION[ // }\r]", ""},
      {"{ a/b / }", "ACTION[ a/b / ]", ""},
      // Single quotes get no treatment: the brace between them closes the block.
      {"{ '}' }", "ACTION[ '] byte39 byte125",
       "Warning: hit the default in lexer on character 39\n"
       "Warning: hit the default in lexer on character 125\n"},
      // Parentheses mean nothing inside braces.
      {"{ ( }", "ACTION[ ( ]", ""},
      // Open at the end of input: returned without a warning.
      {"{abc {d}", "ACTION[abc {d}]", ""},
      // A line feed inside quoted text is reported and the text goes on.
      {"{ \"ab\ncd\" }", "ACTION[ \"ab\ncd\" ]", "Warning: unclosed string\n"},
      {"{ \"a\\\nb\" }", "ACTION[ \"a\\\nb\" ]", ""},
      {"{ \"ab", "ACTION[ \"ab]", "Warning: unclosed string\n"},
      {"{ \"ab\\", "ACTION[ \"ab\\]", "Warning: unclosed string\n"},
      {"{ /* ab", "ACTION[ /* ab]", "Warning: unclosed comment\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, ParenthesisedForms) {
  static const lex_case cases[] = {
      {"@(f(x), y) z", "ATPAREN[f(x), y] ID[z]", ""},
      {"@when(a \")\" b) c", "WHEN[a \")\" b] ID[c]", ""},
      {"@repeat(n /* ) */)", "REPEAT[n /* ) */]", ""},
      {"$(int *)", "DOLLARPAREN[int *]", ""},
      {"@(a {b)", "ATPAREN[a {b]", ""},
      {"@(abc", "ATPAREN[abc]", ""},
      {"@when x @whenx( @repeat", "@ ID[when] ID[x] @ ID[whenx] ( @ ID[repeat]", ""},
      {"$x $ (", "$ ID[x] $ (", ""},
      {"@( \"a", "ATPAREN[ \"a]", "Warning: unclosed string\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, BlanksCommentsAndStrayBytes) {
  static const lex_case cases[] = {
      {" \t\r\n a ; comment ( \r b ;x", "ID[a] ID[b]", ""},
      {"a;\nb", "ID[a] ID[b]", ""},
      {"", "", ""},
      {"\f", "byte12", "Warning: hit the default in lexer on character 12\n"},
      {"a\vb", "ID[a] byte11 ID[b]", "Warning: hit the default in lexer on character 11\n"},
      {"\x80\xff", "byte128 byte255",
       "Warning: hit the default in lexer on character 128\n"
       "Warning: hit the default in lexer on character 255\n"},
      {"> } &", "byte62 byte125 byte38",
       "Warning: hit the default in lexer on character 62\n"
       "Warning: hit the default in lexer on character 125\n"
       "Warning: hit the default in lexer on character 38\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(LexTest, WarningsFollowPrintErrors) {
  lexbuf_t lb = lexbuf_from_string("\f \"a");
  lb.print_errors = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(tokens(lb), "byte12 STRING[a]");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

lexbuf_t file_buffer(const std::string &text, FILE **f) {
  *f = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
  EXPECT_TRUE(*f);
  return lexbuf_from_file(*f);
}

// A NUL byte ends the input; nothing after it is scanned, and the end stands
// where it was.
TEST_F(LexTest, NulByteEndsFile) {
  const std::string text("a \"b\0c\" d", 9);
  FILE *f;
  lexbuf_t lb = file_buffer(text, &f);
  testing::internal::CaptureStderr();
  EXPECT_EQ(tokens(lb), "ID[a] STRING[b]");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: string closed by end of file\n");
  fclose(f);
  lb = file_buffer(std::string("a\nbc\0d", 6), &f);
  token(&lb);
  token(&lb);
  token_t end = token(&lb);
  EXPECT_EQ(end.code, T_YYEOF);
  EXPECT_TRUE(lb.nul);
  EXPECT_EQ(end.line, 2u);
  EXPECT_EQ(end.column, 3u);
  fclose(f);
}

// Files are read in pieces: tokens that straddle two pieces, or that need a
// look past a piece's end to decide, come out as from a string.
TEST_F(LexTest, TokensAcrossPiecesOfAFile) {
  const char *tail = ".@= %d13.10 <any TEXT except <\">> @when(x) \"ab\" WS_OFF :=";
  std::string expected = tokens(lexbuf_from_string(tail));
  ASSERT_EQ(expected,
            ".@= CHARSEQ[%d13 %d10] PROSE[any TEXT except <\">] WHEN[x] STRING[ab] WS_OFF =");
  for (std::size_t blanks = (1 << 14) - 40; blanks <= (1 << 14) + 2; ++blanks) {
    std::string text = std::string(blanks, ' ') + tail;
    FILE *f;
    EXPECT_EQ(tokens(file_buffer(text, &f)), expected) << blanks << " blanks before";
    fclose(f);
  }
  std::string big = std::string(200000, 'x') + " y";
  FILE *f;
  EXPECT_EQ(tokens(file_buffer(big, &f)), "ID[" + std::string(200000, 'x') + "] ID[y]");
  fclose(f);
}

}  // namespace
