// The grammar lexer: the token rules, the sub-scanners and the numeric conversions.
#include "reader/lex.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "grammar/util.h"

lexbuf_t lexbuf_from_file(FILE *f) {
  lexbuf_t res;
  res.file = f;
  return res;
}

lexbuf_t lexbuf_from_string(const char *s) {
  lexbuf_t res;
  res.text = s;
  return res;
}

namespace {

// Scanned text is dropped from the buffer once this much of it has piled up.
constexpr std::size_t drop_size = 1 << 16;

// Reads the next piece of the file into the buffer; 0 when the input has ended.
int fill(lexbuf_t &lb) {
  if (!lb.file) return 0;
  char chunk[1 << 14];
  std::size_t n = fread(chunk, 1, sizeof chunk, lb.file);
  if (const void *nul = memchr(chunk, 0, n)) {
    n = static_cast<std::size_t>(static_cast<const char *>(nul) - chunk);
    lb.file = nullptr;
    lb.nul = true;
  } else if (n == 0) {
    lb.file = nullptr;  // end of file, or a read error that ferror(file) shows the caller
  }
  lb.text.append(chunk, n);
  return n > 0;
}

// The byte i places after the scan position, 0..255, or -1 past the end.
int peek(lexbuf_t &lb, std::size_t i = 0) {
  while (lb.pos + i >= lb.text.size())
    if (!fill(lb)) return -1;
  return static_cast<unsigned char>(lb.text[lb.pos + i]);
}

// The length of s when the input at the scan position starts with it, else 0.
std::size_t looking_at(lexbuf_t &lb, const char *s) {
  std::size_t n = 0;
  for (; s[n]; ++n)
    if (peek(lb, n) != static_cast<unsigned char>(s[n])) return 0;
  return n;
}

constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool is_digit_of(unsigned base, int c) {
  return base == 16 ? is_hex_digit(c) : base == 2 ? c == '0' || c == '1' : is_digit(c);
}
unsigned digit_value(char c) {
  if (c >= 'a') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A') return static_cast<unsigned>(c - 'A' + 10);
  return static_cast<unsigned>(c - '0');
}

// ---------------------------------------------------------------------------
// Collected text.

void store_string(lexbuf_t &lb, const char *s, std::size_t n) { lb.stored.append(s, n); }

// The collected text, which is emptied.
const char *get_stored_string(lexbuf_t &lb) {
  const char *res = str_copy(lb.stored);
  lb.stored.clear();
  return res;
}

// Stores the bytes from start up to the scan position.
void store_from(lexbuf_t &lb, std::size_t start) {
  store_string(lb, lb.text.data() + start, lb.pos - start);
}

// ---------------------------------------------------------------------------
// Sub-scanners. Each consumes one piece of input and returns 1 when it must be
// called again, 0 when the enclosed text is finished.

// A quoted string, after its opening double quote; the text is collected. There
// are no escapes.
int strng(lexbuf_t *lb) {
  int c = peek(*lb);
  if (c < 0) {
    warn_if(lb->print_errors, "string closed by end of file\n");
    return 0;
  }
  if (c == '"') {
    ++lb->pos;
    return 0;
  }
  if (c == '\n') {
    ++lb->pos;
    warn_if(lb->print_errors, "string closed by newline\n");
    return 0;
  }
  std::size_t start = lb->pos;
  while ((c = peek(*lb)) >= 0 && c != '"' && c != '\n') ++lb->pos;
  store_from(*lb, start);
  return 1;
}

// The one prose text that holds a '>': the phrase for any text but a double
// quote, which grammars write as <any TEXT except <">>.
const char any_text_phrase[] = "any TEXT except <\">";
constexpr std::size_t any_text_length = sizeof any_text_phrase - 1;

// Prose, after its opening '<'; the text is collected.
int prose(lexbuf_t *lb) {
  int c = peek(*lb);
  if (c < 0) {
    warn_if(lb->print_errors, "prose closed by end of file\n");
    return 0;
  }
  if (c == '>') {
    ++lb->pos;
    return 0;
  }
  // A run of text stops at the phrase's own '>', so the phrase (with the '>'
  // that closes the prose) is the longer match; it can only start the prose.
  if (looking_at(*lb, any_text_phrase) && peek(*lb, any_text_length) == '>') {
    store_string(*lb, any_text_phrase, any_text_length);
    lb->pos += any_text_length + 1;
    return 0;
  }
  std::size_t start = lb->pos;
  while ((c = peek(*lb)) >= 0 && c != '>') ++lb->pos;
  store_from(*lb, start);
  return 1;
}

// Double-quoted text inside a block or a parenthesised form, after its opening
// quote; everything is collected verbatim.
int gobble_string(lexbuf_t *lb) {
  std::size_t start = lb->pos;
  int c = peek(*lb);
  if (c < 0) {
    warn_if(lb->print_errors, "unclosed string\n");
    return 0;
  }
  ++lb->pos;
  if (c == '"') {
    store_from(*lb, start);
    return 0;
  }
  if (c == '\n') {
    store_from(*lb, start);
    warn_if(lb->print_errors, "unclosed string\n");
    return 1;
  }
  if (c == '\\') {
    int d = peek(*lb);
    if (d == '\n' || d == '"' || d == '\\') ++lb->pos;
  }
  store_from(*lb, start);
  return 1;
}

// A comment /* ... */ inside a block or a parenthesised form, after its opening
// "/*"; everything is collected verbatim.
int gobble_comment(lexbuf_t *lb) {
  std::size_t start = lb->pos;
  int c = peek(*lb);
  if (c < 0) {
    warn_if(lb->print_errors, "unclosed comment\n");
    return 0;
  }
  if (c == '*' && peek(*lb, 1) == '/') {
    lb->pos += 2;
    store_from(*lb, start);
    return 0;
  }
  ++lb->pos;
  store_from(*lb, start);
  return 1;
}

// Text enclosed by open and close, after the opening one; to_match counts the
// enclosing pairs still open. Quoted text and comments are collected without
// counting what they hold; the final close is not collected.
int enclosed(lexbuf_t *lb, char open, char close, int &to_match) {
  std::size_t start = lb->pos;
  int c = peek(*lb);
  if (c < 0) return 0;  // still open at the end of input: no warning
  ++lb->pos;
  if (c == close) {
    if (to_match == 1) return 0;
    --to_match;
  } else if (c == open) {
    ++to_match;
  } else if (c == '"') {
    store_from(*lb, start);
    while (gobble_string(lb)) {}
    return 1;
  } else if (c == '/' && peek(*lb) == '*') {
    ++lb->pos;
    store_from(*lb, start);
    while (gobble_comment(lb)) {}
    return 1;
  } else if (c == '/' && peek(*lb) == '/') {
    while ((c = peek(*lb)) >= 0 && c != '\n' && c != '\r') ++lb->pos;
  }
  store_from(*lb, start);
  return 1;
}

int braces(lexbuf_t *lb) { return enclosed(lb, '{', '}', lb->braces_to_match); }
int parens(lexbuf_t *lb) { return enclosed(lb, '(', ')', lb->parens_to_match); }

// ---------------------------------------------------------------------------
// Numbers.

// The value of the n digits in base, or 0 after a warning naming them (with
// prefix) when it does not fit 64 bits.
int number_value(const lexbuf_t &lb, const char *prefix, const char *digits, std::size_t n,
                 unsigned base, number_t &res) {
  res = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned d = digit_value(digits[i]);
    if (res > (UINT64_MAX - d) / base) {
      warn_if(lb.print_errors, "number too large: %s%.*s\n", prefix, static_cast<int>(n), digits);
      return 0;
    }
    res = res * base + d;
  }
  return 1;
}

