// The NFA store, the fragment builders and the translation of rules into them.
#include <cctype>
#include <cstring>

#include "analysis/analyze.h"
#include "automata/fa.h"
#include "automata/internal.h"

// Builds NFA fragments in tables indexed by state number and translates grammar rules into them. A
// builder hands back just the entry state; the exit is recorded against it with final and read
// back with get_final when fragments are joined. A state has one slot for a labelled transition,
// where a null label stands for epsilon, and one for a further epsilon transition, so the builders
// are arranged around two outgoing edges. The exit of a finished fragment has both slots free, and
// joining it to something uses them up, so a fragment can be built into a larger one just once.
nfa_store_t nfa_store;
automata_state_t automata_state;

// Replaces the store alone: the labels, warning records and grammar cache in automata_state
// survive, so state numbers from before the call become meaningless but label pointers do not.
void nfa_init() { nfa_store = nfa_store_t{}; }

unsigned nfa_fresh_state() {
  // Checked before the increment, so the counter cannot wrap round and hand out a number already
  // in use.
  if (nfa_store.nfa_number_of_states == UINT32_MAX) fail("too many NFA states");
  return nfa_store.nfa_number_of_states++;
}

void final(unsigned s, unsigned f) { nfa_store.final_array.set(s, f); }
unsigned get_final(unsigned s) { return nfa_store.final_array.get(s); }
void etrans(unsigned s, unsigned t) { nfa_store.etrans_array.set(s, t); }
unsigned get_etrans(unsigned s) { return nfa_store.etrans_array.get(s); }

// State 0 never gets a transition here; a request for it is dropped silently.
void action(unsigned s, const cs_t *label, unsigned t) {
  if (s == 0) return;
  nfa_store.atrans_array.set(s, t);
  nfa_store.action_array.set(s, label);
}
unsigned get_atrans(unsigned s) { return nfa_store.atrans_array.get(s); }
const cs_t *get_action(unsigned s) { return nfa_store.action_array.get(s); }

// ---------------------------------------------------------------------------
// Labels. Automata never change a label, so equal labels share one set.

const cs_t *nfa_lit_label(unsigned char c) {
  // A reference to the slot, so the assignment below fills the cache. Slots go by byte, not by
  // letter: 'a' and 'A' get separate sets with the same two members.
  const cs_t *&res = automata_state.lit_labels[c];
  if (!res) {
    cs_t *s = cs_singleton(static_cast<unsigned>(tolower(c)));
    cs_insert(s, static_cast<unsigned>(toupper(c)));
    res = s;
  }
  return res;
}

const cs_t *nfa_range_label(number_t lo, number_t hi) {
  // Only the bytes count: codes above 255 are left out, and a range with none
  // (or reversed, the codebase's range that matches nothing) is the empty set.
  unsigned from = lo > 255 ? 256 : static_cast<unsigned>(lo);
  // The range is half-open: 65 to 90 becomes 65, 91. Testing hi against 255 first keeps a huge
  // code from being truncated by the cast. With 300 to 400 both ends are 256, hence empty.
  unsigned to = hi < lo ? from : hi >= 255 ? 256 : static_cast<unsigned>(hi) + 1;
  if (to < from) to = from;
  // Both bounds are at most 256, so packing them into the two halves gives distinct keys for
  // distinct ranges.
  std::uint64_t key = std::uint64_t(from) << 32 | to;
  auto it = automata_state.range_labels.find(key);
  if (it != automata_state.range_labels.end()) return it->second;
  const cs_t *res = cs_range(from, to);
  automata_state.range_labels.emplace(key, res);
  return res;
}

// ---------------------------------------------------------------------------
// Builders.

unsigned mkact(const cs_t *label) {
  unsigned s = nfa_fresh_state();
  unsigned f = nfa_fresh_state();
  final(s, f);
  action(s, label, f);
  return s;
}

// One new state per character, so "ab" takes three states. The empty text still gets separate
// entry and exit states joined by epsilon, as callers add edges to the exit.
unsigned mklit(const char *text) {
  unsigned s = nfa_fresh_state();
  if (!*text) {
    unsigned f = nfa_fresh_state();
    final(s, f);
    action(s, nullptr, f);
    return s;
  }
  unsigned prev = s;
  for (const char *p = text; *p; ++p) {
    unsigned n = nfa_fresh_state();
    action(prev, nfa_lit_label(static_cast<unsigned char>(*p)), n);
    prev = n;
  }
  final(s, prev);
  return s;
}

// The operands must be separate fragments, since the exit of a is given an edge to b.
unsigned mkseq(unsigned a, unsigned b) {
  unsigned s = nfa_fresh_state();
  unsigned f = nfa_fresh_state();
  final(s, f);
  action(s, nullptr, a);
  etrans(get_final(a), b);
  etrans(get_final(b), f);
  return s;
}

unsigned mkalt(unsigned a, unsigned b) {
  unsigned s = nfa_fresh_state();
  unsigned f = nfa_fresh_state();
  final(s, f);
  action(s, nullptr, a);
  etrans(s, b);
  etrans(get_final(a), f);
  etrans(get_final(b), f);
  return s;
}

