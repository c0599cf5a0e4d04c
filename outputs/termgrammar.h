// The term grammar of a grammar.
#ifndef TOLVAR_OUTPUTS_TERMGRAMMAR_H
#define TOLVAR_OUTPUTS_TERMGRAMMAR_H

#include "grammar/bnf.h"

grammar_t grammar2termgrammar(grammar_t g);

#endif
