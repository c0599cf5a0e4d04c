// The core rules. (Placeholders: no core rules yet.)
#include "rfc/corerules.h"

grammar_t core_rules() { return nullptr; }
void core_compare(grammar_t) {}