// The base a numeric prefix letter (d, x or b, either case) stands for.
constexpr unsigned base_of(char letter) {
  return letter == 'x' || letter == 'X' ? 16 : letter == 'b' || letter == 'B' ? 2 : 10;
}

// The conversions of the text of a numeric token, with its prefix (%d, %x, %b,
// the letter in either case), into its value: a single value and a range into
// a charrange_t, a dotted sequence into a rule. Each returns 1, or 0 after a
// warning, which names the number with the prefix as written, when a number
// does not fit 64 bits.

int char_value(const lexbuf_t &lb, const char *text, std::size_t len, unsigned base,
               token_value_t &res) {
  number_t v;
  std::string prefix(text, 2);
  if (!number_value(lb, prefix.c_str(), text + 2, len - 2, base, v)) return 0;
  res.Range_tok = {v, v};
  return 1;
}

int charrange_value(const lexbuf_t &lb, const char *text, std::size_t len, unsigned base,
                    token_value_t &res) {
  const char *digits = text + 2, *end = text + len;
  const char *dash = static_cast<const char *>(memchr(digits, '-', len - 2));
  TOLVAR_CHECK(dash);
  number_t lo, hi;
  std::string prefix(text, 2);
  if (!number_value(lb, prefix.c_str(), digits, static_cast<std::size_t>(dash - digits), base,
                    lo) ||
      !number_value(lb, prefix.c_str(), dash + 1, static_cast<std::size_t>(end - dash - 1), base,
                    hi))
    return 0;
  res.Range_tok = {lo, hi};
  return 1;
}

