// Character sets, the annotation of rules that denote them, and minus elimination.
#ifndef TOLVAR_CHARSET_CS_H
#define TOLVAR_CHARSET_CS_H

#include "grammar/bnf.h"

// Annotates g and replaces, in place, every set difference over character sets
// (and every definition that is a set) by an alternation of byte ranges.
void minus_elim(grammar_t g);

#endif
