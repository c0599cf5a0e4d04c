// The printed form of rules, definitions and grammars.
//
// This is the default output of the tool and the form rules take inside
// messages. Nothing is escaped: names and texts are written byte for byte.
#ifndef TOLVAR_GRAMMAR_PR_H
#define TOLVAR_GRAMMAR_PR_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "grammar/bnf.h"

// The printed texts of compound rules, kept by rule record for a printer that
// prints the same large rules again and again (the conflict reports of the
// parser generator print right contexts that grow out of each other). A kept
// text is used only while no rule changes in place: only for a stretch of work
// that changes none. The table holds the rules, so none is reclaimed and its
// address reused while its text is kept. Texts shorter than min_kept are
// cheaper to print again; longer than max_kept, or past max_total in all, are
// not kept, so that the table stays small beside what it saves writing.
struct printed_texts_t {
  static constexpr std::size_t min_kept = 64, max_kept = 1 << 16, max_total = 1 << 26;
  std::unordered_map<const arule *, std::string> text;
  std::size_t total = 0;
};

// Writes the printed form of r.
void pr_rule(FILE *f, rule_t r);
// The same, taking the texts of r's parts from kept and keeping theirs there.
void pr_rule(FILE *f, rule_t r, printed_texts_t *kept);
// The printed form of r as a collected string, for messages and comments.
const char *rule2string(rule_t r);
// The line of d as pr_definition writes it, without its line feed.
const char *definition2string(definition_t d);
// Writes "(", the rule, ")".
void pr_rule_paren(FILE *f, rule_t r);
// Writes one definition line, ending with ".\n".
void pr_definition(FILE *f, definition_t d);
// Writes every definition of g in list order.
void pr_definitions(FILE *f, grammar_t g);

#endif
