// Lookahead automata: NFAs built from rules, DFAs that tell alternatives apart,
// minimization, tie-breaking and short-circuiting, and their dumps in DOT.
//
// The NFA store. Process-wide, emptied by nfa_init. States are numbers from 1
// (0 means "none"); each state has at most two outgoing transitions: one
// epsilon-transition (etrans_array) and one labelled transition (atrans_array,
// action_array) that consumes one byte of its label or, when the label is absent,
// nothing. A fragment is named by its entry state; its exit is final_array[entry],
// and a freshly built fragment's exit has no outgoing transition. The builders
// create states in a fixed order, so the numbers of an automaton are part of what
// the dumps and progress lines show.
//
// rule2nfa translates a rule with in-place expansion: every non-recursive symbol
// gets a copy of its automaton at each place it is used; recursive symbols (and,
// with "-no-expand", all symbols) are shared within one call, their exit leading
// back, through a chain of epsilon-states, to every place that uses them. The
// language accepted is a superset of the rule's.
//
// dfa_t. A deterministic automaton over bytes. States are 0 .. num_states - 1:
// state 0 is dead (never final, never has transitions), state 1 is the start.
// trans[s] is s's transition record, or none:
// - a record (lo, runs) sends the bytes from lo up to the first run's end to its
//   target, from there up to the second run's end to the second target, and so
//   on; a target 0 is the dead state. Bytes below lo and at or above the last end
//   go to the dead state. Ends are strictly increasing and at most 256.
// - note [no transitions]: a state without a record reads nothing. This is what
//   short_circuit gives a state that "gets no transitions" (its answer is known),
//   and what a code template should turn into "stop here" without looking at the
//   input. A record with no runs (lo 255) also sends every byte to the dead state,
//   but it stands for a state that was expanded and found no byte to read: only
//   the subset construction makes such records, and a code writer may treat them
//   like any record (read a byte, find no transition, stop).
// Final states are the keys of final_attrs (also listed in finals, ascending);
// their attributes are the numbers, from 1, of the alternatives they accept. In
// an automaton returned by lookahead_dfa every final state has exactly one
// attribute. While compressed (minimization only), intervals holds the bounds of
// the elementary byte intervals and every lo and end is an index into it.
//
// Reading an automaton: states 1 .. num_states - 1; dfa_trans(d, s) is s's record
// or nullptr (the trans vector may be shorter than num_states); dfa_attrs and
// dfa_is_final give the attributes; dfa_onestep, tc and scc of grammar/graph.h
// give its graph.
//
// Process-wide state: the NFA store (nfa_store) and automata_state (the one-time
// warnings, the counts of warnings left out, and the per-grammar caches that make
// repeated translation of one grammar cheap: the universes of its alternatives,
// the templates of the unfolded view, and the sets of states its decisions share,
// kept under a limit that follows what the last decision used; see note [shared
// trees] in automata/unfold.cc). reset_process_state() resets both.
#ifndef TOLVAR_AUTOMATA_FA_H
#define TOLVAR_AUTOMATA_FA_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "charset/cs.h"
#include "grammar/bnf.h"
#include "grammar/graph.h"
#include "grammar/sets.h"
#include "grammar/util.h"

// ---------------------------------------------------------------------------
// Pointer-free tables of the automata live in plain malloc memory: the collector
// neither scans them nor counts them towards its next collection, and allocating
// them takes no lock. They must never hold a pointer to collected memory.

template <class T>
struct plain_allocator {
  using value_type = T;
  plain_allocator() = default;
  template <class U>
  plain_allocator(const plain_allocator<U> &) {}
  T *allocate(std::size_t n) {
    void *p = std::malloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, std::size_t) { std::free(p); }
  friend bool operator==(const plain_allocator &, const plain_allocator &) { return true; }
  friend bool operator!=(const plain_allocator &, const plain_allocator &) { return false; }
};
template <class T>
using plain_vector = std::vector<T, plain_allocator<T>>;

// ---------------------------------------------------------------------------
// Growable arrays.

