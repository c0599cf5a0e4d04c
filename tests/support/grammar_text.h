// Small grammars built in place and their printed form as strings, for tests.
#ifndef TOLVAR_TESTS_SUPPORT_GRAMMAR_TEXT_H
#define TOLVAR_TESTS_SUPPORT_GRAMMAR_TEXT_H

#include <algorithm>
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

// A structural text of a rule as the reader sees it, to tell whether a printed
// form reads back as the same rule: chains of Seq (Alt) without annotations are
// flattened, since the printer writes nested ones flat and the reader nests them
// to the left; the annotations, all but predicates (which are never printed),
// are kept where they stand; a literal holding a double quote among other bytes
// is the sequence of its pieces, as it prints. For a grammar, one line per
// definition with its attributes.
inline std::string read_shape(rule_t r);

// The pieces of a literal holding a double quote among other bytes, or "".
inline std::string read_shape_pieces(rule_t r) {
  if (r->kind() != rule_kind::Lit) return "";
  std::string text = r->k->text, res;
  if (text.find('"') == std::string::npos || text == "\"") return "";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = text[i] == '"' ? i + 1 : std::min(text.find('"', i), text.size());
    res += (res.empty() ? "L:" : " L:") + text.substr(i, end - i);
    i = end;
  }
  return res;
}

inline std::string read_shape_items(rule_t r, rule_kind kind) {
  if (r->kind() == kind && !r->binding && !r->action)
    return read_shape_items(r->k->left, kind) + " " + read_shape_items(r->k->right, kind);
  if (kind == rule_kind::Seq && !r->binding && !r->action && !read_shape_pieces(r).empty())
    return read_shape_pieces(r);
  return read_shape(r);
}

inline std::string read_shape(rule_t r) {
  const kind_t *k = r->k;
  std::string res;
  switch (k->kind) {
    case rule_kind::Symb:
      res = std::string("S:") + k->name + (k->args ? std::string("@") + k->args : "");
      break;
    case rule_kind::Lit:
      res = read_shape_pieces(r).empty() ? std::string("L:") + k->text
                                         : "Seq(" + read_shape_pieces(r) + ")";
      break;
    case rule_kind::CharRange: res = "R:" + std::to_string(k->lo) + "-" + std::to_string(k->hi); break;
    case rule_kind::Prose: res = std::string("P:") + k->text; break;
    case rule_kind::Opt: res = "Opt(" + read_shape(k->body) + ")"; break;
    case rule_kind::Seq:
    case rule_kind::Alt:
      res = std::string(k->kind == rule_kind::Seq ? "Seq(" : "Alt(") +
            read_shape_items(k->left, k->kind) + " " + read_shape_items(k->right, k->kind) + ")";
      break;
    case rule_kind::Rcount: res = std::string("Rcount(") + k->count + " " + read_shape(k->body) + ")"; break;
    case rule_kind::Star:
    case rule_kind::Hash:
      res = std::string(k->kind == rule_kind::Star ? "Star(" : "Hash(") + std::to_string(k->min) + " " +
            (k->max.infinity ? "inf" : std::to_string(k->max.n)) + " " + read_shape(k->body) + ")";
      break;
    case rule_kind::Minus: res = "Minus(" + read_shape(k->left) + " " + read_shape(k->right) + ")"; break;
  }
  if (r->binding) res += std::string("$") + r->binding;
  if (r->action) res += std::string("{") + r->action + "}";
  return res;
}

inline std::string read_shape(grammar_t g) {
  std::string res;
  for (definition_t d : each(g)) {
    const attrs_t &a = d->attrs;
    res += std::string(d->name) + " ws" + std::to_string(a.ws) + " re" + std::to_string(a.re) +
           " @" + (a.params ? a.params : "-") + " $" + (a.result_type ? a.result_type : "-") +
           " = " + read_shape(d->rule) + "\n";
  }
  return res;
}

#endif
