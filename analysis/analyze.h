// The grammar analyses: the analysis cache, empty strings and recursion, FIRST,
// LAST and FOLLOW, white edges and whitespace levels, and the reports of the checks.
//
// note [analysis cache]
// Analyses keep their results in one process-wide cache, globals. Every slot
// starts absent; its init_ function fills it for the grammar it is given and
// records that grammar, and a filled slot is never recomputed. A slot knows its
// grammar by identity (the grammar_t pointer): the in-place steps (minus and
// prose elimination) keep a grammar the same grammar, and a FIRST table filled
// before minus elimination stays valid after it, since differences that are sets
// count as their sets either way.
//
// Asking the cache about another grammar is an internal error, a tolvar_error
// that ends the run: an init_ function whose slot holds another grammar's
// result, and a lookup (empty_rule, left_rule, right_rule, first, last, the
// slots' of()) for a grammar whose slot is absent or holds another grammar's. So
// work on a new grammar starts with reset_globals().
//
// One place uses a result for another grammar, on purpose: init_followt(g)
// takes FIRST of g followed by its follow grammar with the maybe-empty set of g
// alone (first_table with a given set), and keeps the table in a slot of its own
// filled for g. The pseudo-definitions FOLLOW_N only ever stand last in a right
// context, so whether they can derive the empty string decides no FIRST set; and
// working that out on the follow grammar, whose contexts share their tails but
// are walked as trees by the maybe-empty fixpoint, would take time quadratic in
// the length of a sequence.
//
// FIRST of a grammar other than the cached one is a plain call: first_table(G)
// computes it afresh, with G's own maybe-empty set, and neither reads nor changes
// the cache. To look up FIRST of rules in such a grammar, as the conflict report
// and the parser generator do in the grammar followed by its follow grammar:
//
//   reset_globals();
//   grammar_t G = append(g, follow_grammar(g));
//   init_recursive(G);    // prints its warnings, for G
//   init_firstt(G);       // fills maybe_empty for G too
//   cs_t *s = cs_empty();
//   first(G, s, SEQ({alternative, right_context}));
//   ... empty_rule(G, r), recursive_symbols(G) ...
//
// Symbols are names compared byte-wise (strptrcmp); symbol sets are symset_t and
// iterate ascending. FIRST, LAST and FOLLOW are character sets (charset/cs.h)
// kept in tables keyed by name, one set per name: a caller may change a looked-up
// set in place without touching any other name's.
//
// The follow grammar has one pseudo-definition FOLLOW_X per symbol X (defined or
// only used), whose rule derives what can follow X: the alternation of the right
// contexts of X's occurrences, each ending in FOLLOW_N of the enclosing definition
// N. FIRST of FOLLOW_X in the grammar extended by its follow grammar is FOLLOW(X);
// Symb(FOLLOW_N) is the right context of N's definition in conflict checks and
// lookahead automata. There is no end-of-input marker in it.
//
// A Minus node that is a set counts as its set: by its annotation, or, in the
// FIRST and LAST tables, which the checks may fill before minus elimination, by
// evaluation (cs_evaluator_t). Any other Minus (a difference of non-sets, which
// minus elimination leaves in place) counts, in FIRST and LAST, as its left
// operand, whose strings include its own; it still derives no empty string and
// stands leftmost or rightmost for no symbol.
#ifndef TOLVAR_ANALYSIS_ANALYZE_H
#define TOLVAR_ANALYSIS_ANALYZE_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "charset/cs.h"
#include "grammar/bnf.h"
#include "grammar/graph.h"
#include "grammar/sets.h"

// A table from symbol name to character set.
using cs_table_t = std::unordered_map<std::string_view, cs_t *>;

// The symbols of a grammar that can derive the empty string.
struct empty_set_t {
  symset_t names;                               // ascending
  std::unordered_set<std::string_view> index;  // the same names, for lookups
  bool contains(const char *name) const { return index.count(name) != 0; }
};

// Fails with the internal error of a lookup of what, a slot that is absent
// (absent) or filled for another grammar.
[[noreturn]] void cache_mismatch(const char *what, bool absent);

// A slot of the cache: absent, or a value with the grammar it was computed for.
template <class T>
struct slot_t {
  const char *what;             // the slot's name in internal errors
  grammar_t grammar = nullptr;  // the grammar value belongs to, when present
  std::optional<T> value;

