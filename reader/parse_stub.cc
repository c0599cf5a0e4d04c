// Placeholder reader until the generated parser lands: reads nothing.
#include "reader/parse.h"

grammar_t parse_file(FILE *) { return nullptr; }
grammar_t parse_string(const char *) { return nullptr; }