// An array that reads as its default element beyond its logical size and grows
// when written there: writing index i at or beyond the size makes the size i + 1,
// and when that exceeds the capacity the buffer is replaced by one of capacity
// 2(i + 1) + 1. A negative initial capacity is a failure.
template <class T>
class axarray_t {
 public:
  axarray_t(long capacity, T dflt) : dflt_(dflt) {
    if (capacity < 0) fail("xarrays must have a non-negative size buffer");
    buf_.reserve(static_cast<std::size_t>(capacity));
  }
  T get(std::size_t i) const { return i < buf_.size() ? buf_[i] : dflt_; }
  void set(std::size_t i, T x) {
    if (i >= buf_.size()) {
      if (i + 1 > buf_.capacity()) buf_.reserve(2 * (i + 1) + 1);
      buf_.resize(i + 1, dflt_);
    }
    buf_[i] = x;
  }
  std::size_t size() const { return buf_.size(); }

 private:
  std::vector<T> buf_;
  T dflt_;
};

// ---------------------------------------------------------------------------
// The NFA store.

struct nfa_store_t {
  unsigned nfa_number_of_states = 1;  // the next state number
  axarray_t<unsigned> final_array{1023, 0u};
  axarray_t<unsigned> etrans_array{1023, 0u};
  axarray_t<unsigned> atrans_array{1023, 0u};
  axarray_t<const cs_t *> action_array{1023, nullptr};
};
extern nfa_store_t nfa_store;

// A fresh store: the counter at 1, the four tables empty.
void nfa_init();
// The counter, which is then incremented.
unsigned nfa_fresh_state();
// Set and read the exit of the fragment entered at s.
void final(unsigned s, unsigned f);
unsigned get_final(unsigned s);
// Set and read s's epsilon-successor.
void etrans(unsigned s, unsigned t);
unsigned get_etrans(unsigned s);
// s's labelled transition goes to t on the bytes of label (on nothing when label
// is nullptr); does nothing when s is 0.
void action(unsigned s, const cs_t *label, unsigned t);
unsigned get_atrans(unsigned s);
const cs_t *get_action(unsigned s);

// Fragment builders; each returns the entry of a new fragment, creating its
// states in a fixed order.
// s --label--> f.
unsigned mkact(const cs_t *label);
// s, then one state per byte reached on both cases of the byte; the empty
// literal is s --epsilon--> f.
unsigned mklit(const char *text);
// s --> a, exit(a) --> b, exit(b) --> f.
unsigned mkseq(unsigned a, unsigned b);
// s --> a, s --> b, exit(a) --> f, exit(b) --> f.
unsigned mkalt(unsigned a, unsigned b);
// s --> a, exit(a) --> s, s --> f.
unsigned mkstar(unsigned a);

// Symbol name -> the entry of its shared sub-automaton within one rule2nfa call,
// and the last state of the chain that leads from its exit to its uses.
struct nfa_shared_t {
  unsigned entry;
  unsigned chain_end;
};
using nfa_sharing_t = std::unordered_map<std::string_view, nfa_shared_t>;

// The entry of the automaton of r in g, built into the store: recursive symbols
// of g shared, others expanded when settings.expand_nonrec is set. Its exit
// (get_final) is the accepting state.
unsigned rule2nfa(grammar_t g, rule_t r);
// The same with the recursive set and the sharing table given.
unsigned rule2nfa0(const symset_t &recursive, nfa_sharing_t &sharing, grammar_t g, rule_t r);

// ---------------------------------------------------------------------------
// DFAs.

struct trans_run_t {
  unsigned target;  // 0: the dead state
  unsigned end;     // exclusive
};
struct trans_t {
  unsigned lo = 255;
  std::vector<trans_run_t> runs;
};

struct dfa_t {
  unsigned num_states = 1;
  std::unordered_map<unsigned, uintset_t> final_attrs;
  std::vector<std::optional<trans_t>> trans;  // by state; may be shorter than num_states
  // The keys of final_attrs, ascending. A vector, not a set: the builders add
  // states mostly in ascending order, which appends.
  std::vector<unsigned> finals;
  std::optional<std::vector<unsigned>> intervals;  // only while compressed
  unsigned num_intervals = 256;
};

