// Small grammars built in place and their printed form as strings, for tests.
#ifndef TOLVAR_TESTS_SUPPORT_GRAMMAR_TEXT_H
#define TOLVAR_TESTS_SUPPORT_GRAMMAR_TEXT_H

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "grammar/bnf.h"
#include "grammar/pr.h"
#include "reader/parse.h"

// What write(FILE *) writes, as a string.
template <class Write>
std::string captured(Write write) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  write(f);
  fclose(f);
  std::string res(buf, size);
  free(buf);
  return res;
}

inline std::string show(rule_t r) {
  return captured([&](FILE *f) { pr_rule(f, r); });
}

inline std::string show(grammar_t g) {
  return captured([&](FILE *f) { pr_definitions(f, g); });
}

// The grammar of a text read on its own, under the default options.
inline grammar_t read_grammar(const char *text) {
  return parse_string(text, read_options_t{}).grammar;
}

inline definition_t def(const char *name, rule_t r) { return make_definition(name, r); }

// The grammar of the definitions, in the order given.
inline grammar_t grammar_of(std::initializer_list<definition_t> defs) {
  list_builder<definition_t> res;
  for (definition_t d : defs) res.push_back(d);
  return res.list();
}

#endif
