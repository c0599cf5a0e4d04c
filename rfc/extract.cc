// RFC text extraction. (Placeholder: finds nothing yet.)
#include "rfc/extract.h"

grammar_t extract_definitions(FILE *) { return nullptr; }
