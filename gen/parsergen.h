// The recursive-descent parser generator.
#ifndef TOLVAR_GEN_PARSERGEN_H
#define TOLVAR_GEN_PARSERGEN_H

#include "grammar/bnf.h"

// Writes a parser for g with start symbol start to standard output; textblobs are
// the text blocks the reader collected.
void gen(grammar_t g, const char *start, list_t<const char *> textblobs);

#endif
