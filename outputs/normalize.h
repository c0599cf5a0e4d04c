// Normalization for the TARN description: every subexpression too complex for
// its place moves into an auxiliary definition with a fresh name, so that each
// rule has at most one level of structure: a sequence or an alternation of simple
// items, an option, a repetition or a counted repetition. The result is a new
// list of definitions; the rules of the input are not changed.
//
// Normalized rules are built by the constructors of grammar/bnf.h and carry no
// annotation. Fresh names come from the counter of outputs/tarnbase.h; the name of
// an auxiliary definition is drawn before its rule is normalized, so it is smaller
// than the names made inside that rule, whose definitions stand before it.
#ifndef TOLVAR_OUTPUTS_NORMALIZE_H
#define TOLVAR_OUTPUTS_NORMALIZE_H

#include "grammar/bnf.h"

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

#endif