// s is both the entry and the loop head: the body returns to it, and its own edge to f allows zero
// rounds.
unsigned mkstar(unsigned a) {
  unsigned s = nfa_fresh_state();
  unsigned f = nfa_fresh_state();
  final(s, f);
  action(s, nullptr, a);
  etrans(get_final(a), s);
  etrans(s, f);
  return s;
}

// ---------------------------------------------------------------------------
// Warnings of the construction, once per run.

void nfa_count_repeats(unsigned long long n) {
  unsigned long long &r = automata_state.repeats_left_out;
  // Unsigned addition wraps on overflow, which shows as a sum below r; the count then sticks at
  // the maximum.
  r = r + n < r ? ~0ull : r + n;
}

// Returns true just when the warning was printed; a name seen before is added to the count of
// repeats instead.
bool nfa_warn_missing(const char *name) {
  if (!automata_state.warned_missing.insert(name).second) return nfa_count_repeats(1), false;
  warn("missing definition for %s in rule2nfa\n", name);
  return true;
}

bool nfa_warn_prose(const char *text) {
  if (!automata_state.warned_prose.insert(text).second) return nfa_count_repeats(1), false;
  warn("NFA conversion with Prose not supported\n");
  return true;
}

bool nfa_warn_minus(const kind_t *k) {
  if (!automata_state.warned_minus.insert(k).second) return nfa_count_repeats(1), false;
  warn("NFA conversion with Minus not supported\n");
  return true;
}

void nfa_warn_repeat_once() {
  if (automata_state.already_warn_repeat) return;
  warn("using an approximation for @repeat in rule2nfa\n");
  automata_state.already_warn_repeat = 1;
}

void nfa_report_repeats() {
  if (automata_state.repeats_left_out == 0) return;
  warn("%llu repeats of the automaton construction warnings above were left out\n",
       automata_state.repeats_left_out);
}

// ---------------------------------------------------------------------------
// The grammar cache.

rule_t nfa_grammar_cache_t::hash_rule(rule_t r) {
  const kind_t *k = r->k;
  auto it = hash_rules.find(k);
  if (it != hash_rules.end()) return it->second;
  repeat_t more = minus_one(k->max);
  // The first element is written out and the star covers the rest, each with its comma. A minimum
  // of 3 leaves 2 for the star; minimums 0 and 1 both leave 0, and differ in that 0 makes the
  // whole list optional.
  rule_t rest = SEQ({k->body, STAR(k->min == 0 ? 0 : k->min - 1, more, SEQ({commas(), k->body}))});
  rule_t res = k->min == 0 ? OPT(rest) : rest;
  // Keeping the result gives the same rule object on later calls, which lets tables keyed by rule,
  // such as by_rule in templates_t, recognise it.
  hash_rules.emplace(k, res);
  return res;
}

// One cache is held, and a different grammar or recursive set replaces it. A reference returned
// earlier then stays valid only if someone else shares ownership of the old cache.
nfa_grammar_cache_t &nfa_grammar(grammar_t g, const symset_t &rec) {
  std::shared_ptr<nfa_grammar_cache_t> &c = automata_state.grammar_cache;
  if (c && c->grammar == g && c->recursive_elems == rec.begin() && c->recursive_size == rec.size())
    return *c;
  c = std::make_shared<nfa_grammar_cache_t>();
  c->grammar = g;
  c->recursive_elems = rec.begin();
  c->recursive_size = rec.size();
  for (definition_t d : each(g)) {
    // With duplicate names the first definition wins.
    if (c->index.count(d->name)) continue;
    c->index.emplace(d->name, static_cast<unsigned>(c->symbols.size()));
    c->symbols.push_back(nfa_symbol_t{d->name, d->rule, rec.contains(d->name)});
  }
  return *c;
}

// ---------------------------------------------------------------------------
// Translation.

namespace {

class translator_t {
 public:
  translator_t(nfa_grammar_cache_t &c, nfa_sharing_t &sharing, bool expand, bool quiet)
      : c_(c), sharing_(sharing), expand_(expand), quiet_(quiet) {}