// Each value of the dotted sequence becomes a one-character range, joined from
// the left: a.b.c is Seq(Seq(a, b), c).
int charseq_value(const lexbuf_t &lb, const char *text, std::size_t len, unsigned base,
                  token_value_t &res) {
  const char *p = text + 2, *end = text + len;
  std::string prefix(text, 2);
  rule_t seq = nullptr;
  while (p < end) {
    const char *dot = static_cast<const char *>(memchr(p, '.', static_cast<std::size_t>(end - p)));
    if (!dot) dot = end;
    number_t v;
    if (!number_value(lb, prefix.c_str(), p, static_cast<std::size_t>(dot - p), base, v))
      return 0;
    rule_t r = CHARRANGE(v, v);
    seq = seq ? SEQ({seq, r}) : r;
    p = dot + 1;
  }
  res.Rule_tok = seq;
  return 1;
}

// ---------------------------------------------------------------------------
// The token rules.

// How many bytes a rule matches at the scan position; 0 when it does not match.
using match_fn = std::size_t (*)(lexbuf_t &lb);
// What a rule does once the scan position has moved past the len bytes it
// matched from start: the token code, with its value set in v, or skip to scan
// again.
using action_fn = int (*)(lexbuf_t *lb, std::size_t start, std::size_t len, token_value_t &v);
constexpr int skip = INT_MIN;

// Which bytes a rule without a literal can begin with.
enum class starts_t : unsigned char { literal, identifier, digit, percent, blank, semicolon, any };

struct lex_rule_t {
  const char *literal;  // the fixed text the rule matches, or nullptr
  match_fn match;       // when literal is nullptr
  action_fn act;
  starts_t starts = starts_t::literal;
};


std::size_t match_identifier(lexbuf_t &lb) {
  int c = peek(lb);
  if (!is_letter(c) && c != '_' && c != ':') return 0;
  std::size_t n = 1;
  while (is_letter(c = peek(lb, n)) || is_digit(c) || c == '_' || c == '-' || c == ':') ++n;
  return n;
}

// The length of the run of digits in base starting i places after the scan position.
std::size_t digits_at(lexbuf_t &lb, std::size_t i, unsigned base) {
  std::size_t n = 0;
  while (is_digit_of(base, peek(lb, i + n))) ++n;
  return n;
}

std::size_t match_digits(lexbuf_t &lb) { return digits_at(lb, 0, 10); }

enum class numeric_form { single, range, sequence };

