// The grammar lexer: the lexing buffer and the main scanner.
//
// The main scanner works by longest match over a fixed list of token rules, the
// earlier rule winning a tie (so WS_ON is a keyword and WS_ONE an identifier).
// Quoted strings, prose in angle brackets, blocks in braces and the parenthesised
// forms @(...), $(...), @when(...) and @repeat(...) hand over to sub-scanners that
// collect the enclosed text. Every problem is a warning; a byte that starts no
// token comes back as a token code of its own value, which the parser rejects.
//
// Token codes are the parser's: the %token lines of reader/parse.y give each its
// number (the parse-error message prints it), and bison writes them into
// reader/parse.tab.h as T_LPAREN ... T_RE_OFF. T_YYEOF (0) is the end of the
// input, T_YYerror (256) a number too large, already reported, which abandons the
// parse. The scanner returns each token with its value; nothing of a token is
// kept anywhere else.
//
// Numeric values are written %d (decimal), %x (hexadecimal) or %b (binary), the
// letter in either case, as a single value (%x41), a range (%x41-5A) or a
// dotted sequence (%b1000001.1000010): a value or a range is a RANGE token, a
// sequence a CHARSEQ. Strings are "..." and %i"..." (the same: letters match
// either case) and %s"...", whose letters match only as written (either
// prefix letter case): it comes back as a CHARSEQ whose rule has a one-byte
// CharRange for each letter and a literal for each run of other bytes, which
// have no case, joined by Seq from the left (%s"" is the empty literal). A
// case-sensitive string is thus made of the kinds every part of the tool
// already treats exactly, and it prints as the ranges and literals it is made
// of, which read back as the same rule. "=/" is the "=" token with Extends_tok
// set.
#ifndef TOLVAR_READER_LEX_H
#define TOLVAR_READER_LEX_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "grammar/bnf.h"
#include "reader/parse.tab.h"

// The value of a token; the token code says which alternative is set.
union token_value_t {
  number_t Int_tok;        // T_INT
  int Extends_tok;         // T_EQUALS: 1 for "=/", which adds alternatives to a
                           // definition, 0 for "=" and ":="
  const char *String_tok;  // T_ID, T_STRING, T_PROSE, T_ACTION, T_WHEN, T_REPEAT,
                           // T_ATPAREN, T_DOLLARPAREN
  charrange_t Range_tok;   // T_RANGE: a single value has lo == hi
  rule_t Rule_tok;         // T_CHARSEQ: a dotted sequence, CharRange of each value
                           // joined by Seq from the left; or a case-sensitive
                           // string (see below)
};

// A token: its code, its value for the codes that carry one, and where it
// stands: its line and byte column (both from 1), whether it is the first token
// of its line, and its bytes, text[start, start + length) of the lexing buffer
// until the next token is scanned. The end of the input stands where it ends.
struct token_t {
  int code;
  token_value_t value;
  unsigned long line, column;
  bool first_on_line;
  std::size_t start, length;
};

// The input of one parse, read in pieces as the scanner needs them, and the
// scanner's own state. A NUL byte ends the input: nothing from it on is scanned
// or read, and the end of the input token stands where the NUL byte was.
struct lexbuf_t {
  FILE *file = nullptr;  // where more bytes come from; nullptr once none will
  std::string text;      // the bytes read and not yet dropped
  std::size_t pos = 0;   // the next byte to scan, an index into text
  int print_errors = 1;  // whether the lexer's warnings are written
  bool nul = false;      // a NUL byte ended the input
  // Line and byte column (from 1) of text[counted], the first byte whose lines
  // are not counted yet, and the line of the token scanned last (0 before any).
  std::size_t counted = 0;
  unsigned long line = 1, column = 1;
  unsigned long last_token_line = 0;
  // Text collected by the sub-scanners for the token being scanned.
  std::string stored;
  int braces_to_match = 0;
  int parens_to_match = 0;
};

// A buffer over f, from its current position to its end or first NUL byte.
lexbuf_t lexbuf_from_file(FILE *f);
// A buffer over the string s.
lexbuf_t lexbuf_from_string(const char *s);

// The main scanner: the next token with its value. Whitespace and comments are
// skipped; T_YYEOF at the end. Values are 64-bit: a number that does not fit is
// reported and comes back as T_YYerror.
token_t token(lexbuf_t *lb);

#endif