  explicit slot_t(const char *name) : what(name) {}
  // Whether the slot holds the value for g; an internal error when it holds
  // another grammar's.
  bool filled_for(grammar_t g) const {
    if (value && grammar != g) cache_mismatch(what, false);
    return value.has_value();
  }
  // The value for g; an internal error when the slot is absent or holds another
  // grammar's.
  const T &of(grammar_t g) const {
    if (!value) cache_mismatch(what, true);
    if (grammar != g) cache_mismatch(what, false);
    return *value;
  }
  // Stores v as the value for g.
  void fill(grammar_t g, T v) {
    grammar = g;
    value = std::move(v);
  }
};

// The analysis cache; see note [analysis cache].
struct globals_t {
  slot_t<empty_set_t> maybe_empty{"the maybe-empty set"};  // init_maybe_empty
  slot_t<cs_table_t> firstt{"the FIRST table"};            // init_firstt
  slot_t<cs_table_t> lastt{"the LAST table"};              // init_lastt
  // FIRST in the grammar followed by its follow grammar (init_followt), filled
  // for the grammar itself.
  slot_t<cs_table_t> followt{"the FOLLOW table"};
  slot_t<symset_t> recursive{"the recursive symbols"};  // init_recursive
  // Not recursive, but reach a recursive symbol; filled with recursive.
  slot_t<symset_t> depends_on_recursive{"the symbols depending on recursive ones"};
  // FIRST or LAST has a blank or a line end (init_white_edge_symbols).
  slot_t<symset_t> white_edge_symbols{"the white-edge symbols"};
  slot_t<std::unordered_map<std::string_view, int>> arityt{"the arity table"};  // term grammar
};
extern globals_t globals;

// Empties every slot of the cache.
void reset_globals();

// What the analyses warn about once in a run, whatever grammar and cache they
// work on. One instance, reset by assignment with the rest of the process state.
struct analysis_warned_t {
  // The differences of non-sets, for which FIRST and LAST take the left operand,
  // that a warning has named the definition of. Grammars built from others (the
  // follow grammar) share these nodes, and so add no warning of their own.
  std::unordered_set<rule_t> minus_left_operand;
};
extern analysis_warned_t analysis_warned;

// The set that table t holds for name, or nullptr when it has no entry.
cs_t *cs_table_find(const cs_table_t &t, const char *name);

// ---------------------------------------------------------------------------
// Empty strings and recursion.

// Whether r can derive the empty string when the symbols of e can.
bool empty_rule(const empty_set_t &e, rule_t r);
// The same against the cached maybe-empty set of g (init_maybe_empty(g) first).
bool empty_rule(grammar_t g, rule_t r);
// The least set of defined symbols of g one of whose definitions can derive the
// empty string, computed afresh; the cache is not touched.
empty_set_t maybe_empty_set(grammar_t g);
// Fills maybe_empty with maybe_empty_set(g).
void init_maybe_empty(grammar_t g);
// Writes the maybe-empty symbols to standard error.
void report_empty_nonterminals(grammar_t g);
// Adds to s the symbols that can stand leftmost in a string derived from r, in
// g (init_maybe_empty(g) first).
void left_rule(grammar_t g, symset_t &s, rule_t r);
// Adds to s the symbols that can stand rightmost; warns about prose, whose
// rightmost symbols cannot be known.
void right_rule(grammar_t g, symset_t &s, rule_t r);
// The graph of leftmost (leftwards) or rightmost symbols of g in index form (see
// grammar/graph.h): an edge from each definition's name to each symbol that
// left_rule (right_rule) finds in its rule. Node i is nodes[i]: first the defined
// names in grammar order, then the other symbols as they are met; index maps a
// name to its node. Needs init_maybe_empty on g.
struct edge_graph_t {
  std::vector<const char *> nodes;
  std::unordered_map<std::string_view, unsigned> index;
  index_graph_t g;
};
edge_graph_t edge_graph(grammar_t g, bool leftwards);
// The left-recursive symbols of g, as report_left_recursion lists them.
symset_t left_recursive_symbols(grammar_t g);
// Write the left- or right-recursive symbols to standard error.
void report_left_recursion(grammar_t g);
void report_right_recursion(grammar_t g);
// Fills recursive and depends_on_recursive from the dependency graph, and warns
// about both sets when they are not empty.
void init_recursive(grammar_t g);
// init_recursive, then the recursive symbols.
symset_t recursive_symbols(grammar_t g);

