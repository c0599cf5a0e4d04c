// The TARN description of a grammar.
#ifndef TOLVAR_OUTPUTS_TARN_H
#define TOLVAR_OUTPUTS_TARN_H

#include "grammar/bnf.h"

// Writes the TARN description of g to standard output.
void tarn_definitions(grammar_t g);

#endif
