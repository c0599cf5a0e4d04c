// The grammar model: rules, definitions and grammars, and their constructors.
//
// A rule is an annotated record (arule) pointing to a kind node (kind_t) that holds
// the kind and its operands. Rules are shared values: once built, a rule is only
// changed by the character-set annotation and by the two in-place eliminations
// (prose and minus elimination), which repoint k and charset. Every other
// transformation builds new records, the _r constructors keeping the annotations
// of the rule they rebuild.
//
// Invariants:
// - Seq and Alt have exactly two operands; longer chains nest to the left.
// - An absent string (nullptr) differs from the empty string "" everywhere.
// - charset is nullptr until annotation; then either the shared not-a-set marker
//   or a box holding the rule's set (see charset/cs.h).
// - A grammar is a list of definitions in file order; a name may be defined
//   several times and the list keeps every definition.
#ifndef TOLVAR_GRAMMAR_BNF_H
#define TOLVAR_GRAMMAR_BNF_H

#include <gc/gc_cpp.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "grammar/list.h"
#include "grammar/table.h"
#include "grammar/util.h"

struct cs_t;  // charset/cs.h

// The eleven kinds, numbered as they are here (0..10).
enum class rule_kind : unsigned char {
  Symb, Lit, CharRange, Prose, Opt, Seq, Alt, Rcount, Star, Hash, Minus
};
constexpr int num_rule_kinds = 11;

// Numbers of the model: character codes and repetition bounds, as written (a
// grammar may hold a 63-bit frame length). The byte alphabet is only the codes
// 0..255; the parts that work on bytes leave the others out.
using number_t = std::uint64_t;

// The upper bound of a repetition: Num(n), or Infinity.
struct repeat_t {
  bool infinity;
  number_t n;  // the bound when !infinity
};
inline repeat_t Num(number_t n) { return repeat_t{false, n}; }
inline repeat_t Infinity() { return repeat_t{true, 0}; }

struct arule;
using rule_t = arule *;

// A kind node. Fields follow operand shape; the ones a kind does not use stay
// zero. Shared and never changed after construction.
struct kind_t : gc {
  rule_kind kind = rule_kind::Symb;
  const char *name = nullptr;   // Symb: the referenced symbol
  const char *args = nullptr;   // Symb: argument text, or absent
  const char *text = nullptr;   // Lit, Prose
  number_t lo = 0, hi = 0;      // CharRange, both inclusive
  const char *count = nullptr;  // Rcount: the count expression
  number_t min = 0;             // Star, Hash
  repeat_t max{false, 0};       // Star, Hash
  rule_t body = nullptr;        // Opt, Rcount, Star, Hash
  rule_t left = nullptr;        // Seq, Alt, Minus
  rule_t right = nullptr;       // Seq, Alt, Minus
};

// An annotated rule.
struct arule : gc {
  const char *action = nullptr;     // code run after the rule matched: "{%s}"
  const char *predicate = nullptr;  // guard of an alternative; never printed
  const char *binding = nullptr;    // variable receiving the value: "$%s"
  cs_t *charset = nullptr;          // set by character-set annotation
  const kind_t *k = nullptr;
  rule_kind kind() const { return k->kind; }
};

// The attributes of a definition.
struct attrs_t {
  int ws = 0;                         // takes part in whitespace elimination
  int re = 0;                         // handled as a regular expression
  const char *params = nullptr;       // parameter text, or absent
  const char *result_type = nullptr;  // result type text, or absent
};

struct definition : gc {
  const char *name;
  rule_t rule;
  attrs_t attrs;
  definition(const char *n, rule_t r, attrs_t a) : name(n), rule(r), attrs(a) {}
};
using definition_t = definition *;

using grammar_t = list_t<definition_t>;

// Where a piece of the user's code stands in a grammar file: an action, a
// predicate or a text block, known by its text (the very string that the rule
// or the list of text blocks holds, compared as a pointer), with its file
// (nullptr for standard input) and the line of its first byte. The reader notes
// them for the files it reads (reader/parse.h); the C++ parser points compiler
// messages about that code at those lines. Kept beside the rules, not in them:
// every transformation passes these texts on as they are, so the lines stay
// found, and no other output can change.
struct code_line_t {
  const char *text;
  const char *file;
  unsigned long line;
};

// A new definition record.
inline definition_t make_definition(const char *name, rule_t rule, attrs_t attrs = {}) {
  return new definition(name, rule, attrs);
}