// ---------------------------------------------------------------------------
// FIRST, LAST and FOLLOW.

// Adds to s the characters that can begin a string derived from r in g, taking
// the FIRST sets of symbols from the cached FIRST table of g (init_firstt(g)
// first; a symbol without an entry adds nothing). A quoted literal adds both
// cases of its first character; a list whose elements can be empty adds what its
// separator begins with.
void first(grammar_t g, cs_t *s, rule_t r);
// Adds to s the characters that can end a string derived from r in g, through
// the cached LAST table of g (init_lastt(g) first).
void last(grammar_t g, cs_t *s, rule_t r);
// FIRST (LAST) of every defined symbol of g, computed afresh with g's own
// maybe-empty set; the cache is not touched. A symbol defined several times gets
// the characters of all its definitions. Writes the prose warnings of LAST as
// walking every definition once would, and a warning for each definition that
// holds a difference of non-sets not yet warned about.
cs_table_t first_table(grammar_t g);
cs_table_t last_table(grammar_t g);
// FIRST of every defined symbol of g, judging which symbols can derive the empty
// string by the set given (see note [analysis cache] for the one caller that
// gives another grammar's).
cs_table_t first_table(grammar_t g, const empty_set_t &empty);
// Fill firstt (lastt) for g, and maybe_empty on the way.
void init_firstt(grammar_t g);
void init_lastt(grammar_t g);

// "FOLLOW_" and the name.
const char *follow_symbol(const char *name);

// The right contexts collected for each symbol while the follow grammar is built:
// a table of 101 chains keyed by the XOR string hash of the name, whose walking
// order (chains in ascending order, each newest entry first) is the order of the
// follow grammar. see note [follow grammar order]
class follow_table_t {
 public:
  // The rule stored for name, or nullptr.
  rule_t find(const char *name) const;
  // Stores r for name, replacing the rule stored before.
  void set(const char *name, rule_t r);
  // Calls f(name, rule) for every entry in walking order.
  template <class F>
  void walk(F f) const {
    for (std::size_t i : walking_order()) f(entries_[i].name, entries_[i].rule);
  }

 private:
  struct entry_t {
    const char *name;
    rule_t rule;
    unsigned bucket;
  };
  std::vector<entry_t> entries_;  // in insertion order
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::size_t> walking_order() const;
};

// Records in t the right context of every symbol occurrence in r, given that rc
// follows r: a first context is stored, a later one joins it as Alt(old, rc).
void follow_grammar0(follow_table_t &t, rule_t r, rule_t rc);
// A new follow grammar of g: FOLLOW_X = the contexts of X for every symbol X that
// occurs in a rule, and FOLLOW_N = "" for each definition N used nowhere.
grammar_t follow_grammar(grammar_t g);
// Fills followt, for g, with first_table of g followed by its follow grammar,
// with the maybe-empty set of g (filled on the way; see note [analysis cache]).
// FOLLOW(X) is the entry of FOLLOW_X.
void init_followt(grammar_t g);
// Writes FIRST and FOLLOW of every definition to standard error.
void report_first_follow(grammar_t g);

// ---------------------------------------------------------------------------
// White edges and whitespace levels.

// Fills white_edge_symbols: the defined symbols whose FIRST or LAST set holds a
// space, tab, carriage return or line feed.
void init_white_edge_symbols(grammar_t g);
// Writes the symbols whose strings can begin or end with a space, by side.
void report_white_edges(grammar_t g);
// Writes the three whitespace levels and warns where a definition of a lower
// level is built from symbols of a higher one.
void report_whitespace(grammar_t g);

// ---------------------------------------------------------------------------
// Conflict counts.

// How conflicts ended, counted by the conflict report (conflicts/conflicts.h),
// the lookahead automata and the parser generator. Only ever incremented during
// a run.
struct conflict_counts_t {
  unsigned num_conflicts_ll = 0;          // LL(1) conflicts reported
  unsigned num_conflicts_dfa = 0;         // conflicts met inside lookahead automata
  unsigned num_conflicts_resolved = 0;
  unsigned num_conflicts_unresolved = 0;
  unsigned num_conflicts_unbounded = 0;   // might need unbounded lookahead
  unsigned num_conflicts_change_order = 0;
};
extern conflict_counts_t conflict_counts;

#endif
