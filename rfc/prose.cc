// Prose listing and elimination. (Placeholders that change nothing yet.)
#include "rfc/prose.h"

void prose_elim(grammar_t) {}
void extract_prose(FILE *) {}
