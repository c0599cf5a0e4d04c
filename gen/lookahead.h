// The lookahead automata the generator writes as code, built for the grammar
// being generated.
#ifndef TOLVAR_GEN_LOOKAHEAD_H
#define TOLVAR_GEN_LOOKAHEAD_H

#include <vector>

#include "automata/fa.h"
#include "grammar/bnf.h"

// The automaton deciding between alts, each followed by rc, in
// gen_state.checking_conflicts_grammar; nullptr when none can be built (the
// automaton builder says why).
const dfa_t *gen_lookahead_dfa(const std::vector<rule_t> &alts, rule_t rc);

#endif
