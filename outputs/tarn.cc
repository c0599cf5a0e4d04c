// The TARN description. (Placeholder that writes nothing yet.)
#include "outputs/tarn.h"

void tarn_definitions(grammar_t) {}
