// The core rules every ABNF grammar may use without defining them.
#ifndef TOLVAR_RFC_CORERULES_H
#define TOLVAR_RFC_CORERULES_H

#include "grammar/bnf.h"

// The core definitions, parsed once per run.
grammar_t core_rules();
// Warns about every definition of a core rule name that differs from the core rule.
void core_compare(grammar_t g);

#endif
