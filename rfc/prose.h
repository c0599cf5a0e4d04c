// Prose rules: the listing of an RFC's prose texts and their elimination through
// the built-in prose table.
#ifndef TOLVAR_RFC_PROSE_H
#define TOLVAR_RFC_PROSE_H

#include <cstdio>

#include "grammar/bnf.h"

// Replaces, in place, every prose rule of g that the prose table knows.
void prose_elim(grammar_t g);
// Writes a stub table entry for every distinct prose text of the RFC text in f.
void extract_prose(FILE *f);

#endif
