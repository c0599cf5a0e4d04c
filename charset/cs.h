// Character sets, the annotation of rules that denote them, and minus elimination.
//
// A cs_t is a set of the byte values 0..255 held as 32 bytes: value v is a member
// when bit v % 8 of byte v / 8 is set (bit 0 the least significant). Sets are
// mutable. The constructors return fresh sets in pointer-free collected memory;
// the two-operand operations change their first operand in place, so whoever
// wants to keep a set while another copy changes takes cs_dup first. Every
// operation that takes a byte uses only its low 8 bits.
//
// The charset field of a rule (grammar/bnf.h) has three states:
// - nullptr: the rule has not been annotated;
// - not_cs: annotated as not a set. not_cs is one shared marker object, compared
//   by address; it is never a rule's set and is never written;
// - any other pointer: annotated with a set, and the pointer is the box: the
//   cs_t it points to is the rule's set.
// Boxes are shared: a symbol reference, and a repetition of exactly one, point to
// the same cs_t as the rule they stand for. Annotation always stores fresh boxes
// or shares existing ones; it never writes into a box that is already stored.
//
// Minus elimination replaces, in place, every set difference over character sets
// and the rule of every definition that denotes a set by an explicit alternation
// of byte ranges (cs2rule). A difference whose operands are not both sets cannot
// be written that way: it gets a warning and stays a Minus node, which the
// analyses treat as matching nothing.
#ifndef TOLVAR_CHARSET_CS_H
#define TOLVAR_CHARSET_CS_H

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "grammar/bnf.h"

struct cs_t {
  unsigned char bits[32];
};
static_assert(sizeof(cs_t) == 32, "a character set is 32 bytes");

// The shared marker of rules annotated as not a set.
extern cs_t *const not_cs;

// ---------------------------------------------------------------------------
// Sets.

// A new empty set.
cs_t *cs_empty();
// A new set {c}.
cs_t *cs_singleton(unsigned c);
// A new set {lo, ..., hi - 1}: hi is exclusive. Bounds above 256 count as 256;
// lo >= hi gives the empty set.
cs_t *cs_range(unsigned lo, unsigned hi);
// A new copy of s.
cs_t *cs_dup(const cs_t *s);
// Adds c to s.
void cs_insert(cs_t *s, unsigned c);
// 1 when c is in s, else 0.
int cs_member(const cs_t *s, unsigned c);
// s becomes s | t.
void cs_union(cs_t *s, const cs_t *t);
// s becomes s & t.
void cs_intersect(cs_t *s, const cs_t *t);
// s becomes s without the members of t.
void cs_difference(cs_t *s, const cs_t *t);
// 1 when s has no member.
int is_cs_empty(const cs_t *s);
// 1 when s and t have the same members.
int cs_equal(const cs_t *s, const cs_t *t);

// The smallest and the largest member; (255, 0) for the empty set.
struct cs_bounds_t {
  unsigned min, max;
};
cs_bounds_t cs_bounds(const cs_t *s);

// A new set of the bytes of the string, as written (no case folding).
cs_t *string2cs(const char *s);

// A maximal run of members, lo inclusive and hi exclusive (a run ending at 255
// has hi 256).
struct cs_run_t {
  unsigned lo, hi;
};
// The maximal runs of s in ascending order.
std::vector<cs_run_t> cs2ranges(const cs_t *s);

// The text of one byte in set texts: the byte itself when printable and not
// space, comma or hyphen, else "0x%x" ("0x20", "0xa", "0x0").
const char *cs_char_escape(unsigned c);
// The text of a set: "<EMPTY>", or its runs separated by ",", a run of one byte
// as its text, of two as both texts joined by ",", of three or more as the first
// and last joined by "-" ("0-9,a-f").
const char *cs2string(const cs_t *s);
// Writes cs2string(s) to f.
void cs_print(FILE *f, const cs_t *s);

// ---------------------------------------------------------------------------
// Rules.

// CHARRANGE(lo, hi), annotated with the set {lo, ..., hi} (both inclusive).
rule_t cs_CHARRANGE(unsigned lo, unsigned hi);
// A rule of CharRange and Alt nodes matching exactly the members of s: one range
// per maximal run, the alternation nested to the right (Alt(R1, Alt(R2, ... Rk))),
// every node annotated with a fresh set of what it matches. The empty set is an
// internal error; the result is then a range that matches nothing, CharRange(1, 0),
// annotated with the empty set.
rule_t cs2rule(const cs_t *s);

