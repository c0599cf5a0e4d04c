// The TARN description of a grammar: its language described by types.
//
// TARN describes data by structures of fields in sequence, unions of branches,
// arrays of repeated elements, character classes given by predicate functions,
// and strings matched by regular expressions. "-tarn" writes, in this order:
//
//  1. prose and minus elimination on the grammar (in place);
//  2. regular-expression spreading: every definition before the last one flagged
//     for regular expressions gets the flag too;
//  3. whitespace insertion (outputs/whitespace.cc): the symbol ws between the
//     items of the sequences of whitespace definitions, and lists spelled out with
//     the separator symbol commas; then the topological sort of the definitions,
//     and normalization (outputs/normalize.cc): every subexpression too complex
//     for its place moves into an auxiliary definition with a fresh name;
//  4. the Tvoid macro line, then each definition: as TARN types
//     (outputs/tarn.cc), or, when flagged, as a regular-expression macro RE_N and
//     a string type (outputs/regex.cc).
//
// Fresh names are "_bnf_%d" from one counter that normalization and emission
// share and nothing resets during a run, so no two invented names are equal. The
// grammar has to define ws and commas itself when it uses whitespace definitions
// or lists in regular expressions; nothing here adds them.
//
// Rules built after the character-set annotation (by whitespace insertion and
// normalization) carry no annotation, and count as not a set here. A rule that is
// a set is left as it is by whitespace insertion and list spelling (it holds no
// sequence to space out, and its lists have one element), so it keeps its set
// and is still written as a character class that other classes can refer to.
//
// Problems never stop the output: each is a message on standard error ("Warning:
// " or "Internal error: " in its own text, whatever settings.print_errors says)
// and the output goes on.
#ifndef TOLVAR_OUTPUTS_TARN_H
#define TOLVAR_OUTPUTS_TARN_H

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "grammar/bnf.h"

// The process-wide state of the description; one instance, reset by assignment.
struct tarn_state_t {
  unsigned count = 0;                         // the next fresh name's number
  list_t<definition_t> nml_definitions = nullptr;  // normalization's output, reversed
  std::unordered_set<std::string_view> defined;    // names of definitions written
  std::unordered_set<std::string_view> tags;       // union labels used in the file
  std::unordered_set<std::string_view> fields;     // field names of this structure
  bool first_range = false;  // the next class disjunct is the first
  // Identifiers of names whose plain identifier another name of the grammar has
  // (a-b beside a_b); see make_c_identifier.
  std::unordered_map<std::string_view, const char *> identifiers;
  // The rules of the definitions written as regular expressions, by name.
  std::unordered_map<std::string_view, rule_t> re_rules;
  rule_t ws = nullptr;       // Symb ws, built once
  rule_t commas = nullptr;   // Symb commas, built once
};
extern tarn_state_t tarn_state;

// Writes the TARN description of g to standard output (or to out). Changes the
// rules of g in place by prose and minus elimination.
void tarn_definitions(grammar_t g);
void tarn_definitions(FILE *out, grammar_t g);

// ---------------------------------------------------------------------------
// Names.

// "_bnf_%d" with the next number.
const char *fresh_name();
// Non-empty, first byte "_" or an ASCII letter, every other byte "_", an ASCII
// letter or digit.
int is_c_identifier(const char *name);
// The name itself when it is an identifier; "ZEROLEN" for the empty name; else
// the name with every byte other than "_", letters and digits replaced by "_",
// prefixed with "__cident_" unless it starts with a letter. Where two names of the
// grammar being written would share an identifier, the one that is no identifier
// itself (or the later of two such in byte order) gets that identifier with "_2",
// "_3", ... added instead, so that every name has a type of its own.
const char *make_c_identifier(const char *name);

// ---------------------------------------------------------------------------
// Whitespace insertion (outputs/whitespace.cc).

// ws_definition of each definition, in order.
grammar_t ws_definitions(grammar_t g);
// A whitespace definition with ws_rule of its rule and the whitespace flag off;
// else a regular-expression definition with hashelim_rule of its rule; else d.
definition_t ws_definition(definition_t d);
// r with ws between every two items of a sequence and between repeated
// occurrences, and lists spelled out with commas between their elements.
rule_t ws_rule(rule_t r);
// r with its lists spelled out with commas between their elements.
rule_t hashelim_rule(rule_t r);
// The repetition of x from min to max times (max not Num(0)) as an option and
// a repetition of sep x: Seq(x, Star(min - 1, max - 1, Seq(sep, x))) and the like.
rule_t spell_out(rule_t x, rule_t sep, number_t min, repeat_t max);
// The rules Symb(ws) and Symb(commas), built once.
rule_t ws_symb();
rule_t commas_symb();

// ---------------------------------------------------------------------------
// Normalization (outputs/normalize.cc). Each normalized rule has at most one level
// of structure: a sequence or an alternation of simple items, an option, a
// repetition or a counted repetition.

// The normalized definitions, each auxiliary definition before the definitions
// that use it. Flagged definitions pass unchanged; the others keep only their
// name.
grammar_t nmlz_definitions(grammar_t g);
void nmlz_definition(definition_t d);
// Normalizes r and adds the definition of name with it to nml_definitions.
void add_nml_definition(const char *name, rule_t r);
// r normalized at top level, as a sequence element and as an alternative.
rule_t nmlz_rule(rule_t r);
rule_t nmlz_seq(rule_t r);
rule_t nmlz_alt(rule_t r);

// ---------------------------------------------------------------------------
// Emission of types (outputs/tarn.cc). N is the TARN name of the definition.

void cvt_definition(FILE *f, definition_t d);
// Records name as written (warning when it was already) and returns its TARN name.
const char *new_definition(const char *name);
void cvt_rule(FILE *f, const char *N, rule_t r);
void cvt_seq(FILE *f, rule_t r);
void cvt_alt(FILE *f, rule_t r);
// The predicate, type and class of the character class of r.
void cvt_cs(FILE *f, const char *N, rule_t r);
void cvt_cs0(FILE *f, rule_t r);
// The TARN name of a symbol, or a fresh name after writing the definition of r
// under it.
const char *cvt_and_name(FILE *f, rule_t r);
// The literal quoted, with C escapes.
const char *cvt_lit(const char *l);
// Array bounds ("[]", "[%d:]", "[%d]", "[%d:%d]"), and whether the array takes
// the longest match.
struct tarn_bounds_t {
  const char *text;
  bool longest;
};
tarn_bounds_t tarn_bounds(number_t min, repeat_t max);
// The quantifier of a regular expression: "*", "+", "{%d,}", "{%d}", "?", "{%d,%d}".
const char *re_bounds(number_t min, repeat_t max);
// The body of a bracketed class for r.
void re_cs(FILE *f, rule_t r);
// 1 when r is annotated with a set; 0 for a rule without annotation.
int tarn_is_cs(rule_t r);

// ---------------------------------------------------------------------------
// Regular-expression definitions (outputs/regex.cc).

void re_definition(FILE *f, definition_t d);
// The macro RE_N and its string type (and a class for a set).
void re_rule(FILE *f, const char *N, rule_t r);
// The expression text of r inside an open string literal.
void re_rule0(FILE *f, rule_t r);
void re_rule0_paren(FILE *f, rule_t r);
// l escaped for a regular expression inside a string literal.
const char *re_escape(const char *l);
// 1 when l holds a byte that re_escape looks at.
int re_special(const char *l);

#endif
