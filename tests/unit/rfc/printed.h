// The printed form of rules and grammars as strings, for comparing in tests.
#ifndef TOLVAR_TESTS_UNIT_RFC_PRINTED_H
#define TOLVAR_TESTS_UNIT_RFC_PRINTED_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "grammar/pr.h"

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

#endif
