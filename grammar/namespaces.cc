// Renaming symbols, and adding and removing namespace prefixes.
#include "grammar/namespaces.h"

#include <cstring>
#include <set>

#include "grammar/graph.h"

rule_t rename_rule(rule_t r, const rename_map_t &map) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: {
      auto m = map.find(k->name);
      return m == map.end() ? r : SYMB_r(r, m->second, k->args);
    }
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
      return r;
    case rule_kind::Opt:
      return OPT_r(r, rename_rule(k->body, map));
    case rule_kind::Rcount:
      return RCOUNT_r(r, k->count, rename_rule(k->body, map));
    case rule_kind::Star:
      return STAR_r(r, k->min, k->max, rename_rule(k->body, map));
    case rule_kind::Hash:
      return HASH_r(r, k->min, k->max, rename_rule(k->body, map));
    case rule_kind::Seq: {
      rule_t left = rename_rule(k->left, map);
      return SEQ_r(r, left, rename_rule(k->right, map));
    }
    case rule_kind::Alt: {
      rule_t left = rename_rule(k->left, map);
      return ALT_r(r, left, rename_rule(k->right, map));
    }
    case rule_kind::Minus: {
      rule_t left = rename_rule(k->left, map);
      return MINUS_r(r, left, rename_rule(k->right, map));
    }
  }
  fail("unknown rule kind");
}

grammar_t rename_grammar(grammar_t g, const rename_map_t &map) {
  list_builder<definition_t> res;
  for (definition_t d : each(g)) {
    auto m = map.find(d->name);
    const char *name = m == map.end() ? d->name : m->second;
    res.push_back(make_definition(name, rename_rule(d->rule, map), d->attrs));
  }
  return res.list();
}

int is_namespaced(const char *name) { return strchr(name, ':') != nullptr; }

const char *strip_namespace(const char *name) {
  const char *colon = strchr(name, ':');
  return colon ? str_copy(colon + 1) : nullptr;
}

grammar_t namespace_grammar(const char *ns, grammar_t g) {
  rename_map_t map;
  for (definition_t d : each(g))
    if (!is_namespaced(d->name)) map[d->name] = str_printf("%s:%s", ns, d->name);
  return rename_grammar(g, map);
}

// The directive words are read as directives, not as names.
int readable_name(const char *s) {
  for (const char *word : {"WS_ON", "WS_OFF", "RE_ON", "RE_OFF"})
    if (strcmp(s, word) == 0) return 0;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(*s) && *s != '_' && *s != ':') return 0;
  for (++s; *s; ++s)
    if (!letter(*s) && !(*s >= '0' && *s <= '9') && *s != '_' && *s != '-' && *s != ':') return 0;
  return 1;
}

// A name loses its namespace only when no definition or undefined reference
// already has the local name, and no other definition strips to it. A local name
// that could not be read back as a name (empty, as m: leaves, starting with a
// digit or '-', or a directive word) is no name to print, so such a symbol keeps
// its namespace.
grammar_t unnamespace_grammar(grammar_t g) {
  symset_t undefined = freevars(g);
  std::set<const char *, name_less> blocked(undefined.begin(), undefined.end()), seen;
  for (definition_t d : each(g)) {
    blocked.insert(d->name);
    if (const char *local = strip_namespace(d->name))
      if (!seen.insert(local).second) blocked.insert(local);
  }
  rename_map_t map;
  for (definition_t d : each(g)) {
    const char *local = strip_namespace(d->name);
    if (local && readable_name(local) && !blocked.count(local)) map[d->name] = local;
  }
  return rename_grammar(g, map);
}
