// Minus elimination. (Placeholder that changes nothing yet.)
#include "charset/cs.h"

void minus_elim(grammar_t) {}
