// The term grammar. (Placeholder: the grammar itself.)
#include "outputs/termgrammar.h"

grammar_t grammar2termgrammar(grammar_t g) { return g; }
