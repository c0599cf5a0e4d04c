// A structural text of a rule for tests: every node by kind, with its operands,
// so that nesting shows (the printed form hides how alternations nest).
#ifndef TOLVAR_TESTS_UNIT_CHARSET_RULE_SHAPE_H
#define TOLVAR_TESTS_UNIT_CHARSET_RULE_SHAPE_H

#include <string>

#include "grammar/bnf.h"

// Recurses through the operands and writes each node in prefix form, so a three-part sequence
// shows as Seq(Seq(a,b),c). Action, binding and annotation are not shown, so tests have to check
// those separately.
inline std::string rule_shape(rule_t r) {
  const kind_t *k = r->k;
  // An unbounded repetition is written "inf" and its n is ignored.
  auto bound = [](repeat_t m) { return m.infinity ? std::string("inf") : std::to_string(m.n); };
  switch (k->kind) {
    case rule_kind::Symb: return std::string("Symb(") + k->name + ")";
    // The text is copied without escaping, so a quote inside it looks like the closing one.
    case rule_kind::Lit: return std::string("Lit(\"") + k->text + "\")";
    case rule_kind::CharRange:
      return "CharRange(" + std::to_string(k->lo) + "," + std::to_string(k->hi) + ")";
    case rule_kind::Prose: return std::string("Prose(") + k->text + ")";
    case rule_kind::Opt: return "Opt(" + rule_shape(k->body) + ")";
    case rule_kind::Seq: return "Seq(" + rule_shape(k->left) + "," + rule_shape(k->right) + ")";
    case rule_kind::Alt: return "Alt(" + rule_shape(k->left) + "," + rule_shape(k->right) + ")";
    // The count is text, not a number: RCOUNT("n", ...) gives Rcount(n,...).
    case rule_kind::Rcount: return std::string("Rcount(") + k->count + "," + rule_shape(k->body) + ")";
    case rule_kind::Star:
      return "Star(" + std::to_string(k->min) + "," + bound(k->max) + "," + rule_shape(k->body) + ")";
    case rule_kind::Hash:
      return "Hash(" + std::to_string(k->min) + "," + bound(k->max) + "," + rule_shape(k->body) + ")";
    case rule_kind::Minus:
      return "Minus(" + rule_shape(k->left) + "," + rule_shape(k->right) + ")";
  }
  // Reached only if the kind matches none of the cases.
  return "?";
}

#endif
