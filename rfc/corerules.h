// The core rules every ABNF grammar may use without defining them.
//
// They are a built-in grammar text, parsed the first time they are needed and
// kept for the rest of the run, so the ws and re flags of their definitions
// follow the reader's defaults as they stood at that first use: a WS_ON at the
// end of the input file turns the flag on for the core rules added to it.
#ifndef TOLVAR_RFC_CORERULES_H
#define TOLVAR_RFC_CORERULES_H

#include "grammar/bnf.h"
#include "reader/parse.h"

// Core rules' process-wide state; one instance, reset by assignment.
struct core_state_t {
  bool parsed = false;
  grammar_t cr = nullptr;  // the parsed core rules, once parsed
};
extern core_state_t core_state;

// The core rules as grammar text: a comment line, then the 16 definitions one a
// line.
extern const char corerules_grm[];

// The core definitions, parsed once per run: the first call reads them under
// read, which then continues from that read, as after any other read of the run
// (see reader/parse.h); later calls return the same grammar and leave read alone.
grammar_t core_rules(read_options_t &read);
// Warns about every definition of a core rule name whose rule differs from the
// core rule; attributes play no part. Gets the core rules with core_rules(read).
void core_compare(grammar_t g, read_options_t &read);

#endif
