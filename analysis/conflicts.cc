// The LL(1) conflict report. (Placeholder that reports nothing yet.)
#include "analysis/analyze.h"

void report_conflicts(grammar_t) {}