// A new empty automaton: num_states 1, no finals, no records, not compressed.
dfa_t dfa_create();
// The current num_states, which is then incremented.
unsigned dfa_fresh_state(dfa_t &d);
// Makes s final with attrs, united with the attributes it has.
void dfa_add_final(dfa_t &d, unsigned s, const uintset_t &attrs);
// Replaces the attributes of the final state s.
void dfa_set_final(dfa_t &d, unsigned s, const uintset_t &attrs);
// s's attributes; the empty set when s is not final.
uintset_t dfa_attrs(const dfa_t &d, unsigned s);
bool dfa_is_final(const dfa_t &d, unsigned s);
// s's transition record, or nullptr.
const trans_t *dfa_trans(const dfa_t &d, unsigned s);
void dfa_set_trans(dfa_t &d, unsigned s, trans_t t);
// The state reached from s on byte c (0 when none).
unsigned dfa_step(const dfa_t &d, unsigned s, unsigned c);

// A set of NFA states of the store, kept sorted, with a hash of its members.
struct nstate_t {
  std::vector<unsigned> states;
  std::size_t hash = 0;
  friend bool operator==(const nstate_t &a, const nstate_t &b) { return a.states == b.states; }
};
nstate_t stset2nstate(const uintset_t &s);
bool nstate_member(const nstate_t &n, unsigned s);
// The states reachable from n's without consuming a byte, n's included.
nstate_t epsilon_close(const nstate_t &n);
// The byte transitions of n's states: the runs of bytes with equal target sets,
// from lo (the smallest byte of any label) to the largest byte of any label, as
// (end, targets) pairs; lo 255 and no runs when no state has a non-empty label.
struct nstate_runs_t {
  unsigned lo = 255;
  std::vector<std::pair<unsigned, nstate_t>> runs;
};
nstate_runs_t transitions(const nstate_t &n);
// The 1-based alternative of NFA state s: the number of bounds at or below s.
unsigned what_interval(const std::vector<unsigned> &bounds, unsigned s);
uintset_t st2ivals(const std::vector<unsigned> &bounds, const nstate_t &n);

// The automaton that tells the alternatives apart: entries and accepting are the
// entry and accepting states of the alternatives' fragments, bounds the first
// state number of each. States become final when an alternative is matched, are
// decided (final, never expanded) when one alternative remains, and are given up
// (final with every possible alternative) once the automaton reaches 600 states.
dfa_t nfa_distinguish(const uintset_t &entries, const uintset_t &accepting,
                      const std::vector<unsigned> &bounds);

// The graph of direct transitions: a node for every state from 1 and an edge to
// every non-zero target.
uintgraph_t dfa_onestep(const dfa_t &d);
// Its transitive closure (paths of one or more transitions).
uintgraph_t dfa_reachable(const dfa_t &d);
// The parents of a breadth-first spanning tree from state 1 (0 for state 1 and
// for states no input reaches).
std::vector<unsigned> dfa_spantree(const dfa_t &d);
// Writes a shortest input that leads from state 1 to s, escaped so that no
// control byte is written raw, and a line feed.
void dfa_example(FILE *f, const dfa_t &d, const std::vector<unsigned> &parent, unsigned s);

// ---------------------------------------------------------------------------
// Minimization.

// Replaces bytes by indexes of elementary intervals in place.
void dfa_compress(dfa_t &d);
// Replaces interval indexes by bytes again; nothing when d is not compressed.
void dfa_expand(dfa_t &d);
// The inverse transitions of a compressed d: for every state t and interval i,
// the states that go to t on i.
struct delta_inv_t {
  unsigned num_intervals = 0, num_states = 0;
  // (i * N + t) -> first index in preds: the states of a block are looked up
  // on one interval at a time, so those of one interval lie together.
  plain_vector<unsigned> start;
  plain_vector<unsigned> preds;
  const unsigned *begin(unsigned t, unsigned i) const { return preds.data() + start[cell(t, i)]; }
  const unsigned *end(unsigned t, unsigned i) const { return preds.data() + start[cell(t, i) + 1]; }
  std::size_t cell(unsigned t, unsigned i) const { return std::size_t(i) * num_states + t; }
};
delta_inv_t make_delta_inv(const dfa_t &d);
// The states that reach a state of s on interval i.
uintset_t B_delta_inv(const delta_inv_t &inv, const uintset_t &s, unsigned i);