// %d, %x or %b (the letter in either case), digits, then the rest of the form.
template <char letter, numeric_form form>
std::size_t match_numeric(lexbuf_t &lb) {
  constexpr unsigned base = base_of(letter);
  int c = peek(lb, 1);
  if (peek(lb) != '%' || (c != letter && c != letter - 'a' + 'A')) return 0;
  std::size_t n = digits_at(lb, 2, base);
  if (n == 0) return 0;
  n += 2;
  switch (form) {
    case numeric_form::single:
      return n;
    case numeric_form::range: {
      if (peek(lb, n) != '-') return 0;
      std::size_t m = digits_at(lb, n + 1, base);
      return m ? n + 1 + m : 0;
    }
    case numeric_form::sequence: {
      std::size_t res = 0;
      for (std::size_t m; peek(lb, n) == '.' && (m = digits_at(lb, n + 1, base)) > 0;)
        res = n = n + 1 + m;
      return res;
    }
  }
  return 0;
}

std::size_t match_blanks(lexbuf_t &lb) {
  std::size_t n = 0;
  for (int c; (c = peek(lb, n)) == ' ' || c == '\t' || c == '\n' || c == '\r';) ++n;
  return n;
}

std::size_t match_comment(lexbuf_t &lb) {
  if (peek(lb) != ';') return 0;
  std::size_t n = 1;
  for (int c; (c = peek(lb, n)) >= 0 && c != '\n' && c != '\r';) ++n;
  return n;
}

std::size_t match_any(lexbuf_t &) { return 1; }

template <int code>
int code_of(lexbuf_t *, std::size_t, std::size_t, token_value_t &) {
  return code;
}

int identifier(lexbuf_t *lb, std::size_t start, std::size_t len, token_value_t &v) {
  v.String_tok = str_copy(lb->text.data() + start, len);
  return T_ID;
}

int integer(lexbuf_t *lb, std::size_t start, std::size_t len, token_value_t &v) {
  return number_value(*lb, "", lb->text.data() + start, len, 10, v.Int_tok) ? T_INT : T_YYerror;
}

// The value of a numeric token that match_numeric<letter, form> matched.
template <char letter, numeric_form form, int code>
int numeric(lexbuf_t *lb, std::size_t start, std::size_t len, token_value_t &v) {
  constexpr unsigned base = base_of(letter);
  const char *text = lb->text.data() + start;
  int ok = form == numeric_form::single  ? char_value(*lb, text, len, base, v)
           : form == numeric_form::range ? charrange_value(*lb, text, len, base, v)
                                         : charseq_value(*lb, text, len, base, v);
  return ok ? code : T_YYerror;
}

// "=" and ":=" define, "=/" adds alternatives to a definition.
template <int extends>
int equals(lexbuf_t *, std::size_t, std::size_t, token_value_t &v) {
  v.Extends_tok = extends;
  return T_EQUALS;
}

int quote_string(lexbuf_t *, std::size_t, std::size_t, token_value_t &v) {
  v.String_tok = "\"";
  return T_STRING;
}

// A token whose text the sub-scanner scan collects, called until it returns 0.
template <int (*scan)(lexbuf_t *), int code>
int collected(lexbuf_t *lb, std::size_t, std::size_t, token_value_t &v) {
  lb->stored.clear();
  lb->braces_to_match = lb->parens_to_match = 1;
  while (scan(lb)) {}
  v.String_tok = get_stored_string(*lb);
  return code;
}

// %s"...": the string's letters as one-byte ranges, each run of other bytes as
// a literal, joined from the left (see reader/lex.h).
int case_sensitive_string(lexbuf_t *lb, std::size_t start, std::size_t len, token_value_t &v) {
  collected<strng, T_STRING>(lb, start, len, v);
  const char *text = v.String_tok;
  std::vector<rule_t> pieces;
  for (const char *p = text; *p;) {
    const char *q = p;
    if (is_letter(static_cast<unsigned char>(*q))) {
      pieces.push_back(CHARRANGE(static_cast<unsigned char>(*q), static_cast<unsigned char>(*q)));
      ++q;
    } else {
      while (*q && !is_letter(static_cast<unsigned char>(*q))) ++q;
      pieces.push_back(LIT(str_copy(p, static_cast<std::size_t>(q - p))));
    }
    p = q;
  }
  v.Rule_tok = SEQ(pieces);
  return T_CHARSEQ;
}

