// The term grammar: for every definition, a grammar of the abstract-syntax terms
// that a parse of its symbol produces.
//
// A term is a constructor application tag(arg,arg,...), a list in square brackets
// or an optional part written [] or [x]. Literal text that only serves as syntax
// disappears; what varies (references to symbols of non-zero arity, ranges,
// repetitions, options, alternations) becomes an argument. The result is a grammar
// again, printed by the printer of grammar/pr.h.
//
// Arity decides which parts of a sequence are arguments: the number of arguments a
// rule contributes, where a symbol reference counts as at most 1. The arities of
// the definitions of a grammar g live in the analysis cache (globals.arityt,
// analysis/analyze.h), filled for g in an order where a symbol comes after the
// symbols its sequences use, so that a reference usually finds its arity; a
// reference met inside a cycle before its own entry counts as 1, with a warning.
// The functions below that take g read that table: init_arityt(g) must have run.
//
// The rules must be annotated with their character sets (charset/cs.h) and free of
// set differences: the driver runs minus elimination first. A prose rule or a set
// difference where a term is needed ends the run: tolvar_error naming the prose
// text or the printed difference.
#ifndef TOLVAR_OUTPUTS_TERMGRAMMAR_H
#define TOLVAR_OUTPUTS_TERMGRAMMAR_H

#include "grammar/bnf.h"
#include "grammar/graph.h"

// The term grammar of g: a new grammar in the same order, each definition with
// its name and attributes and the term rule of its rule. Fills the arity table
// first.
grammar_t grammar2termgrammar(grammar_t g);

// ---------------------------------------------------------------------------
// Arity (outputs/arity.cc).

// Fills globals.arityt from g when it is absent: the arity of the first
// definition of every symbol of the arity graph, taken in the reverse of its
// topological order. A symbol without a definition is an internal error and gets
// no entry.
void init_arityt(grammar_t g);
// A node for every defined symbol and every symbol referenced in the sequence
// structure of a rule (through Seq and Minus only), with an edge from the
// definition's name to each.
symgraph_t arity_graph(grammar_t g);
// g with the nodes and edges of one rule of the definition of source.
symgraph_t get_depend_arity(symgraph_t g, const char *source, rule_t r);
// The number of arguments r contributes, reading symbol arities from the arity
// table of g (a symbol without an entry counts as 1, with a warning).
int arity_rule(grammar_t g, rule_t r);
// 1 when arity_rule(r) is not 0.
int non_zero_arity(grammar_t g, rule_t r);
// 1 when r is an argument of the sequence it stands in: a symbol, range or
// repetition of non-zero arity, and every option, alternation, counted
// repetition and list.
int is_arg(grammar_t g, rule_t r);
// The elements of r as a sequence (seq2rules) that are arguments, in order.
list_t<rule_t> rule2args(grammar_t g, rule_t r);

// ---------------------------------------------------------------------------
// Terms (outputs/termgrammar.cc).

// The term of r. Throws tolvar_error for a prose rule or a set difference.
rule_t rule2term(grammar_t g, rule_t r);
// The term of a sequence, or nullptr when no tag can be found for it.
rule_t seq2term(grammar_t g, rule_t r);
// The term of an alternation: each alternative with its own tag.
rule_t alt2term(grammar_t g, rule_t r);
// A literal made only of term characters that can serve as constructor tag: r
// itself when it is such a literal, the first one found left to right in a
// sequence, else nullptr.
rule_t seqtag(rule_t r);
// The rules joined by comma literals into one left-nested sequence; the empty
// literal for none.
rule_t with_commas(list_t<rule_t> rules);

#endif
