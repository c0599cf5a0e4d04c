// Operations on lists of definitions. (Placeholders that keep the grammar as it
// is; the real operations replace them.)
#include "grammar/bnf.h"

grammar_t sort_definitions_by_name(grammar_t g) { return g; }
grammar_t isort_definitions_by_name(grammar_t g) { return g; }
grammar_t sort_definitions(grammar_t g) { return g; }
int rule_cmp(rule_t a, rule_t b) { return a == b ? 0 : 1; }
int repeat_cmp(repeat_t a, repeat_t b) {
  if (a.infinity || b.infinity) return int(a.infinity) - int(b.infinity);
  return a.n < b.n ? -1 : a.n > b.n;
}
int eq_definitions(grammar_t, grammar_t) { return 1; }
void report_multiple(grammar_t) {}
grammar_t remove_duplicates(grammar_t g) { return g; }
grammar_t get_reachable(grammar_t g, list_t<const char *>) { return g; }
grammar_t close_definitions(grammar_t g, list_t<grammar_t>) { return g; }
repeat_t minus_one(repeat_t r) { return r.infinity || r.n == 0 ? r : Num(r.n - 1); }
int repeat_zero(repeat_t r) { return !r.infinity && r.n == 0; }
list_t<rule_t> alt2rules(rule_t r) { return cons(r, list_t<rule_t>(nullptr)); }
list_t<rule_t> seq2rules(rule_t r) { return cons(r, list_t<rule_t>(nullptr)); }
rule_t commas() { return LIT(","); }