int skipped(lexbuf_t *, std::size_t, std::size_t, token_value_t &) { return skip; }

int stray_byte(lexbuf_t *lb, std::size_t start, std::size_t, token_value_t &) {
  unsigned c = static_cast<unsigned char>(lb->text[start]);
  warn_if(lb->print_errors, "hit the default in lexer on character %u\n", c);
  return static_cast<int>(c);
}

// The rules in priority order: the longest match wins, the earlier rule on a tie.
// The end of input is checked before them; a NUL byte never reaches them
// because it ends the buffer.
constexpr lex_rule_t lex_rules[] = {
    {"(", nullptr, code_of<T_LPAREN>},
    {")", nullptr, code_of<T_RPAREN>},
    {"[", nullptr, code_of<T_LBRACKET>},
    {"]", nullptr, code_of<T_RBRACKET>},
    {"*", nullptr, code_of<T_STAR>},
    {"#", nullptr, code_of<T_HASH>},
    {"=", nullptr, equals<0>},
    {":=", nullptr, equals<0>},
    {"=/", nullptr, equals<1>},
    {".=", nullptr, code_of<T_DOT_EQUALS>},
    {"@=", nullptr, code_of<T_AT_EQUALS>},
    {".@=", nullptr, code_of<T_DOT_AT_EQUALS>},
    {"|", nullptr, code_of<T_BAR>},
    {"/", nullptr, code_of<T_BAR>},
    {".", nullptr, code_of<T_DOT>},
    {",", nullptr, code_of<T_COMMA>},
    {"WS_ON", nullptr, code_of<T_WS_ON>},
    {"WS_OFF", nullptr, code_of<T_WS_OFF>},
    {"RE_ON", nullptr, code_of<T_RE_ON>},
    {"RE_OFF", nullptr, code_of<T_RE_OFF>},
    {nullptr, match_identifier, identifier, starts_t::identifier},
    {nullptr, match_digits, integer, starts_t::digit},
    {nullptr, match_numeric<'d', numeric_form::range>,
     numeric<'d', numeric_form::range, T_RANGE>, starts_t::percent},
    {nullptr, match_numeric<'d', numeric_form::sequence>,
     numeric<'d', numeric_form::sequence, T_CHARSEQ>, starts_t::percent},
    {nullptr, match_numeric<'d', numeric_form::single>,
     numeric<'d', numeric_form::single, T_RANGE>, starts_t::percent},
    {nullptr, match_numeric<'x', numeric_form::range>,
     numeric<'x', numeric_form::range, T_RANGE>, starts_t::percent},
    {nullptr, match_numeric<'x', numeric_form::sequence>,
     numeric<'x', numeric_form::sequence, T_CHARSEQ>, starts_t::percent},
    {nullptr, match_numeric<'x', numeric_form::single>,
     numeric<'x', numeric_form::single, T_RANGE>, starts_t::percent},
    {nullptr, match_numeric<'b', numeric_form::range>,
     numeric<'b', numeric_form::range, T_RANGE>, starts_t::percent},
    {nullptr, match_numeric<'b', numeric_form::sequence>,
     numeric<'b', numeric_form::sequence, T_CHARSEQ>, starts_t::percent},
    {nullptr, match_numeric<'b', numeric_form::single>,
     numeric<'b', numeric_form::single, T_RANGE>, starts_t::percent},
    {"%s\"", nullptr, case_sensitive_string},
    {"%S\"", nullptr, case_sensitive_string},
    {"%i\"", nullptr, collected<strng, T_STRING>},
    {"%I\"", nullptr, collected<strng, T_STRING>},
    {"<\">", nullptr, quote_string},
    {"'\"'", nullptr, quote_string},
    {"\"", nullptr, collected<strng, T_STRING>},
    {"<", nullptr, collected<prose, T_PROSE>},
    {"{", nullptr, collected<braces, T_ACTION>},
    {"@(", nullptr, collected<parens, T_ATPAREN>},
    {"@when(", nullptr, collected<parens, T_WHEN>},
    {"@repeat(", nullptr, collected<parens, T_REPEAT>},
    {"@", nullptr, code_of<T_AT>},
    {"$(", nullptr, collected<parens, T_DOLLARPAREN>},
    {"$", nullptr, code_of<T_DOLLAR>},
    {"-", nullptr, code_of<T_MINUS>},
    {nullptr, match_blanks, skipped, starts_t::blank},
    {nullptr, match_comment, skipped, starts_t::semicolon},
    {nullptr, match_any, stray_byte, starts_t::any},
};

