// Finding the grammar in the text of an RFC.
#ifndef TOLVAR_RFC_EXTRACT_H
#define TOLVAR_RFC_EXTRACT_H

#include <cstdio>

#include "grammar/bnf.h"

// The definitions of every rule found in the RFC text of f, in file order.
grammar_t extract_definitions(FILE *f);

#endif
