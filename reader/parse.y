/* The grammar reader: the 47 productions of the grammar language and the values
   they build. bison makes an LALR(1) parser of them that stops at the first
   syntax error; the state number in the parse-error message is bison's own. */

%require "3.5"
%define api.pure full
%param {lexbuf_t *lb}
/* The rule constructors STAR, HASH, MINUS and PROSE share names with tokens. */
%define api.token.prefix {T_}

%code requires {
#include "grammar/bnf.h"
#include "reader/lex.h"

// The bits of a definition operator.
struct defop_t {
  int ws, re;
};
// The texts of @(...) and $(...) after the name of a definition, or absent.
struct attributes_t {
  const char *params, *result_type;
};
}

%code {
#include <gc/gc.h>

#include <cstring>

#include "grammar/util.h"
#include "reader/parse.h"

// bison calls yylex(&yylval, lb): the lexer's token value becomes the parser's.
static int yylex(YYSTYPE *lval, lexbuf_t *lb);

// note [parser stacks]
// The state and value stacks start with YYINITDEPTH entries in yyparse's frame
// and double when full, up to YYMAXDEPTH entries. bison would put grown stacks
// in malloc'ed memory, which the collector does not scan, and the value stack
// holds the only references to the rules and definitions being built, so they
// would be reclaimed under the parser. Grown stacks are therefore collected
// memory: the value stack scanned, the state stack pointer-free, both kept alive
// by yyparse's own pointers to them. A full stack of YYMAXDEPTH entries ends the
// run. Every definition of a file stays on the stack until the end of the file
// (the list of definitions is built from the right), as does every open
// parenthesis.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define yyoverflow(msg, ss, ss_bytes, vs, vs_bytes, size) \
  grow_stacks(ss, ss_bytes, vs, vs_bytes, size, yystate)
// With yyoverflow defined, nothing jumps to bison's out-of-memory label.
#pragma GCC diagnostic ignored "-Wunused-label"

template <class state_t, class value_t, class size_t_>
static void grow_stacks(state_t **ss, size_t_ ss_bytes, value_t **vs, size_t_ vs_bytes,
                        size_t_ *size, int state) {
  if (*size >= YYMAXDEPTH) {
    yyerror("parser stack overflow", state, reader_state.last_token);
    fail("stack overflow in the grammar reader: its stacks hold at most %d entries", YYMAXDEPTH);
  }
  size_t_ n = *size * 2 > YYMAXDEPTH ? YYMAXDEPTH : *size * 2;
  state_t *new_ss = static_cast<state_t *>(GC_MALLOC_ATOMIC(sizeof(state_t) * n));
  value_t *new_vs = static_cast<value_t *>(GC_MALLOC(sizeof(value_t) * n));
  if (!new_ss || !new_vs) fail("out of memory");
  memcpy(new_ss, *ss, static_cast<std::size_t>(ss_bytes));
  memcpy(new_vs, *vs, static_cast<std::size_t>(vs_bytes));
  *ss = new_ss;
  *vs = new_vs;
  *size = n;
}

// bison reports a syntax error as yyerror(lb, msg) inside yyparse, where the
// macro sees the parser's state; the message text is the tool's own.
#define yyerror(lb, msg) yyerror("parse error", yystate, reader_state.last_token)

// A block between definitions goes into the text blocks. Blocks are recorded
// as their productions complete, from the end of the input backwards; the list
// is reversed after the parse. Once a definition has been read, an empty string
// is recorded ahead of the first block, so that when definitions follow a file's
// last block the list starts with an empty string and every block follows it.
static void record_textblob(const char *text) {
  if (reader_state.after_definition && !settings.textblobs)
    settings.textblobs = cons<const char *>("", settings.textblobs);
  settings.textblobs = cons(text, settings.textblobs);
}

// A repetition with both bounds, after the check that they make sense.
static rule_t bounded(rule_t (*make)(unsigned, repeat_t, rule_t), unsigned n, unsigned m,
                      rule_t body) {
  if (m < n) warn("Error: cannot repeat at least %u times and at most %u times\n", n, m);
  return make(n, Num(m), body);
}

static rule_t with_predicate(rule_t r, const char *predicate) {
  rule_t res = copy_rule(r);
  res->predicate = predicate;
  return res;
}
static rule_t with_action(rule_t r, const char *action) {
  rule_t res = copy_rule(r);
  res->action = action;
  return res;
}
static rule_t with_binding(rule_t r, const char *binding) {
  rule_t res = copy_rule(r);
  res->binding = binding;
  return res;
}
}