// Annotates, in place, the rule of every definition of g, taking the definitions
// in the order of sort_definitions (which warns about undefined symbols), then
// any later definition of an already-seen name in list order. Warns about
// recursive references and about set differences over non-sets.
void cs_annot(grammar_t g);
// Annotates r and its parts, resolving symbols among the first definitions of g;
// returns r's set, or nullptr when r is not a set.
cs_t *cs_annot_rule(grammar_t g, rule_t r);
// The sets of rules as cs_annot judges them, but without changing any rule or
// writing any warning: for analyses that meet set differences before minus
// elimination. Symbols resolve among the first definitions of the grammar given.
class cs_evaluator_t {
 public:
  explicit cs_evaluator_t(grammar_t g);
  // r's set, or nullptr when r is not a set. The set may be shared: never change it.
  const cs_t *rule_set(rule_t r);

 private:
  friend struct cs_walk;
  std::unordered_map<std::string_view, rule_t> defs_;
  std::unordered_map<std::string_view, cs_t *> memo_;
  std::unordered_set<std::string_view> busy_;
};

// 1 when r is annotated with a set, 0 when annotated as not a set; an internal
// error and 0 for a rule never annotated.
int is_cs(rule_t r);
// r's own set (not a copy) when it has one; a new empty set when r is annotated
// as not a set; an internal error and a new empty set for a rule never annotated.
cs_t *rule2cs(rule_t r);

// Annotates g, then replaces in place the rule of every definition that is a set
// by cs2rule of that set, and every Minus node that is a set inside the other
// rules likewise. A replaced rule keeps its action, predicate and binding.
void minus_elim(grammar_t g);
// Replaces every Minus node inside r (already annotated) that is a set by cs2rule
// of that set; descends into every kind, and into a Minus that is not a set.
void minus_elim_rule(rule_t r);

// ---------------------------------------------------------------------------
// Code points (charset/utf8.cc).
//
// The alphabet is the bytes 0..255: a CharRange's codes above 255 match nothing.
// With "-utf8" the grammar's CharRanges above 127 stand for Unicode code points
// instead, and a phase right after reading writes each as the alternation of the
// UTF-8 byte sequences that encode exactly its code points, so that every later
// phase sees only bytes. Literals are bytes as written and are left alone.

// One sequence of byte ranges: a string of n bytes whose byte i lies in
// lo[i]..hi[i] (both inclusive).
struct utf8_seq_t {
  int n;
  unsigned char lo[4], hi[4];
};
// The fewest sequences of byte ranges whose strings are exactly the UTF-8
// encodings of the code points lo..hi, in ascending order; the surrogates
// D800..DFFF and codes above 10FFFF have no encoding and are left out. See note
// [utf8 sequences].
std::vector<utf8_seq_t> utf8_sequences(number_t lo, number_t hi);
// A range of code points, both ends inclusive.
struct code_range_t {
  number_t lo, hi;
};
// The rule that matches exactly the UTF-8 encodings of the code points of the
// ranges (in any order; they may overlap or touch): their fewest sequences as
// alternatives, nested left, of Seq nodes of CharRange nodes, where the
// alternatives that begin with the same byte range share it, so that every byte
// decides (note [utf8 trie]); nullptr when there is no code point to encode.
rule_t utf8_rule(const std::vector<code_range_t> &ranges);
// The same for the code points lo..hi.
rule_t utf8_rule(number_t lo, number_t hi);
// g with every CharRange whose upper bound is above 127 (and not below its lower
// bound) replaced by its utf8_rule, keeping the range's action, predicate and
// binding. Alternatives that are such ranges side by side in an alternation
// (without annotations) are one set of code points and become one utf8_rule,
// whose bytes decide where the alternatives' encodings begin alike. A range with
// no encodable code point gets a warning naming the definition and matches
// nothing (CharRange(1, 0) when nothing else is left). Rules and definitions
// without such ranges are shared with g, which stays as it was.
grammar_t utf8_grammar(grammar_t g);
// Warns once for every definition of g whose rule holds a character code above
// 255, which matches nothing.
void warn_wide_codes(grammar_t g);

#endif
