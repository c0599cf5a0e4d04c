// What the sources of automata/ share among themselves; not an interface of the
// folder (automata/fa.h is).
#ifndef TOLVAR_AUTOMATA_INTERNAL_H
#define TOLVAR_AUTOMATA_INTERNAL_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automata/fa.h"
#include "grammar/table.h"

// ---------------------------------------------------------------------------
// What translation knows of one grammar: the first definition of each name and
// whether the name is recursive, and the list rules that stand for Hash nodes.
// Built once per grammar and recursive set, and kept while they stay the same.

struct nfa_symbol_t {
  const char *name;
  rule_t rule;  // of the first definition
  bool recursive;
};

struct expansion_memo_t;   // automata/expansion.cc
struct unfold_templates_t;  // automata/unfold.cc

struct nfa_grammar_cache_t {
  grammar_t grammar = nullptr;
  const char *const *recursive_elems = nullptr;  // identity of the recursive set
  std::size_t recursive_size = 0;
  std::vector<nfa_symbol_t> symbols;
  std::unordered_map<std::string_view, unsigned> index;  // name -> symbol
  std::unordered_map<const kind_t *, rule_t> hash_rules;
  std::shared_ptr<expansion_memo_t> expansion;
  std::shared_ptr<unfold_templates_t> unfold[2];  // by expand

  // The symbol defined as name, or nullptr.
  const nfa_symbol_t *find(const char *name) const {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &symbols[it->second];
  }
  unsigned id(const nfa_symbol_t *s) const { return static_cast<unsigned>(s - symbols.data()); }
  // The rule that translation uses for a Hash node (a sequence or an option of
  // one element and a repetition of separated elements).
  rule_t hash_rule(rule_t r);
};

// The cache of g with the recursive set rec, built when it is not the current one.
nfa_grammar_cache_t &nfa_grammar(grammar_t g, const symset_t &rec);

// Whether a Symb of sym is expanded in place (not shared).
inline bool nfa_expanded(const nfa_symbol_t *sym, bool expand) {
  return expand && !sym->recursive;
}

// The labels of the automata, shared: the two cases of a byte, and a range.
const cs_t *nfa_lit_label(unsigned char c);
const cs_t *nfa_range_label(number_t lo, number_t hi);

// The translation of r into the store with the given sharing table, expanding
// non-recursive symbols when expand is set; with quiet set, the construction
// warnings are neither written nor counted.
unsigned nfa_translate(nfa_grammar_cache_t &c, nfa_sharing_t &sharing, rule_t r, bool expand,
                       bool quiet);

// The construction warnings, each written once per run; a later one is counted
// as a repeat left out.
// Each returns whether it was written (the first time).
bool nfa_warn_missing(const char *name);
bool nfa_warn_prose(const char *text);
bool nfa_warn_minus(const kind_t *k);
void nfa_warn_repeat_once();
void nfa_count_repeats(unsigned long long n);

// Saturating arithmetic for counts of the expanded automaton.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a + b < a ? UINT64_MAX : a + b;
}
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// ---------------------------------------------------------------------------
// What the expanded automaton of a decision holds, without building it
// (automata/expansion.cc).

struct expansion_t {
  std::uint64_t states = 0;                // states of all alternatives together
  std::vector<std::uint64_t> alt_states;   // per alternative
  std::uint64_t warning_events = 0;        // construction warnings it would write
};

// The universe of an alternative whose rule uses the shared symbols shared
// (ascending): the shared symbols it reaches, numbered from 1 by their symbols
// (0: none) for the cache and expand (note [universes] in expansion.cc).
unsigned nfa_universe(nfa_grammar_cache_t &c, const std::vector<unsigned> &shared, bool expand);
// Whether symbol s is in universe u, and u's symbols, ascending.
bool nfa_in_universe(nfa_grammar_cache_t &c, unsigned u, bool expand, unsigned s);
std::pair<const unsigned *, std::size_t> nfa_universe_symbols(nfa_grammar_cache_t &c, unsigned u, bool expand);

// The sizes of the automata rule2nfa would build for each of roots with
// expansion on or off, given the cache of their grammar.
expansion_t nfa_expansion(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand);
// Writes, in the order translation would meet them, the construction warnings of
// roots not yet written in this run, and counts the rest as repeats.
void nfa_scan_warnings(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand);
// The first set difference of non-sets that translating roots would meet: the
// definition where it is written, and, when translation reaches it through the
// rule of another definition (a right context, FOLLOW_x), that definition;
// within is the definition holding the roots themselves. A null definition when
// there is none.
struct bad_minus_t {
  const char *written = nullptr;
  const char *reached_through = nullptr;
};
bad_minus_t nfa_bad_minus(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, const char *within);

