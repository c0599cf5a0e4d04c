/* The grammar reader: the 47 productions of the grammar language and the values
   they build. bison makes an LALR(1) parser of them that stops at the first
   syntax error; the state number in the parse-error message is bison's own. The
   %token lines below are where the token codes are written; the lexer uses the
   names bison gives them (T_LPAREN ...). */

%require "3.6"
%define api.pure full
%param {read_context_t *rc}
/* The rule constructors STAR, HASH, MINUS and PROSE share names with tokens. */
%define api.token.prefix {T_}

%code requires {
#include "grammar/bnf.h"

// Two character codes, both inclusive: the value of a RANGE token.
struct charrange_t {
  number_t lo, hi;
};
// The bits of a definition operator, and for "=/", which adds alternatives to
// a definition, where it stands.
struct defop_t {
  int ws, re, extends;
  unsigned long line, column;
};
// A definition as read: its operator says whether it adds alternatives.
struct read_definition_t {
  definition_t def;
  defop_t op;
};
// The texts of @(...) and $(...) after the name of a definition, or absent.
struct attributes_t {
  const char *params, *result_type;
};
// One read: the lexing buffer, the options and what the read builds.
struct read_context_t;
}

%code {
#include <gc/gc.h>

#include <cinttypes>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "grammar/util.h"
#include "reader/lex.h"
#include "reader/parse.h"

struct read_context_t {
  lexbuf_t lb;
  // Whether the text is a file's, whose code lines are noted.
  bool note_lines = false;
  // The options the read was given, with the directives, the text blocks and
  // after_definition updated as the parse goes: the result's next options.
  read_options_t next;
  grammar_t result = nullptr;  // set when the whole text has been reduced
  // The code of the last token handed to the parser, 0 for the end of input.
  int last_token = 0;
  // The definitions read so far, and the text blocks with the number of
  // definitions read before each; see note [text block order].
  std::size_t definitions = 0;
  std::vector<std::pair<const char *, std::size_t>> blocks{};
  // The last two tokens handed to the parser (code -1: none).
  token_t last{-1, {}, 0, 0, false, 0, 0}, before_last{-1, {}, 0, 0, false, 0, 0};
  // The list cell of the first definition of each name read so far, which a
  // "=/" adds its alternatives to; the "=/" that found none.
  std::unordered_map<std::string_view, list_t<definition_t>> first_definition{};
  list_builder<extension_t> unmatched{};
};

// bison calls yylex(&yylval, rc): the lexer's token value becomes the parser's.
static int yylex(YYSTYPE *lval, read_context_t *rc);

// Writes the parse-error warning for msg, the parser state and the last token.
static void parse_error(const read_context_t *rc, const char *msg, int state) {
  warn_if(rc->next.print_errors, "parse error in state [%d] on token [%d]: %s\n", state,
          rc->last_token, msg);
}

// note [parser stacks]
// The state and value stacks start with YYINITDEPTH entries in yyparse's frame
// and double when full, up to YYMAXDEPTH entries. bison would put grown stacks
// in malloc'ed memory, which the collector does not scan, and the value stack
// holds the only references to the rules and definitions being built, so they
// would be reclaimed under the parser. Grown stacks are therefore collected
// memory: the value stack scanned, the state stack pointer-free, both kept alive
// by yyparse's own pointers to them. A full stack of YYMAXDEPTH entries ends the
// run. The list of definitions is built from the left, so a definition leaves
// the stacks once it is read; only open brackets and the parts of the rule
// being read hold entries, however long the file.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define yyoverflow(msg, ss, ss_bytes, vs, vs_bytes, size) \
  grow_stacks(rc, ss, ss_bytes, vs, vs_bytes, size, yystate)
// With yyoverflow defined, nothing jumps to bison's out-of-memory label.
#pragma GCC diagnostic ignored "-Wunused-label"

template <class state_t, class value_t, class size_t_>
static void grow_stacks(const read_context_t *rc, state_t **ss, size_t_ ss_bytes, value_t **vs,
                        size_t_ vs_bytes, size_t_ *size, int state) {
  if (*size >= YYMAXDEPTH) {
    parse_error(rc, "parser stack overflow", state);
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

// bison reports a syntax error as yyerror(rc, msg) inside yyparse, where the
// macro sees the parser's state; the message text is the tool's own.
#define yyerror(rc, msg) parse_error(rc, "parse error", yystate)

// note [text block order]
// The blocks between definitions go into the text blocks (see reader/parse.h)
// in the order of a list of definitions built from the right: recorded from the
// last block of the text to the first, once the whole text has been read, and
// only then (a read that stops at an error before its end records none, and
// sets after_definition for none of its definitions). A block is recorded after
// an empty string when the list is still empty and a definition has been read
// at that point, that is, in an earlier read or after the block in this one.
// The list is built from the left here, so the blocks and the number of
// definitions read before each wait in the context until the text is complete.
static void record_textblobs(read_context_t *rc) {
  read_options_t &n = rc->next;
  for (std::size_t i = rc->blocks.size(); i-- > 0;) {
    bool definition_read = n.after_definition || rc->blocks[i].second < rc->definitions;
    if (definition_read && !n.textblobs) n.textblobs = cons<const char *>("", n.textblobs);
    n.textblobs = cons(rc->blocks[i].first, n.textblobs);
  }
  if (rc->definitions) n.after_definition = 1;
}

static bool listed(list_t<const char *> names, const char *name) {
  for (const char *n : each(names))
    if (strcmp(n, name) == 0) return true;
  return false;
}

// The flags of a definition whose operator does not set them: "-nows" and "-nore"
// turn them off for the names they list, "-ws" and "-re" on, and every other
// name gets the current default.
static int ws_for_id(const read_options_t &o, const char *name) {
  if (listed(o.nowslist, name)) return 0;
  if (listed(o.wslist, name)) return 1;
  return o.ws_on;
}

static int re_for_id(const read_options_t &o, const char *name) {
  if (listed(o.norelist, name)) return 0;
  if (listed(o.relist, name)) return 1;
  return o.re_on;
}

// A repetition with both bounds, after the check that they make sense.
static rule_t bounded(const read_context_t *rc, rule_t (*make)(number_t, repeat_t, rule_t),
                      number_t n, number_t m, rule_t body) {
  if (m < n)
    warn_if(rc->next.print_errors,
            "Error: cannot repeat at least %" PRIu64 " times and at most %" PRIu64 " times\n", n, m);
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

// note [incremental alternatives]
// "a =/ b." adds b to the alternatives of the first definition of a read
// before it in the same text, in the first definition's place: the list keeps
// one definition, whose rule is the one "a = ... / b." would have given, and
// whose flags and attributes are the first definition's (the operator of that
// definition and the defaults where it stands decide them; "=/" sets none, and
// there is no ".=/" or "@=/": the flags belong to the definition, not to a part
// of its alternatives).
// A "=/" before any definition of its name is, with a warning that says where,
// read as the name's first definition: RFC 5234 calls it an error, but grammars
// put together from several documents extend rules defined in another, and a
// rule dropped for it would be lost without need. A later "=" of the name is a
// further definition, as always. The grammar holds one text; extraction, which
// reads each rule of an RFC alone, joins the ones the reader leaves unmatched
// (rfc/extract.cc).
static grammar_t add_definition(read_context_t *rc, grammar_t g, const read_definition_t &d) {
  std::string_view name = d.def->name;
  auto first = rc->first_definition.find(name);
  if (d.op.extends && first != rc->first_definition.end()) {
    definition_t old = first->second->head;
    first->second->head =
        make_definition(old->name, add_alternatives(old->rule, d.def->rule), old->attrs);
    return g;
  }
  if (d.op.extends) rc->unmatched.push_back(extension_t{d.def->name, d.op.line, d.op.column});
  g = cons(d.def, g);
  if (first == rc->first_definition.end()) rc->first_definition.emplace(name, g);
  return g;
}
}

%union {
  number_t num;
  const char *text;
  charrange_t range;
  rule_t rule;
  defop_t op;
  attributes_t attrs;
  read_definition_t def;
  grammar_t grammar;
}

/* The token codes, which the parse-error message prints. */
%token LPAREN 258 "("
%token RPAREN 259 ")"
%token LBRACKET 260 "["
%token RBRACKET 261 "]"
%token STAR 262 "*"
%token HASH 263 "#"
%token <op> EQUALS 264 "="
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

/* The definitions are collected from the left, newest first, so that they do
   not wait on the parser's stacks (note [parser stacks]). */
start:
  grammar  { record_textblobs(rc); rc->result = reverse_in_place($1); }
;

grammar:
  %empty                { $$ = nullptr; }
| grammar definition    { ++rc->definitions; $$ = add_definition(rc, $1, $2); }
| grammar directive     { $$ = $1; }
| grammar ACTION        { rc->blocks.push_back({$2, rc->definitions}); $$ = $1; }
;

definition:
  ID attributes defop alternation "."
    {
      attrs_t a;
      a.ws = $3.ws ? 1 : ws_for_id(rc->next, $1);
      a.re = $3.re ? 1 : re_for_id(rc->next, $1);
      a.params = $2.params;
      a.result_type = $2.result_type;
      $$ = read_definition_t{make_definition($1, $4, a), $3};
    }
| PROSE "=" alternation "."  { $$ = read_definition_t{make_definition($1, $3, attrs_t{}), $2}; }
;

defop:
  "="    { $$ = $1; }
| ".="   { $$ = defop_t{1, 0, 0, 0, 0}; }
| "@="   { $$ = defop_t{0, 1, 0, 0, 0}; }
| ".@="  { $$ = defop_t{1, 1, 0, 0, 0}; }
;

attributes:
  %empty                { $$ = attributes_t{nullptr, nullptr}; }
| ATPAREN               { $$ = attributes_t{$1, nullptr}; }
| ATPAREN DOLLARPAREN   { $$ = attributes_t{$1, $2}; }
| DOLLARPAREN           { $$ = attributes_t{nullptr, $1}; }
;

directive:
  WS_ON   { rc->next.ws_on = 1; }
| WS_OFF  { rc->next.ws_on = 0; }
| RE_ON   { rc->next.re_on = 1; }
| RE_OFF  { rc->next.re_on = 0; }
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
| INT "*" INT primary      { $$ = bounded(rc, STAR, $1, $3, $4); }
| INT primary              { $$ = STAR($1, Num($1), $2); }
| "#" primary              { $$ = HASH(0, Infinity(), $2); }
| INT "#" primary          { $$ = HASH($1, Infinity(), $3); }
| "#" INT primary          { $$ = HASH(0, Num($2), $3); }
| INT "#" INT primary      { $$ = bounded(rc, HASH, $1, $3, $4); }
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

static int yylex(YYSTYPE *lval, read_context_t *rc) {
  token_t t = token(&rc->lb);
  rc->last_token = t.code > 0 ? t.code : 0;
  rc->before_last = rc->last;
  rc->last = t;
  // An action or a text block, or a predicate: its text starts on the line of
  // its opening "{" or "@when(".
  if (rc->note_lines && (t.code == T_ACTION || t.code == T_WHEN))
    rc->next.code_lines =
        cons(code_line_t{t.value.String_tok, rc->next.source, t.line}, rc->next.code_lines);
  switch (t.code) {
    case T_EQUALS: lval->op = defop_t{0, 0, t.value.Extends_tok, t.line, t.column}; break;
    case T_INT: lval->num = t.value.Int_tok; break;
    case T_RANGE: lval->range = t.value.Range_tok; break;
    case T_CHARSEQ: lval->rule = t.value.Rule_tok; break;
    case T_ID: case T_STRING: case T_PROSE: case T_ACTION: case T_WHEN: case T_REPEAT:
    case T_ATPAREN: case T_DOLLARPAREN:
      lval->text = t.value.String_tok;
      break;
    default: break;
  }
  return t.code;
}

// Where a failed parse stopped: at the last token the parser was handed, which
// is still in the lexing buffer.
static read_error_t stop_at(const read_context_t &rc) {
  read_error_t res;
  const token_t &t = rc.last, &before = rc.before_last;
  res.line = t.line;
  res.column = t.column;
  res.code = t.code;
  res.number_too_large = t.code == T_YYerror;
  if (t.code != T_YYEOF) res.token = str_copy(rc.lb.text.data() + t.start, t.length);
  res.missing_period = (t.code == T_EQUALS && before.code == T_ID && before.first_on_line) ||
                       (t.code == T_BAR && before.code == T_EQUALS);
  return res;
}

// Runs the parser over lb. The text blocks are reversed into new cells, so the
// list given with the options stays as it was.
static read_result_t parse(lexbuf_t lb, const read_options_t &options, bool note_lines) {
  read_context_t rc{std::move(lb), note_lines, options};
  rc.lb.print_errors = options.print_errors;
  // The parser can complete the whole grammar before it meets a stray token
  // after it, so a failed parse may have set the result.
  read_result_t res;
  if (yyparse(&rc) != 0) {
    rc.result = nullptr;
    res.error = stop_at(rc);
  }
  const char *source = options.source ? options.source : "standard input";
  res.grammar = rc.result;
  if (res.grammar) {
    res.unmatched = rc.unmatched.list();
    if (options.print_errors)
      for (const extension_t &e : each(res.unmatched)) warn_unmatched(options.source, e);
  }
  // The end of the text was read where a NUL byte cut it.
  if (rc.lb.nul && rc.last.code == T_YYEOF)
    warn_if(options.print_errors, "%s:%lu:%lu: a NUL byte ends the text: nothing after it is read\n",
            source, rc.last.line, rc.last.column);
  res.next = rc.next;
  res.next.textblobs = reverse(res.next.textblobs);
  if (!res.next.textblobs) res.next.textblobs = cons<const char *>("", nullptr);
  return res;
}

read_result_t parse_file(FILE *f, const read_options_t &options) {
  return parse(lexbuf_from_file(f), options, true);
}

read_result_t parse_string(const char *s, const read_options_t &options) {
  return parse(lexbuf_from_string(s), options, false);
}

void warn_unmatched(const char *source, const extension_t &e) {
  warn("%s:%lu:%lu: \"=/\" adds alternatives to %s, which has no definition before it: "
       "read as its definition\n",
       source ? source : "standard input", e.line, e.column, e.name);
}

std::string stop_text(const read_error_t &e) {
  if (!e.token) return "the end of the text";
  std::string text = e.token;
  bool cut = text.size() > 40;
  if (cut) text.resize(40);
  return "\"" + std::string(string_escape(text.c_str())) + (cut ? "\"..." : "\"");
}

// The alternatives of more are the operands of its chain of Alt nodes down the
// left, as far as they carry no annotation: what "a | b | c" builds.
rule_t add_alternatives(rule_t rule, rule_t more) {
  std::vector<rule_t> alternatives;
  for (; more->kind() == rule_kind::Alt && !more->action && !more->predicate && !more->binding;
       more = more->k->left)
    alternatives.push_back(more->k->right);
  alternatives.push_back(more);
  for (auto a = alternatives.rbegin(); a != alternatives.rend(); ++a) rule = ALT({rule, *a});
  return rule;
}
