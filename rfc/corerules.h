// The core rules every ABNF grammar may use without defining them.
//
// They are a built-in grammar text, parsed the first time they are needed and
// kept for the rest of the run, so the ws and re flags of their definitions
// follow the reader's defaults as they stood at that first use.
#ifndef TOLVAR_RFC_CORERULES_H
#define TOLVAR_RFC_CORERULES_H

#include "grammar/bnf.h"

// Core rules' process-wide state; one instance, reset by assignment.
struct core_state_t {
  bool parsed = false;
  grammar_t cr = nullptr;  // the parsed core rules, once parsed
};
extern core_state_t core_state;

// The core rules as grammar text: a comment line, then the 16 definitions one a
// line.
extern const char corerules_grm[];

// The core definitions, parsed once per run.
grammar_t core_rules();
// Warns about every definition of a core rule name whose rule differs from the
// core rule; attributes play no part.
void core_compare(grammar_t g);

#endif