// ---------------------------------------------------------------------------
// An array of a trivially copyable type in plain memory, for the pools of the
// unfolded view that only grow (to hundreds of megabytes on large grammars):
// it grows by realloc, which moves a large block by remapping its pages, where
// a std::vector copies it into new ones and so touches, and faults in, twice
// the memory. Elements are appended only; begin() and end() are pointers.
// The collector does not scan this memory: T holds numbers, never a pointer
// to a collected object.
template <class T>
class pool_vector_t {
  static_assert(std::is_trivially_copyable<T>::value, "pool elements are moved bytewise");

 public:
  pool_vector_t() = default;
  pool_vector_t(const pool_vector_t &) = delete;
  pool_vector_t &operator=(const pool_vector_t &) = delete;
  pool_vector_t(pool_vector_t &&o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  pool_vector_t &operator=(pool_vector_t &&o) noexcept {
    if (this != &o) {
      std::free(p_);
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  ~pool_vector_t() { std::free(p_); }

  std::size_t size() const { return n_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return n_ == 0; }
  T *data() { return p_; }
  const T *data() const { return p_; }
  T *begin() { return p_; }
  T *end() { return p_ + n_; }
  const T *begin() const { return p_; }
  const T *end() const { return p_ + n_; }
  T &operator[](std::size_t i) { return p_[i]; }
  const T &operator[](std::size_t i) const { return p_[i]; }

  void push_back(const T &x) {
    if (n_ == cap_) {
      T copy = x;  // x may lie in the block that moves
      grow(n_ + 1);
      p_[n_++] = copy;
      return;
    }
    p_[n_++] = x;
  }
  T &emplace_back() {
    if (n_ == cap_) grow(n_ + 1);
    new (p_ + n_) T();
    return p_[n_++];
  }
  // Appends [first, last), a range of contiguous elements (which may lie in
  // this array); pos must be end().
  template <class It>
  void insert(T *pos, It first, It last) {
    if (pos != end()) fail("a pool is only appended to");
    std::size_t k = static_cast<std::size_t>(last - first);
    if (k == 0) return;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&*first), base = reinterpret_cast<std::uintptr_t>(p_);
    if (n_ + k > cap_) {
      if (at >= base && at < base + n_ * sizeof(T)) {
        std::size_t i = (at - base) / sizeof(T);
        grow(n_ + k);
        std::memmove(static_cast<void *>(p_ + n_), p_ + i, k * sizeof(T));
        n_ += k;
        return;
      }
      grow(n_ + k);
    }
    std::memmove(static_cast<void *>(p_ + n_), &*first, k * sizeof(T));
    n_ += k;
  }
  void shrink_to_fit() {
    if (cap_ == n_) return;
    if (n_ == 0) {
      std::free(p_);
      p_ = nullptr;
      cap_ = 0;
      return;
    }
    if (void *q = std::realloc(p_, n_ * sizeof(T))) {
      p_ = static_cast<T *>(q);
      cap_ = n_;
    }
  }

 private:
  T *p_ = nullptr;
  std::size_t n_ = 0, cap_ = 0;

  void grow(std::size_t need) {
    std::size_t c = std::max(need, 2 * cap_);
    void *q = std::realloc(p_, c * sizeof(T));
    if (!q) throw std::bad_alloc();
    p_ = static_cast<T *>(q);
    cap_ = c;
  }
};

// ---------------------------------------------------------------------------
// A map from 64-bit keys to numbers, in plain memory (see grammar/table.h).
class u64_map_t {
 public:
  // The value of key, or nullptr.
  const unsigned *find(std::uint64_t key) const {
    const slot_t *s = table_.find(mix(key), [=](const slot_t &e) { return e.key == key; });
    return s ? &s->value : nullptr;
  }
  // Enters key with value without looking for key: for a key known to be new,
  // or one entered again with the value it has.
  void insert(std::uint64_t key, unsigned value) { table_.insert(slot_t{key, value, true}); }
  // Calls f(key, value) for every entry.
  template <class F>
  void each(F f) const {
    table_.each([&](const slot_t &s) { f(s.key, s.value); });
  }

 private:
  struct slot_t {
    std::uint64_t key = 0;
    unsigned value = 0;
    bool used = false;
    bool empty() const { return !used; }
    std::size_t hash() const { return mix(key); }
  };
  open_table_t<slot_t, 1024, plain_allocator<slot_t>> table_;
  static std::size_t mix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
};

// ---------------------------------------------------------------------------
// Interning: a table of numbered contents, found by hash and an equality test on
// the number, so that each content is stored once and compared as a number.

class intern_table_t {
 public:
  // The number of the content with hash h for which same(number) holds; when
  // there is none, make() numbers a new one, which is entered.
  template <class Same, class Make>
  unsigned find_or_add(std::size_t h, Same same, Make make) {
    unsigned h32 = static_cast<unsigned>(h);
    return table_
        .find_or_add(
            h32, [&](const slot_t &s) { return s.hash32 == h32 && same(s.id); },
            [&] { return slot_t{h32, make()}; })
        .id;
  }

 private:
  static constexpr unsigned empty_slot = ~0u;
  // The low 32 bits of the hash: they place the slot in any table that fits in
  // memory, and tell most contents apart before they are compared.
  struct slot_t {
    unsigned hash32 = 0;
    unsigned id = empty_slot;
    bool empty() const { return id == empty_slot; }
    std::size_t hash() const { return hash32; }
  };
  open_table_t<slot_t, 1024, plain_allocator<slot_t>> table_;
};

// A hash of a sequence of numbers.
inline std::size_t hash_words(const unsigned *w, std::size_t n, std::size_t seed = 0) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (seed * 0xff51afd7ed558ccdull) ^ n;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= w[i];
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
  }
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

// ---------------------------------------------------------------------------
// The graph of an automaton's transitions with its strongly connected
// components (automata/dfa.cc): node s is state s, with an edge to every non-zero
// target of its runs (none from state 0). Components are numbered after every
// component they reach, so what lies ahead of a state is found in one pass over
// the components in ascending order, and what lies behind it in one pass in
// descending order.

struct dfa_graph_t {
  index_graph_t g;
  index_components_t c;
};
dfa_graph_t dfa_graph(const dfa_t &d);

// ---------------------------------------------------------------------------
// The subset construction over any view of an NFA (automata/dfa.cc).

// A view numbers sets of NFA states; 0 is the empty set.
class nfa_view_t {
 public:
  virtual ~nfa_view_t() = default;
  // The set of the alternatives' entry states.
  virtual unsigned start_set() = 0;
  virtual unsigned close(unsigned set) = 0;
  // The byte transitions of a closed set: lo and the runs (end, target set) that
  // cover lo up to the largest byte of any label; lo 255 and no runs when there is
  // no label.
  virtual void transitions(unsigned set, unsigned &lo,
                           std::vector<std::pair<unsigned, unsigned>> &runs) = 0;
  // The alternatives with a state in a closed set, and those whose accepting
  // state is in it.
  virtual uintset_t attributes(unsigned set) = 0;
  virtual uintset_t accepted(unsigned set) = 0;
  // The number shown in the progress line of the construction.
  virtual unsigned long long progress_states() = 0;
};

// Translates roots (one per alternative) into a fresh store: the entry and
// accepting states and the bounds of the alternatives, as nfa_distinguish takes
// them. quiet leaves the construction warnings out.
struct stored_t {
  uintset_t entries, accepting;
  std::vector<unsigned> bounds;
};
stored_t store_roots(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand, bool quiet);

// nfa_distinguish over a view. With live set, the messages of the construction
// loop are written as it goes; otherwise they are written after it, which gives
// the same text and lets a view give up (by throwing) without having written any.
dfa_t nfa_distinguish_view(nfa_view_t &v, bool live);

// ---------------------------------------------------------------------------
// The unfolded automaton (automata/unfold.cc): the expanded NFA of a decision,
// whose states are created only as the subset construction reaches them.

// Thrown when the unfolded automaton touches more than its budget.
struct unfold_budget_exceeded {};

// The distinguishing automaton of roots (one per alternative), as
// nfa_distinguish would build it from rule2nfa of each; throws
// unfold_budget_exceeded past budget sets of states. progress_states is shown in
// the progress line.
dfa_t unfold_distinguish(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand,
                         std::size_t budget, unsigned long long progress_states);

#endif