%union {
  unsigned num;
  const char *text;
  charrange_t range;
  rule_t rule;
  defop_t op;
  attributes_t attrs;
  definition_t def;
  grammar_t grammar;
}

/* The codes are the lexer's (reader/lex.h). */
%token LPAREN 258 "("
%token RPAREN 259 ")"
%token LBRACKET 260 "["
%token RBRACKET 261 "]"
%token STAR 262 "*"
%token HASH 263 "#"
%token EQUALS 264 "="
%token DOT_EQUALS 265 ".="
%token AT_EQUALS 266 "@="
%token DOT_AT_EQUALS 267 ".@="
%token BAR 268 "|"
%token DOT 269 "."
%token MINUS 270 "-"
%token AT 271 "@"
%token COMMA 272 ","
%token DOLLAR 273 "$"
%token <range> RANGE 274
%token <rule> CHARSEQ 275
%token <text> ID 276
%token <num> INT 277
%token <text> STRING 278
%token <text> PROSE 279
%token <text> ACTION 280
%token <text> WHEN 281
%token <text> REPEAT 282
%token <text> ATPAREN 283
%token <text> DOLLARPAREN 284
%token WS_ON 285
%token WS_OFF 286
%token RE_ON 287
%token RE_OFF 288

%type <grammar> grammar
%type <def> definition
%type <op> defop
%type <attrs> attributes
%type <rule> alternation guarded sequence element primary

%start start

%%

start:
  grammar  { reader_state.parse_result = $1; }
;

grammar:
  %empty                { $$ = nullptr; }
| definition grammar    { reader_state.after_definition = 1; $$ = cons($1, $2); }
| directive grammar     { $$ = $2; }
| ACTION grammar        { record_textblob($1); $$ = $2; }
;

definition:
  ID attributes defop alternation "."
    {
      attrs_t a;
      a.ws = $3.ws ? 1 : ws_for_id($1);
      a.re = $3.re ? 1 : re_for_id($1);
      a.params = $2.params;
      a.result_type = $2.result_type;
      $$ = make_definition($1, $4, a);
    }
| PROSE "=" alternation "."  { $$ = make_definition($1, $3, attrs_t{}); }
;

defop:
  "="    { $$ = defop_t{0, 0}; }
| ".="   { $$ = defop_t{1, 0}; }
| "@="   { $$ = defop_t{0, 1}; }
| ".@="  { $$ = defop_t{1, 1}; }
;

attributes:
  %empty                { $$ = attributes_t{nullptr, nullptr}; }
| ATPAREN               { $$ = attributes_t{$1, nullptr}; }
| ATPAREN DOLLARPAREN   { $$ = attributes_t{$1, $2}; }
| DOLLARPAREN           { $$ = attributes_t{nullptr, $1}; }
;

directive:
  WS_ON   { settings.ws_on = 1; }
| WS_OFF  { settings.ws_on = 0; }
| RE_ON   { settings.re_on = 1; }
| RE_OFF  { settings.re_on = 0; }
;

alternation:
  guarded                   { $$ = $1; }
| alternation "|" guarded   { $$ = ALT({$1, $3}); }
;

guarded:
  sequence        { $$ = $1; }
| WHEN guarded    { $$ = with_predicate($2, $1); }
;

sequence:
  element            { $$ = $1; }
| sequence element   { $$ = SEQ({$1, $2}); }
| sequence ACTION    { $$ = with_action($1, $2); }
;

element:
  primary                  { $$ = $1; }
