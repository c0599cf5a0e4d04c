// The grammar reader.
#ifndef TOLVAR_READER_PARSE_H
#define TOLVAR_READER_PARSE_H

#include <cstdio>

#include "grammar/bnf.h"

// The definitions of the grammar text in f (read whole), in file order; the empty
// grammar when the text has a syntax error.
grammar_t parse_file(FILE *f);
// The same for a grammar text held in memory.
grammar_t parse_string(const char *s);

#endif
