// Regular-expression definitions of the TARN description: a macro RE_N holding a
// regular expression in a string literal, and a string type matching it (and the
// predicate and class of a definition that is a set of bytes). Macros refer to
// each other by string concatenation: a symbol closes the literal, names its macro
// and opens a new literal.
//
// Texts are written for a string literal that reduces each backslash pair to one
// before the regular expression sees it, so an escape of the expression is
// written with two backslashes. Whether a symbol's macro needs a group under a
// quantifier is read from tarn_state.re_rules (outputs/tarnbase.h), which the
// caller fills with the rules of every definition written this way.
#ifndef TOLVAR_OUTPUTS_REGEX_H
#define TOLVAR_OUTPUTS_REGEX_H

#include <cstdio>

#include "grammar/bnf.h"

// The macro and type lines of d, under new_definition of its name.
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
