// The TARN description of a grammar: its language described by types.
//
// TARN describes data by structures of fields in sequence, unions of branches,
// arrays of repeated elements, character classes given by predicate functions,
// and strings matched by regular expressions. "-tarn" writes, in this order:
//
//  1. prose and minus elimination on the grammar (in place);
//  2. regular-expression spreading: every definition before the last one flagged
//     for regular expressions gets the flag too;
//  3. whitespace insertion (outputs/whitespace.h): the symbol ws between the
//     items of the sequences of whitespace definitions, and lists spelled out with
//     the separator symbol commas; then the topological sort of the definitions,
//     and normalization (outputs/normalize.h): every subexpression too complex
//     for its place moves into an auxiliary definition with a fresh name;
//  4. the Tvoid macro line, then each definition: as TARN types (below), or,
//     when flagged, as a regular-expression macro RE_N and a string type
//     (outputs/regex.h).
//
// The passes of step 3 take a grammar and return a new one; the writers of step
// 4 share the state, names and class texts of outputs/tarnbase.h, which also
// holds tarn_state, reset by assignment between runs.
//
// Problems never stop the output: each is a message on standard error ("Warning:
// " or "Internal error: " in its own text, whatever settings.print_errors says)
// and the output goes on.
#ifndef TOLVAR_OUTPUTS_TARN_H
#define TOLVAR_OUTPUTS_TARN_H

#include <cstdio>

#include "grammar/bnf.h"
#include "outputs/tarnbase.h"

// Writes the TARN description of g to standard output (or to out). Changes the
// rules of g in place by prose and minus elimination.
void tarn_definitions(grammar_t g);
void tarn_definitions(FILE *out, grammar_t g);

// ---------------------------------------------------------------------------
// Emission of types (outputs/tarn.cc). N is the TARN name of the definition.

void cvt_definition(FILE *f, definition_t d);
void cvt_rule(FILE *f, const char *N, rule_t r);
void cvt_seq(FILE *f, rule_t r);
void cvt_alt(FILE *f, rule_t r);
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

#endif