constexpr std::size_t num_lex_rules = sizeof lex_rules / sizeof lex_rules[0];
static_assert(num_lex_rules <= 64, "a rule set is a 64-bit mask");

constexpr bool rule_can_start(const lex_rule_t &r, int c) {
  switch (r.starts) {
    case starts_t::literal: return static_cast<unsigned char>(r.literal[0]) == c;
    case starts_t::identifier: return is_letter(c) || c == '_' || c == ':';
    case starts_t::digit: return is_digit(c);
    case starts_t::percent: return c == '%';
    case starts_t::blank: return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    case starts_t::semicolon: return c == ';';
    case starts_t::any: return true;
  }
  return true;
}

// For each byte, the rules that can match at a position holding it, as bits by
// index in lex_rules: a token is scanned by trying only those, in order.
struct rules_by_byte_t {
  std::uint64_t rules[256] = {};
  constexpr rules_by_byte_t() {
    for (int c = 0; c < 256; ++c)
      for (std::size_t i = 0; i < num_lex_rules; ++i)
        if (rule_can_start(lex_rules[i], c)) rules[c] |= std::uint64_t(1) << i;
  }
};
constexpr rules_by_byte_t rules_by_byte;

}  // namespace

// Counts lines and columns up to text[upto].
static void count_to(lexbuf_t *lb, std::size_t upto) {
  for (; lb->counted < upto; ++lb->counted) {
    if (lb->text[lb->counted] == '\n') {
      ++lb->line;
      lb->column = 1;
    } else {
      ++lb->column;
    }
  }
}

// Gives res the place of the token starting at text[start].
static void place(lexbuf_t *lb, token_t &res, std::size_t start) {
  count_to(lb, start);
  res.line = lb->line;
  res.column = lb->column;
  res.first_on_line = lb->line != lb->last_token_line;
  lb->last_token_line = lb->line;
  res.start = start;
  res.length = lb->pos - start;
}

token_t token(lexbuf_t *lb) {
  token_t res{};
  for (;;) {
    if (lb->pos >= drop_size) {
      count_to(lb, lb->pos);
      lb->text.erase(0, lb->pos);
      lb->counted = lb->pos = 0;
    }
    int c = peek(*lb);
    if (c < 0) {
      res.code = T_YYEOF;
      place(lb, res, lb->pos);
      return res;
    }
    const lex_rule_t *best = nullptr;
    std::size_t best_len = 0;
    for (std::uint64_t m = rules_by_byte.rules[c]; m; m &= m - 1) {
      const lex_rule_t &r = lex_rules[__builtin_ctzll(m)];
      std::size_t n = r.literal ? looking_at(*lb, r.literal) : r.match(*lb);
      if (n > best_len) best = &r, best_len = n;
    }
    // The last rule matches any byte, so there is always a rule that matched.
    std::size_t start = lb->pos;
    lb->pos += best_len;
    res.code = best->act(lb, start, best_len, res.value);
    if (res.code != skip) {
      place(lb, res, start);
      return res;
    }
  }
}
