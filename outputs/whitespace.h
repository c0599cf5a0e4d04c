// Whitespace insertion and list spelling for the TARN description: the symbol ws
// between the items of the sequences of whitespace definitions and between
// repeated occurrences, and lists spelled out with the symbol commas between their
// elements (outputs/tarnbase.h has both symbols). New rules and definitions are
// built; the input grammar is not changed, and a definition with neither flag
// passes on as the same object.
#ifndef TOLVAR_OUTPUTS_WHITESPACE_H
#define TOLVAR_OUTPUTS_WHITESPACE_H

#include "grammar/bnf.h"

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

#endif
