// The LL(1) conflict report: every choice point of a grammar where one byte of
// lookahead cannot tell the ways forward apart, each with the lookahead
// automaton that decides it, and a summary of how the automata fared.
//
// The report stands above both things it is made of: the analyses of the grammar
// followed by its follow grammar (FIRST sets and empty strings,
// analysis/analyze.h) say where a choice conflicts, and the lookahead automata
// (lookahead_dfa, automata/fa.h) say what more lookahead makes of it. Neither
// reads the report; the driver calls it.
//
// Choice points. An alternation is checked as a whole at its outermost Alt,
// with its alternatives flattened, and then each alternative that is not an
// Alt on its own; an option is the choice between its body and the empty
// string; a repetition is the option of one more element, with the right
// context of the whole repetition, unless it leaves no choice: a Star with an
// exact count or a maximum of 0, a list (Hash) with a maximum of 0, and a
// counted repetition (Rcount) are not looked into. The
// right context of a part of a sequence is the rest of the sequence followed
// by the context of the sequence, and that of a definition N is FOLLOW_N. Two
// ways forward conflict when their FIRST sets, each followed by its context,
// share a byte.
//
// Output. Each conflict goes to standard error: a line of asterisks, its number
// (the counter num_conflicts_ll), the shared bytes, the choice followed by its
// right context, the alternatives numbered from 1, the right context, and then
// the messages of its lookahead automaton. The summary of conflict_counts
// (analysis/analyze.h) goes to standard output; the counts are totals of the
// run, never reset here.
#ifndef TOLVAR_CONFLICTS_CONFLICTS_H
#define TOLVAR_CONFLICTS_CONFLICTS_H

#include "grammar/bnf.h"

// Checks every choice point of g for LL(1) conflicts and prints the summary.
// Empties the analysis cache first and leaves it filled for g followed by its
// follow grammar; the recursion warnings of that grammar come before the first
// conflict.
void report_conflicts(grammar_t g);

#endif