| element "$" ID           { $$ = with_binding($1, $3); }
| REPEAT primary           { $$ = RCOUNT($1, $2); }
| "*" primary              { $$ = STAR(0, Infinity(), $2); }
| INT "*" primary          { $$ = STAR($1, Infinity(), $3); }
| "*" INT primary          { $$ = STAR(0, Num($2), $3); }
| INT "*" INT primary      { $$ = bounded(STAR, $1, $3, $4); }
| INT primary              { $$ = STAR($1, Num($1), $2); }
| "#" primary              { $$ = HASH(0, Infinity(), $2); }
| INT "#" primary          { $$ = HASH($1, Infinity(), $3); }
| "#" INT primary          { $$ = HASH(0, Num($2), $3); }
| INT "#" INT primary      { $$ = bounded(HASH, $1, $3, $4); }
;

primary:
  STRING                               { $$ = LIT($1); }
| CHARSEQ                              { $$ = $1; }
| RANGE                                { $$ = CHARRANGE($1.lo, $1.hi); }
| PROSE                                { $$ = PROSE($1); }
| ID ATPAREN                           { $$ = SYMB_args($1, $2); }
| ID                                   { $$ = SYMB($1); }
| "(" alternation "-" alternation ")"  { $$ = MINUS($2, $4); }
| "(" alternation ")"                  { $$ = $2; }
| "[" alternation "]"                  { $$ = OPT($2); }
;

%%

// The parser's codes are the lexer's.
constexpr bool same_codes() {
  return int(T_LPAREN) == tok::LPAREN && int(T_RPAREN) == tok::RPAREN &&
         int(T_LBRACKET) == tok::LBRACKET && int(T_RBRACKET) == tok::RBRACKET &&
         int(T_STAR) == tok::STAR && int(T_HASH) == tok::HASH && int(T_EQUALS) == tok::EQUALS &&
         int(T_DOT_EQUALS) == tok::DOT_EQUALS && int(T_AT_EQUALS) == tok::AT_EQUALS &&
         int(T_DOT_AT_EQUALS) == tok::DOT_AT_EQUALS && int(T_BAR) == tok::BAR &&
         int(T_DOT) == tok::DOT && int(T_MINUS) == tok::MINUS && int(T_AT) == tok::AT &&
         int(T_COMMA) == tok::COMMA && int(T_DOLLAR) == tok::DOLLAR &&
         int(T_RANGE) == tok::RANGE && int(T_CHARSEQ) == tok::CHARSEQ && int(T_ID) == tok::ID &&
         int(T_INT) == tok::INT && int(T_STRING) == tok::STRING && int(T_PROSE) == tok::PROSE &&
         int(T_ACTION) == tok::ACTION && int(T_WHEN) == tok::WHEN &&
         int(T_REPEAT) == tok::REPEAT && int(T_ATPAREN) == tok::ATPAREN &&
         int(T_DOLLARPAREN) == tok::DOLLARPAREN && int(T_WS_ON) == tok::WS_ON &&
         int(T_WS_OFF) == tok::WS_OFF && int(T_RE_ON) == tok::RE_ON &&
         int(T_RE_OFF) == tok::RE_OFF && int(T_YYerror) == tok::ERROR;
}
static_assert(same_codes(), "token codes of the parser and the lexer differ");

static int yylex(YYSTYPE *lval, lexbuf_t *lb) {
  token_value_t v;
  int code = yylex(lb, &v);
  reader_state.last_token = code > 0 ? code : 0;
  switch (code) {
    case tok::INT: lval->num = v.Int_tok; break;
    case tok::RANGE: lval->range = v.Range_tok; break;
    case tok::CHARSEQ: lval->rule = v.Rule_tok; break;
    case tok::ID: case tok::STRING: case tok::PROSE: case tok::ACTION: case tok::WHEN:
    case tok::REPEAT: case tok::ATPAREN: case tok::DOLLARPAREN:
      lval->text = v.String_tok;
      break;
    default: break;
  }
  return code;
}
