// Renaming symbols, and adding and removing namespace prefixes.
//
// A namespaced name is an ordinary name holding a colon: namespace, ':', local name.
// Every operation returns a new grammar of new definitions whose rules are rebuilt
// with the annotation-keeping constructors; attributes carry over unchanged.
#ifndef TOLVAR_GRAMMAR_NAMESPACES_H
#define TOLVAR_GRAMMAR_NAMESPACES_H

#include <map>

#include "grammar/bnf.h"
#include "grammar/util.h"

// Old name to new name. Entering a name again replaces its entry.
using rename_map_t = std::map<const char *, const char *, name_less>;

rule_t rename_rule(rule_t r, const rename_map_t &map);
grammar_t rename_grammar(grammar_t g, const rename_map_t &map);
int is_namespaced(const char *name);
// Everything after the first colon, or nullptr for a name without one.
const char *strip_namespace(const char *name);
grammar_t namespace_grammar(const char *ns, grammar_t g);
// 1 when the grammar reader reads s back as one symbol name: a letter, '_' or
// ':', then letters, digits, '_', '-' and ':', and none of the directive words
// WS_ON, WS_OFF, RE_ON and RE_OFF.
int readable_name(const char *s);
grammar_t unnamespace_grammar(grammar_t g);

#endif
