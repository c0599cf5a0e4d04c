// Prose rules: the listing of an RFC's prose texts and their elimination through
// the built-in prose table.
//
// The prose table is a grammar text whose entries are definitions named by a
// prose text, "<text>\n=\nrule\n.\n", each giving the formal rule that replaces
// that prose, or the prose <UNDEFINED> for a text known to have no formal
// equivalent. A key is the prose text exactly as the lexer returns it, spaces,
// line feeds and indentation included; lookups match whole texts, nothing is
// trimmed or folded.
//
// The text is built from its rows at first use and parsed once per run, on its
// own: its entries are named by prose, which takes no flag defaults, and it holds
// no text blocks, so no read of the run bears on it or it on another. Each
// elimination enters fresh copies of the parsed rules into prose_table, so that
// what one elimination's grammar does to them in place (minus elimination
// rewrites set differences) never reaches the next.
#ifndef TOLVAR_RFC_PROSE_H
#define TOLVAR_RFC_PROSE_H

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "grammar/bnf.h"
#include "grammar/list.h"
#include "reader/parse.h"

// Prose handling's process-wide state; one instance, reset by assignment.
struct prose_state_t {
  const char *table_text = nullptr;  // prose_elim_grm(), once built
  bool table_parsed = false;
  grammar_t table = nullptr;  // the parse of table_text, never handed out
  // Prose text to the rule that replaces it, refilled by every elimination.
  std::unordered_map<std::string_view, rule_t> prose_table;
  // The prose rules the listing has met, the last met first.
  list_t<rule_t> prose_list = nullptr;
};
extern prose_state_t prose_state;

// The rows of the built-in prose table: a key, the prose text, and the rule text
// that replaces it.
struct prose_row_t {
  const char *key;
  const char *rule;
};
extern const prose_row_t prose_rows[];
extern const std::size_t num_prose_rows;

// The built-in prose table as grammar text, one entry per row in row order.
const char *prose_elim_grm();

// Replaces, in place, every prose rule of g that the prose table knows; warns
// about the others. A definition whose whole rule is prose that the table gives
// as the definition's own symbol takes instead the core rule of that name (RFC
// 822's "LF = <ASCII LF, linefeed>" becomes LF = %d10), or, when it is no core
// rule, keeps its prose with a warning naming it.
void prose_elim(grammar_t g);
// The same inside one rule, against prose_table as it stands: a known prose rule
// takes the kind node of the table's rule (shared, and not walked) and keeps its
// own annotations.
void prose_elim_rule(rule_t r);
// Writes a stub table entry, "<text>\n=\n\n.\n", for every distinct non-empty
// prose text of the RFC text in f, in ascending byte order of the texts; the
// rules are extracted under read (extract_definitions).
void extract_prose(FILE *f, const read_options_t &read);
// Puts every prose rule inside r at the front of prose_list, left operands first.
void extract_prose_rule(rule_t r);
// For two prose rules, the byte-wise comparison of their texts; otherwise 1.
int prose_cmp(rule_t a, rule_t b);

#endif
