// Prose elimination through the prose table, and the prose listing of an RFC.
#include "rfc/prose.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "grammar/util.h"
#include "reader/parse.h"
#include "rfc/corerules.h"
#include "rfc/extract.h"

prose_state_t prose_state;

// The parsed prose table; the text is parsed at the first call of the run.
static grammar_t table_definitions() {
  if (!prose_state.table_parsed) {
    prose_state.table = parse_string(prose_elim_grm(), read_options_t{}).grammar;
    prose_state.table_parsed = true;
  }
  return prose_state.table;
}

// The rule of the core rule named name, parsed afresh, or nullptr when name is
// no core rule.
static rule_t core_rule(const char *name) {
  for (definition_t d : each(parse_string(corerules_grm, read_options_t{}).grammar))
    if (strcmp(d->name, name) == 0) return d->rule;
  return nullptr;
}

// Where the table gives for the prose that is all of d's rule the symbol d
// itself (RFC 822's "LF = <ASCII LF, linefeed>" becomes LF), the prose means the
// core rule of that name: d takes the core rule's rule, or, when d is no core
// rule, keeps its prose, with a warning; a definition of a symbol as itself
// would only ever call itself. Returns whether d was such a definition.
static bool eliminate_self_prose(definition_t d) {
  rule_t r = d->rule;
  if (r->kind() != rule_kind::Prose) return false;
  auto it = prose_state.prose_table.find(r->k->text);
  if (it == prose_state.prose_table.end()) return false;
  const kind_t *k = it->second->k;
  if (k->kind != rule_kind::Symb || strcmp(k->name, d->name) != 0) return false;
  if (rule_t core = core_rule(d->name))
    r->k = core->k;
  else
    warn("could not eliminate prose in %s: the prose table gives %s itself for <%s>\n", d->name,
         d->name, r->k->text);
  return true;
}

void prose_elim(grammar_t g) {
  prose_state.prose_table = {};
  for (definition_t d : each(table_definitions()))
    prose_state.prose_table.insert_or_assign(d->name, copy_tree(d->rule));
  for (definition_t d : each(g))
    if (!eliminate_self_prose(d)) prose_elim_rule(d->rule);
}

// Calls visit on every prose rule inside r, left operands before right ones.
template <class Visit>
static void walk_prose(rule_t r, Visit visit) {
  if (r->kind() == rule_kind::Prose) visit(r);
  for (rule_t c : children(r)) walk_prose(c, visit);
}

void prose_elim_rule(rule_t r) {
  walk_prose(r, [](rule_t p) {
    auto it = prose_state.prose_table.find(p->k->text);
    if (it == prose_state.prose_table.end())
      warn("could not eliminate prose: <%s>\n", p->k->text);
    else
      p->k = it->second->k;
  });
}

void extract_prose_rule(rule_t r) {
  walk_prose(r, [](rule_t p) { prose_state.prose_list = cons(p, prose_state.prose_list); });
}

int prose_cmp(rule_t a, rule_t b) {
  if (a->kind() != rule_kind::Prose || b->kind() != rule_kind::Prose) return 1;
  return strcmp(a->k->text, b->k->text);
}

void extract_prose(FILE *f, const read_options_t &read) {
  for (definition_t d : each(extract_definitions(f, read))) extract_prose_rule(d->rule);
  std::vector<rule_t> sorted;
  for (rule_t r : each(prose_state.prose_list)) sorted.push_back(r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](rule_t a, rule_t b) { return prose_cmp(a, b) < 0; });
  // One stub per text; starting from the empty text also leaves out <>. The
  // stub's first line is the text in angle brackets alone, without the binding
  // or action the rule may carry: with them the entry would not read as grammar.
  const char *last = "";
  for (rule_t r : sorted) {
    if (strcmp(r->k->text, last) == 0) continue;
    fprintf(stdout, "<%s>\n=\n\n.\n", r->k->text);
    last = r->k->text;
  }
}