inline int do_ws(definition_t d) { return d->attrs.ws; }
inline int do_re(definition_t d) { return d->attrs.re; }

// ---------------------------------------------------------------------------
// Constructors. Each builds the kind node and wraps it with arule_inj.

// A rule with kind node k and every annotation absent.
rule_t arule_inj(const kind_t *k);
// A new record with the same kind node and annotations as r, for replacing one
// annotation of a copy.
rule_t copy_rule(rule_t r);
// A copy of r that shares nothing changeable with it: every rule record and kind
// node below it is new, so an in-place step on the copy leaves r alone; strings
// are shared.
rule_t copy_tree(rule_t r);

rule_t SYMB(const char *name);
rule_t LIT(const char *text);
rule_t CHARRANGE(number_t lo, number_t hi);
rule_t PROSE(const char *text);
rule_t OPT(rule_t body);
// Empty: the empty literal; one rule: that rule itself; more: the left-nested chain.
rule_t SEQ(const rule_t *rules, std::size_t n);
rule_t SEQ(std::initializer_list<rule_t> rules);
rule_t SEQ(const std::vector<rule_t> &rules);
rule_t ALT(const rule_t *rules, std::size_t n);
rule_t ALT(std::initializer_list<rule_t> rules);
rule_t ALT(const std::vector<rule_t> &rules);
rule_t RCOUNT(const char *count, rule_t body);
// Strips any number of unannotated Opt around body; then the minimum is 0, as
// m*n[x] matches what *n x matches. Otherwise the bounds stay as given.
rule_t STAR(number_t min, repeat_t max, rule_t body);
rule_t HASH(number_t min, repeat_t max, rule_t body);
rule_t MINUS(rule_t left, rule_t right);

// Rebuilders: a new rule of the kind, with action, predicate, binding and charset
// copied from old.
rule_t SYMB_r(rule_t old, const char *name, const char *args);
rule_t LIT_r(rule_t old, const char *text);
rule_t CHARRANGE_r(rule_t old, number_t lo, number_t hi);
rule_t PROSE_r(rule_t old, const char *text);
rule_t OPT_r(rule_t old, rule_t body);
rule_t SEQ_r(rule_t old, rule_t left, rule_t right);
rule_t ALT_r(rule_t old, rule_t left, rule_t right);
rule_t RCOUNT_r(rule_t old, const char *count, rule_t body);
rule_t STAR_r(rule_t old, number_t min, repeat_t max, rule_t body);
rule_t HASH_r(rule_t old, number_t min, repeat_t max, rule_t body);
rule_t MINUS_r(rule_t old, rule_t left, rule_t right);

// A Symb with argument text (absent args gives the same as SYMB).
rule_t SYMB_args(const char *name, const char *args);

// 1 when the printer puts child, directly inside parent, in parentheses.
int lower_prec(rule_t child, rule_t parent);

// ---------------------------------------------------------------------------
// What walkers over rules share. A walker that only descends takes the operands
// from children(); one that treats kinds apart keeps its own switch.

// The operands of r, left to right: the body of Opt, Rcount, Star and Hash; the
// left and the right side of Seq, Alt and Minus; none for Symb, Lit, CharRange
// and Prose. Iterable: for (rule_t c : children(r)) ...
struct rule_children_t {
  rule_t child[2];
  unsigned n;
  const rule_t *begin() const { return child; }
  const rule_t *end() const { return child + n; }
};
rule_children_t children(rule_t r);

// The stack of rules still to visit, for a walker that keeps its own instead of
// recursing: the first entries stand in the stack frame, so that the walk of a
// small rule allocates nothing.
class rule_stack_t {
 public:
  bool empty() const { return n_ == 0; }
  void push(rule_t r) {
    if (n_ < local_size)
      local_[n_] = r;
    else
      more_.push_back(r);
    ++n_;
  }
  rule_t pop() {
    --n_;
    if (n_ < local_size) return local_[n_];
    rule_t r = more_.back();
    more_.pop_back();
    return r;
  }

 private:
  static constexpr std::size_t local_size = 64;
  rule_t local_[local_size];
  std::vector<rule_t> more_;
  std::size_t n_ = 0;
};

