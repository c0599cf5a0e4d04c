// Renaming and namespaces. (Placeholders that keep the grammar as it is; the real
// operations replace them.)
#include "grammar/namespaces.h"

rule_t rename_rule(rule_t r, const rename_map_t &) { return r; }
grammar_t rename_grammar(grammar_t g, const rename_map_t &) { return g; }
int is_namespaced(const char *) { return 0; }
const char *strip_namespace(const char *) { return nullptr; }
grammar_t namespace_grammar(const char *, grammar_t g) { return g; }
grammar_t unnamespace_grammar(grammar_t g) { return g; }
