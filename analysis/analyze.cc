// The reports of the checks. (Placeholders that report nothing yet.)
#include "analysis/analyze.h"

void report_whitespace(grammar_t) {}
void report_empty_nonterminals(grammar_t) {}
void report_left_recursion(grammar_t) {}
void report_right_recursion(grammar_t) {}
void report_white_edges(grammar_t) {}
void report_first_follow(grammar_t) {}
void report_conflicts(grammar_t) {}
void init_white_edge_symbols(grammar_t) {}