// A table from rule node (by identity) to V with open addressing (see
// grammar/table.h), for walkers that record something per node: one lookup per
// node, without an allocation each. operator[] adds an entry holding V{} when r
// has none, and may move the entries; at(r) fails when r has none, and moves
// nothing.
template <class V>
class rule_table_t {
 public:
  V &operator[](rule_t r) {
    return table_.find_or_add(hash(r), [=](const slot_t &s) { return s.key == r; },
                              [=] { return slot_t{r, V{}}; })
        .value;
  }
  V &at(rule_t r) {
    slot_t *s = table_.find(hash(r), [=](const slot_t &e) { return e.key == r; });
    if (!s) fail("rule missing from the table");
    return s->value;
  }

 private:
  struct slot_t {
    rule_t key = nullptr;
    V value{};
    bool empty() const { return !key; }
    std::size_t hash() const { return rule_table_t::hash(key); }
  };
  open_table_t<slot_t, 64> table_;

  static std::size_t hash(rule_t r) {
    return (reinterpret_cast<std::uintptr_t>(r) >> 4) * 0x9e3779b97f4a7c15ull >> 20;
  }
};

// Whether a repetition (Star or Hash, kind node k) can match the empty string:
// when it requires no element, or exactly one that can, which body_empty() says;
// it is called only then. A list of two or more elements never can, since a
// separator stands between them.
template <class F>
bool repetition_empty(const kind_t *k, F body_empty) {
  if (k->min == 0) return true;
  if (k->kind == rule_kind::Hash && k->min > 1) return false;
  return body_empty();
}
inline bool repetition_empty(const kind_t *k, bool body_empty) {
  return repetition_empty(k, [=] { return body_empty; });
}

// ---------------------------------------------------------------------------
// Operations on lists of definitions (grammar/listops.cc). None changes its input
// list; the definitions themselves are shared. Every sort is the one merge sort
// of note [definition sort], whose order of equal names is part of the output.

// Sorted by name, bytes compared as signed values (strptrcmp).
grammar_t sort_definitions_by_name(grammar_t g);
// Sorted by name, ignoring the case of ASCII letters.
grammar_t isort_definitions_by_name(grammar_t g);
// Each definition after those it refers to, the members of a cycle adjacent;
// only the first definition of a name survives. Warns "the following symbols are
// undefined:" and then lists them on one line of standard error (the list is
// written whatever print_errors is).
grammar_t sort_definitions(grammar_t g);
// A total order on rules that ignores annotations: negative, 0 or positive.
// Different kinds rank Symb, Lit, Prose, CharRange, Opt, Minus, Seq, Alt, Hash,
// Rcount, Star; a Symb's argument text is not compared.
int rule_cmp(rule_t a, rule_t b);
// Infinity equals Infinity and exceeds every Num; Num bounds compare by number.
int repeat_cmp(repeat_t a, repeat_t b);
// 1 when a and b define the same names, each once, by equal rules (rule_cmp);
// otherwise 0. Writes a line on standard error for every difference found.
int eq_definitions(grammar_t a, grammar_t b);
// Warns once for each name with more than one definition, in name order.
void report_multiple(grammar_t g);
// Sorted by name; of the definitions of one name with equal rules only the first
// stays, and each further one with a different rule stays with a warning. See
// note [duplicate removal].
grammar_t remove_duplicates(grammar_t g);
// The definitions of the roots and of every name reachable from them, in reverse
// order; g itself when roots is empty.
grammar_t get_reachable(grammar_t g, list_t<const char *> roots);
// g with, at its front, the first definition found in sources (searched in list
// order) of each undefined symbol, and of the symbols those definitions need in
// turn; the last one added comes first. Progress messages at level 1.
grammar_t close_definitions(grammar_t g, list_t<grammar_t> sources);
// Num(n - 1) for n > 0; Num(0) and Infinity unchanged.
repeat_t minus_one(repeat_t r);
// 1 exactly for Num(0).
int repeat_zero(repeat_t r);
// The operands of nested Alt (Seq) nodes, left to right; [r] for any other rule.
// Annotations of the flattened nodes themselves are lost.
list_t<rule_t> alt2rules(rule_t r);
list_t<rule_t> seq2rules(rule_t r);
// The separator of Hash lists: one or more commas, each with any number of spaces
// and tabs around it, 1*(*(%d32|%d9) %d44 *(%d32|%d9)). Built at the first call
// of a run, then the same rule.
rule_t commas();

// Rules the list operations build once and then share.
struct model_cache_t {
  rule_t commas = nullptr;
};
extern model_cache_t model_cache;

#endif
