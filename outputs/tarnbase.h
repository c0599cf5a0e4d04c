// The ground of the TARN description: what its passes (whitespace insertion,
// normalization) and its two writers (types, regular expressions) share. It holds
// the process-wide state of one description, the names it invents and the
// identifiers it gives the names of the grammar, the symbols ws and commas with
// the spelled-out repetition that separates by them, and the texts that both
// writers write for character classes and quantifiers. Nothing here calls a pass
// or a writer; they build on it (outputs/normalize.h, outputs/whitespace.h,
// outputs/regex.h, outputs/tarn.h).
//
// Fresh names are "_bnf_%d" from one counter that normalization and emission
// share and nothing resets during a run, so no two invented names are equal.
//
// Rules built after the character-set annotation (by whitespace insertion and
// normalization) carry no annotation, and count as not a set here (tarn_is_cs).
// A rule that is a set is left as it is by whitespace insertion and list
// spelling (it holds no sequence to space out, and its lists have one element),
// so it keeps its set and is still written as a character class that other
// classes can refer to.
#ifndef TOLVAR_OUTPUTS_TARNBASE_H
#define TOLVAR_OUTPUTS_TARNBASE_H

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "grammar/bnf.h"

// The process-wide state of the description; one instance, reset by assignment.
struct tarn_state_t {
  unsigned count = 0;                         // the next fresh name's number
  list_t<definition_t> nml_definitions = nullptr;  // normalization's output, reversed
  std::unordered_set<std::string_view> defined;    // names of definitions written
  std::unordered_set<std::string_view> tags;       // union labels used in the file
  std::unordered_set<std::string_view> fields;     // field names of this structure
  bool first_range = false;  // the next class disjunct is the first
  // Identifiers of names whose plain identifier another name of the grammar has
  // (a-b beside a_b); see make_c_identifier.
  std::unordered_map<std::string_view, const char *> identifiers;
  // The rules of the definitions written as regular expressions, by name.
  std::unordered_map<std::string_view, rule_t> re_rules;
  rule_t ws = nullptr;       // Symb ws, built once
  rule_t commas = nullptr;   // Symb commas, built once
};
extern tarn_state_t tarn_state;

// 1 when r is annotated with a set; 0 for a rule without annotation.
int tarn_is_cs(rule_t r);

// ---------------------------------------------------------------------------
// Names.

// "_bnf_%d" with the next number.
const char *fresh_name();
// Non-empty, first byte "_" or an ASCII letter, every other byte "_", an ASCII
// letter or digit.
int is_c_identifier(const char *name);
// The name itself when it is an identifier; "ZEROLEN" for the empty name; else
// the name with every byte other than "_", letters and digits replaced by "_",
// prefixed with "__cident_" unless it starts with a letter. Where two names of the
// grammar being written would share an identifier, the one that is no identifier
// itself (or the later of two such in byte order) gets that identifier with "_2",
// "_3", ... added instead, so that every name has a type of its own.
const char *make_c_identifier(const char *name);
// Empties tarn_state.identifiers, then fills it for the names of g (defined and
// referenced) whose plain identifiers clash, with a warning for each name that
// gets a number; make_c_identifier reads it.
void separate_identifiers(grammar_t g);
// Records name as written (warning when it was already) and returns its TARN name.
const char *new_definition(const char *name);

// ---------------------------------------------------------------------------
// Separators. The grammar has to define ws and commas itself when it uses
// whitespace definitions or lists in regular expressions; nothing here adds them.

// The rules Symb(ws) and Symb(commas), built once.
rule_t ws_symb();
rule_t commas_symb();
// The repetition of x from min to max times (max not Num(0)) as an option and
// a repetition of sep x: Seq(x, Star(min - 1, max - 1, Seq(sep, x))) and the like.
rule_t spell_out(rule_t x, rule_t sep, number_t min, repeat_t max);

// ---------------------------------------------------------------------------
// Character classes and quantifiers, as both writers write them. N is the TARN
// name of the definition.

// The predicate, type and class of the character class of r.
void cvt_cs(FILE *f, const char *N, rule_t r);
// The disjuncts of the predicate of r, the first one without "||".
void cvt_cs0(FILE *f, rule_t r);
// The predicate, type and class of the character range r.
void cvt_range(FILE *f, const char *N, rule_t r);
// The body of a bracketed class for r.
void re_cs(FILE *f, rule_t r);
// The quantifier of a regular expression: "*", "+", "{%d,}", "{%d}", "?", "{%d,%d}".
const char *re_bounds(number_t min, repeat_t max);

#endif
