// The grammar analyses and the reports of the checks.
#ifndef TOLVAR_ANALYSIS_ANALYZE_H
#define TOLVAR_ANALYSIS_ANALYZE_H

#include "grammar/bnf.h"

void report_whitespace(grammar_t g);
void report_empty_nonterminals(grammar_t g);
void report_left_recursion(grammar_t g);
void report_right_recursion(grammar_t g);
void report_white_edges(grammar_t g);
void report_first_follow(grammar_t g);
void report_conflicts(grammar_t g);
// Prepares the set of symbols with whitespace at their edges.
void init_white_edge_symbols(grammar_t g);

#endif