// The work list of the refinement: pairs encoded as numbers below its size, a
// linked stack in which a pair that was entered once can never be entered again.
class dfa_worklist_t {
 public:
  explicit dfa_worklist_t(std::size_t size);
  // Enters x unless it was ever entered.
  void L_insert_f(std::size_t x);
  // Takes the last entered pair still on the stack; false when it is empty.
  bool L_next_f(std::size_t &x);
  bool entered(std::size_t x) const { return entry_[x] >= 0; }

 private:
  plain_vector<long> entry_;
};

// Partition refinement of a compressed d; a new compressed automaton.
dfa_t dfa_minimize0(const dfa_t &d);
// The minimal automaton of d (expanded); d is left compressed.
dfa_t dfa_minimize(dfa_t &d);

// ---------------------------------------------------------------------------
// Lookahead automata.

// The automaton that decides between the alternatives of a choice in g followed
// by the right context rc: attribute k is the k-th alternative, and every final
// state has exactly one. It is the automaton of in-place expansion however large
// that NFA (see note [expansion budget] in lookahead.cc), reporting on standard
// error and counting in conflict_counts. definition names the definition holding
// the choice, for messages. Nothing, after a warning saying why, when no sound
// automaton can be built: a set difference of non-sets is reachable (the
// automaton would read it as the empty string), or it is too large even with
// shared symbols: a decision that makes more than 2,000,000 sets of states, or a
// repetition of more than 1,000,000 copies of its body (as translation copies
// it: up to its maximum, or its minimum and one more in a loop).
std::optional<dfa_t> lookahead_dfa(grammar_t g, list_t<rule_t> alternatives, rule_t rc,
                                   const char *definition);
// Decides every final state with several attributes, reporting each; the number
// of such states.
unsigned dfa_tiebreak(dfa_t &d);
// a <= every member of s.
bool leq_all(unsigned a, const uintset_t &s);
// By state: the attributes of the final states reachable from it, and its own
// when it is final.
std::vector<uintset_t> reachable_attributes(const dfa_t &d);
// The automaton that stops reading once every final state ahead agrees.
dfa_t short_circuit(const dfa_t &d);
// Whether a final state lies behind a loop; reports its attributes.
bool dfa_unbounded(const dfa_t &d);

// Writes, when warnings of the automaton construction were left out as repeats,
// one line saying how many; for the end of a report or a generator run.
void nfa_report_repeats();

// ---------------------------------------------------------------------------
// Dumps.

// Makes sure the directory "qxdebug" exists; a failure ends the run.
void prepare_debug_directory();
// "qxdebug/%u-%s.dot" with the number of the current conflict and kind.
std::string dotfile(const char *kind);
// The whole NFA store in DOT; accepting states drawn double.
void nfa_dot(FILE *f, const uintset_t &accepting);
// An automaton in DOT.
void dfa_dot(FILE *f, const dfa_t &d);
// The escaped text of a set.
void cs_dot_print(FILE *f, const cs_t *s);
// Write the NFA store or an automaton to dotfile(kind); a file that cannot be
// opened (such as one in a directory that does not exist) is skipped.
void dump_nfa(const char *kind, const uintset_t &accepting);
void dump_dfa(const char *kind, const dfa_t &d);

// ---------------------------------------------------------------------------
// Process-wide state of the automata besides the store.

struct nfa_grammar_cache_t;  // automata/nfa.cc

struct automata_state_t {
  int already_warn_repeat = 0;  // the @repeat warning was written
  // Construction warnings written once per run (once per symbol, per prose text,
  // per set difference), and the number of repeats left out since.
  std::unordered_set<std::string> warned_missing;
  std::unordered_set<std::string> warned_prose;
  std::unordered_set<const void *> warned_minus;
  unsigned long long repeats_left_out = 0;
  // Labels shared by the automata: both cases of a byte, and byte ranges.
  const cs_t *lit_labels[256] = {};
  std::unordered_map<std::uint64_t, const cs_t *> range_labels;
  // What translation knows of the grammar it last worked on.
  std::shared_ptr<nfa_grammar_cache_t> grammar_cache;
  // For tests only: when not 0, the bytes past which the sets that decisions
  // share are thinned out (note [shared trees] in automata/unfold.cc).
  std::size_t store_limit_for_tests = 0;
};
extern automata_state_t automata_state;

#endif
