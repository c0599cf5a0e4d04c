// The grammar lexer: token codes, the lexing buffer, the main scanner and the
// conversions of numeric character notations.
//
// The main scanner works by longest match over a fixed list of token rules, the
// earlier rule winning a tie (so WS_ON is a keyword and WS_ONE an identifier).
// Quoted strings, prose in angle brackets, blocks in braces and the parenthesised
// forms @(...), $(...), @when(...) and @repeat(...) hand over to sub-scanners that
// collect the enclosed text. Every problem is a warning; a byte that starts no
// token comes back as a token code of its own value, which the parser rejects.
//
// Token values are left in the reader's process state (reader/parse.h):
// token_string, token_num, token_charrange, token_charseq.
#ifndef TOLVAR_READER_LEX_H
#define TOLVAR_READER_LEX_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "grammar/bnf.h"

// Token codes. The parser is generated with the same numbers, and its parse-error
// message prints them.
namespace tok {
enum : int {
  END = -1,     // end of input (the parser reports it as 0)
  ERROR = 256,  // a number too large, already reported: the parse is abandoned
  LPAREN = 258,
  RPAREN,       // 259
  LBRACKET,     // 260
  RBRACKET,     // 261
  STAR,         // 262
  HASH,         // 263
  EQUALS,       // 264: = or :=
  DOT_EQUALS,   // 265: .=
  AT_EQUALS,    // 266: @=
  DOT_AT_EQUALS,// 267: .@=
  BAR,          // 268: | or /
  DOT,          // 269
  MINUS,        // 270
  AT,           // 271: produced, accepted by no production
  COMMA,        // 272: likewise
  DOLLAR,       // 273
  RANGE,        // 274: %d/%x single value or range
  CHARSEQ,      // 275: %d/%x dotted sequence
  ID,           // 276
  INT,          // 277
  STRING,       // 278
  PROSE,        // 279
  ACTION,       // 280: {...}
  WHEN,         // 281: @when(...)
  REPEAT,       // 282: @repeat(...)
  ATPAREN,      // 283: @(...)
  DOLLARPAREN,  // 284: $(...)
  WS_ON,        // 285
  WS_OFF,       // 286
  RE_ON,        // 287
  RE_OFF,       // 288
};
}  // namespace tok

// Two character codes, both inclusive.
struct charrange_t {
  unsigned lo, hi;
};

// The value of a token; the token code says which alternative is set.
union token_value_t {
  unsigned Int_tok;        // INT
  const char *String_tok;  // ID, STRING, PROSE, ACTION, WHEN, REPEAT, ATPAREN, DOLLARPAREN
  charrange_t Range_tok;   // RANGE
  rule_t Rule_tok;         // CHARSEQ
};

// The input of one parse, read in pieces as the scanner needs them. A NUL byte
// ends the input: nothing from it on is scanned or read.
struct lexbuf_t {
  FILE *file = nullptr;  // where more bytes come from; nullptr once none will
  std::string text;      // the bytes read and not yet dropped
  std::size_t pos = 0;   // the next byte to scan, an index into text
};

// A buffer over f, from its current position to its end or first NUL byte.
lexbuf_t lexbuf_from_file(FILE *f);
// A buffer over the string s.
lexbuf_t lexbuf_from_string(const char *s);

// The main scanner: the code of the next token, its value left in the reader's
// token variables. Whitespace and comments are skipped; tok::END at the end.
int token(lexbuf_t *lb);
// The parser's entry into the lexer: the code of the next token, with its value
// in *value for the codes that carry one.
int yylex(lexbuf_t *lb, token_value_t *value);

// Conversions of the text of a numeric token, with its prefix %d or %x, into
// token_charrange (single values and ranges) or token_charseq (dotted sequences).
// Each returns 1, or 0 after a warning when a number does not fit an unsigned
// integer.
int set_token_char(const char *text, std::size_t len);
int set_token_charrange(const char *text, std::size_t len);
int set_token_charseq(const char *text, std::size_t len);
int set_token_char_hex(const char *text, std::size_t len);
int set_token_charrange_hex(const char *text, std::size_t len);
int set_token_charseq_hex(const char *text, std::size_t len);

#endif
