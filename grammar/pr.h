// The printed form of rules, definitions and grammars.
//
// This is the default output of the tool and the form rules take inside
// messages. Nothing is escaped: names and texts are written byte for byte.
#ifndef TOLVAR_GRAMMAR_PR_H
#define TOLVAR_GRAMMAR_PR_H

#include <cstdio>

#include "grammar/bnf.h"

// Writes the printed form of r.
void pr_rule(FILE *f, rule_t r);
// The printed form of r as a collected string, for messages and comments.
const char *rule2string(rule_t r);
// The line of d as pr_definition writes it, without its line feed.
const char *definition2string(definition_t d);
// Writes "(", the rule, ")".
void pr_rule_paren(FILE *f, rule_t r);
// Writes one definition line, ending with ".\n".
void pr_definition(FILE *f, definition_t d);
// Writes every definition of g in list order.
void pr_definitions(FILE *f, grammar_t g);

#endif
