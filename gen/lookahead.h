// The lookahead automata the generator writes as code, built for the grammar
// being generated.
#ifndef TOLVAR_GEN_LOOKAHEAD_H
#define TOLVAR_GEN_LOOKAHEAD_H

#include <vector>

#include "grammar/bnf.h"

#if __has_include("automata/fa.h")
#include "automata/fa.h"
#define TOLVAR_GEN_HAVE_AUTOMATA 1
#else
struct dfa_t;
#endif

// The automaton deciding between alts, each followed by rc, in
// gen_state.checking_conflicts_grammar; nullptr when none can be built (the
// automaton builder says why).
const dfa_t *gen_lookahead_dfa(const std::vector<rule_t> &alts, rule_t rc);

#endif