  unsigned rule(rule_t r) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Lit:
        return mklit(k->text);
      case rule_kind::CharRange:
        // A reversed range matches nothing (minus elimination writes an empty set
        // so): a transition on no byte, where the empty literal would match "".
        return mkact(nfa_range_label(k->lo, k->hi));
      case rule_kind::Prose:
        if (!quiet_) nfa_warn_prose(k->text);
        return mklit("");
      case rule_kind::Minus:
        // Minus elimination replaces every difference of sets; one that is
        // still annotated as a set is that set.
        if (r->charset && r->charset != not_cs) return mkact(r->charset);
        if (!quiet_) nfa_warn_minus(k);
        return mklit("");
      case rule_kind::Opt: {
        unsigned a = rule(k->body);
        return mkalt(a, mklit(""));
      }
      case rule_kind::Seq: {
        unsigned a = rule(k->left);
        // The left operand is translated in its own statement because C++ leaves the order of
        // argument evaluation open, and state numbers depend on it.
        return mkseq(a, rule(k->right));
      }
      case rule_kind::Alt: {
        unsigned a = rule(k->left);
        return mkalt(a, rule(k->right));
      }
      case rule_kind::Rcount:
        // The count is ignored and any number of rounds is accepted; this warning is given even
        // when quiet_ is set.
        nfa_warn_repeat_once();
        return mkstar(rule(k->body));
      case rule_kind::Star:
        return star(k);
      case rule_kind::Hash:
        return rule(c_.hash_rule(r));
      case rule_kind::Symb:
        return symbol(k->name);
    }
    fail("unknown rule kind");
  }

 private:
  nfa_grammar_cache_t &c_;
  nfa_sharing_t &sharing_;
  bool expand_;
  bool quiet_;

  unsigned star(const kind_t *k) {
    if (k->min == 0 && k->max.infinity) return mkstar(rule(k->body));
    if (k->min == 0 && k->max.n == 0) return mklit("");
    if (k->max.infinity) {
      // min copies, then a loop.
      unsigned s = nfa_fresh_state();
      unsigned f = nfa_fresh_state();
      final(s, f);
      unsigned c = rule(k->body);
      action(s, nullptr, c);
      for (number_t j = 2; j <= k->min; ++j) {
        // The body is translated again for each copy, because the previous copy's exit already
        // leads elsewhere. For a minimum of 2 this gives two copies, then the loop around a third.
        unsigned next = rule(k->body);
        etrans(get_final(c), next);
        c = next;
      }
      unsigned t = mkstar(rule(k->body));
      etrans(get_final(c), t);
      etrans(get_final(t), f);
      return s;
    }
    number_t n = k->max.n;
    // Contradictory bounds, such as at least 3 and at most 2, give the empty literal, not a
    // fragment that matches nothing.
    if (n < k->min) return mklit("");
    // n copies, with a way out after each of the copies from the min-th on.
    unsigned s = nfa_fresh_state();
    unsigned f = nfa_fresh_state();
    final(s, f);
    unsigned c = rule(k->body);
    action(s, nullptr, c);
    if (k->min == 0) etrans(s, f);
    for (number_t j = 1; j < n; ++j) {
      unsigned next = rule(k->body);
      etrans(get_final(c), next);
      // The way out takes the labelled slot with a null label, as the epsilon slot already leads
      // to the next copy. With bounds 1 to 3, copies 1 and 2 get this exit and copy 3 gets its own
      // after the loop.
      if (j >= k->min) action(get_final(c), nullptr, f);
      c = next;
    }
    etrans(get_final(c), f);
    return s;
  }

  unsigned symbol(const char *name) {
    const nfa_symbol_t *sym = c_.find(name);
    if (!sym) {
      if (!quiet_) nfa_warn_missing(name);
      return mklit("");
    }
    if (nfa_expanded(sym, expand_)) return rule(sym->rule);
    if (!sharing_.count(sym->name)) {
      // Entered before the body is translated, so that uses inside it find it.
      unsigned s = nfa_fresh_state();
      unsigned f = nfa_fresh_state();
      final(s, f);
      sharing_.emplace(sym->name, nfa_shared_t{s, f});
      unsigned b = rule(sym->rule);
      etrans(s, b);
      etrans(get_final(b), f);
    }
    // Looked up after the body is translated, since uses inside a recursive body may already have
    // moved chain_end.
    unsigned e = sharing_.at(sym->name).entry;
    unsigned a = nfa_fresh_state();
    unsigned z = nfa_fresh_state();
    final(a, z);
    etrans(a, e);
    // The chain from the shared exit grows by one state per use; its last state
    // leads to this use's exit. (Only this function extends chains, so the last
    // state is kept instead of walked to.)
    unsigned &x = sharing_.at(sym->name).chain_end;
    unsigned o = nfa_fresh_state();
    // The first use gives f edges to o1 and z1, the second gives o1 edges to o2 and z2. Leaving
    // the shared body therefore reaches the exits of all its uses, not just the one that entered,
    // so the automaton can accept more than the grammar does.
    etrans(x, o);
    action(x, nullptr, z);
    x = o;
    return a;
  }
};

}  // namespace

// Calls given the same sharing map reuse one body per shared symbol; a fresh map keeps their
// fragments apart.
unsigned nfa_translate(nfa_grammar_cache_t &c, nfa_sharing_t &sharing, rule_t r, bool expand,
                       bool quiet) {
  translator_t t(c, sharing, expand, quiet);
  return t.rule(r);
}

unsigned rule2nfa0(const symset_t &recursive, nfa_sharing_t &sharing, grammar_t g, rule_t r) {
  return nfa_translate(nfa_grammar(g, recursive), sharing, r, settings.expand_nonrec != 0, false);
}

unsigned rule2nfa(grammar_t g, rule_t r) {
  symset_t rec = recursive_symbols(g);
  nfa_sharing_t sharing;
  return rule2nfa0(rec, sharing, g, r);
}
