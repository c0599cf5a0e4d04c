// The parser generator. (Placeholder that writes nothing yet.)
#include "gen/parsergen.h"

void gen(grammar_t, const char *, list_t<const char *>) {}
