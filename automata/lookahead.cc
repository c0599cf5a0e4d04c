// Lookahead automata: building the automaton of a choice, tie-breaking,
// short-circuiting and the test for unbounded lookahead.
#include <algorithm>
#include <set>
#include <vector>

#include "analysis/analyze.h"
#include "automata/fa.h"
#include "automata/internal.h"

// note [expansion budget]
// In-place expansion copies a symbol's automaton at every place it is used, and
// the right contexts of a choice are follow symbols whose definitions reach far
// up the grammar, so the expanded NFA of one decision grows with the number of
// paths through the grammar: on the mail grammars one right context expands to
// more than 10^12 states. Its size is counted first, without building it
// (automata/expansion.cc), and the automaton is made from the unfolded view
// (automata/unfold.cc), which creates the states of the expanded NFA only as the
// subset construction reaches them. The result is the automaton of the NFA in
// the store, state for state and message for message; only the NFA's own
// numbering (the "nfa" dump at "-d") needs the store, which is then built for the
// dump alone when the NFA has at most dump_budget states.
// - The unfolded view gives up when a decision makes more than unfold_budget sets
//   of states itself (the sets that earlier decisions of the grammar made are
//   shared, note [shared trees] in unfold.cc); an NFA of at most small_nfa states
//   has no such bound. The decision's automaton is then built with every symbol
//   shared, as "-no-expand" builds it (a coarser approximation of the grammar),
//   with a warning naming the definition; when even that is too large, there is
//   no automaton.
// The store is not faster even for small NFAs: its closures are sorted lists of
// states, while the unfolded view shares the sets that recur in many copies and
// in many decisions (measured: a decision of rfc2822.txt whose NFA has 155,717
// states takes 9.4 s from the store and 0.3 s unfolded; "-gen" on
// s = *10(*10(*10("a"))) "b", 1,110 decisions of NFAs below 4,096 states, 26.7 s
// and 2.9 s; the corpus the same either way).
// The construction warnings are the same on every path: each is written once per
// run, at the first place translation meets it, and the repeats are counted
// (nfa_report_repeats).
namespace {

constexpr std::uint64_t small_nfa = 4096;
constexpr std::uint64_t dump_budget = 1000000;
constexpr std::size_t unfold_budget = 2000000;

void debug_intervals(const std::vector<unsigned long long> &bounds) {
  eprintf("Intervals: ");
  for (unsigned long long b : bounds) eprintf("%llu.", b);
  eprintf("\n");
}

// The debug output before the construction: the directory, the NFA when it is
// in the store, and the bounds of the alternatives.
void debug_nfa(const stored_t *stored, const expansion_t &ex) {
  if (stored) dump_nfa("nfa", stored->accepting);
  std::vector<unsigned long long> bounds;
  if (stored) {
    bounds.assign(stored->bounds.begin(), stored->bounds.end());
  } else {
    unsigned long long next = 1;
    for (std::uint64_t n : ex.alt_states) {
      bounds.push_back(next);
      next = sat_add(next, n);
    }
  }
  debug_intervals(bounds);
}

// The distinguishing automaton of roots, by the path of note [expansion budget];
// throws unfold_budget_exceeded when the unfolded view gives up.
dfa_t distinguish(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand,
                  const expansion_t &ex, bool quiet) {
  if (!quiet) nfa_scan_warnings(c, roots, expand);
  if (settings.debug) {
    prepare_debug_directory();
    // The store is built for the dump alone, so only when it can be written.
    bool dump = false;
    if (ex.states <= dump_budget) {
      if (FILE *f = fopen(dotfile("nfa").c_str(), "w")) {
        fclose(f);
        dump = true;
      }
    }
    if (dump) {
      stored_t s = store_roots(c, roots, expand, true);
      debug_nfa(&s, ex);
    } else {
      debug_nfa(nullptr, ex);
    }
  }
  std::size_t budget = ex.states <= small_nfa ? SIZE_MAX : unfold_budget;
  return unfold_distinguish(c, roots, expand, budget, sat_add(ex.states, 1));
}

}  // namespace

stored_t store_roots(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand, bool quiet) {
  nfa_init();
  stored_t res;
  std::vector<unsigned> entries, accepting;
  for (rule_t r : roots) {
    res.bounds.push_back(nfa_store.nfa_number_of_states);
    nfa_sharing_t sharing;
    unsigned e = nfa_translate(c, sharing, r, expand, quiet);
    entries.push_back(e);
    accepting.push_back(get_final(e));
  }
  res.entries = uintset_t::from_vector(entries);
  res.accepting = uintset_t::from_vector(accepting);
  return res;
}

std::optional<dfa_t> lookahead_dfa(grammar_t g, list_t<rule_t> alternatives, rule_t rc,
                                   const char *definition) {
  nfa_grammar_cache_t &c = nfa_grammar(g, recursive_symbols(g));
  std::vector<rule_t> roots;
  for (rule_t a : each(alternatives)) roots.push_back(SEQ({a, rc}));
  bad_minus_t bad = nfa_bad_minus(c, roots, definition);
  if (bad.written && bad.reached_through) {
    warn("no lookahead automaton for this conflict: the set difference in %s, reached through %s, is not over "
         "character sets\n",
         bad.written, bad.reached_through);
    return std::nullopt;
  }
  if (bad.written) {
    warn("no lookahead automaton for this conflict: the set difference in %s is not over character sets\n",
         bad.written);
    return std::nullopt;
  }
  bool expand = settings.expand_nonrec != 0;
  dfa_t d;
  try {
    d = distinguish(c, roots, expand, nfa_expansion(c, roots, expand), false);
  } catch (const unfold_budget_exceeded &) {
    if (!expand) {
      warn("no lookahead automaton for this conflict in %s: it is too large\n", definition);
      return std::nullopt;
    }
    warn("the lookahead automaton in %s was built with shared symbols: expanded, it is too large\n",
         definition);
    try {
      d = distinguish(c, roots, false, nfa_expansion(c, roots, false), true);
    } catch (const unfold_budget_exceeded &) {
      warn("no lookahead automaton for this conflict in %s: it is too large even with shared symbols\n",
           definition);
      return std::nullopt;
    }
  }
  if (settings.debug) dump_dfa("dfa0", d);
  d = dfa_minimize(d);
  if (settings.debug) dump_dfa("dfa1", d);
  if (dfa_tiebreak(d) != 0) {
    d = short_circuit(d);
    d = dfa_minimize(d);
  }
  eprintf("The final dfa has %u states\n", d.num_states);
  if (settings.debug) dump_dfa("dfa2", d);
  if (dfa_unbounded(d)) {
    ++conflict_counts.num_conflicts_unbounded;
    dump_dfa("unbounded", d);
  }
  return d;
}

bool leq_all(unsigned a, const uintset_t &s) {
  for (unsigned x : s)
    if (a > x) return false;
  return true;
}

std::vector<uintset_t> reachable_attributes(const dfa_t &d) {
  dfa_graph_t dg = dfa_graph(d);
  const index_components_t &c = dg.c;
  // What lies ahead of a component is the same for each of its states.
  std::vector<uintset_t> ahead(c.members.size());
  for (unsigned k = 0; k < c.members.size(); ++k) {
    uintset_t &a = ahead[k];
    for (unsigned s : c.members[k]) {
      a |= dfa_attrs(d, s);
      for (unsigned e = dg.g.start[s]; e < dg.g.start[s + 1]; ++e)
        if (c.comp[dg.g.succ[e]] != k) a |= ahead[c.comp[dg.g.succ[e]]];
    }
  }
  std::vector<uintset_t> res(d.num_states);
  for (unsigned s = 0; s < d.num_states; ++s) res[s] = ahead[c.comp[s]];
  return res;
}

unsigned dfa_tiebreak(dfa_t &d) {
  std::vector<unsigned> single, multi;
  uintset_t single_attrs;
  for (unsigned f : d.finals) {
    const uintset_t &a = d.final_attrs.at(f);
    if (a.empty()) {
      internal_err("final state %u has no attributes\n", f);
    } else if (a.size() == 1) {
      single.push_back(f);
      single_attrs |= a;
    } else {
      multi.push_back(f);
    }
  }
  // By component: the attributes of the states with one attribute from which
  // it can be reached (in one or more transitions).
  dfa_graph_t dg = dfa_graph(d);
  const index_components_t &c = dg.c;
  std::vector<uintset_t> behind;
  if (!multi.empty()) {
    std::vector<uintset_t> own(c.members.size());
    for (unsigned g : single) own[c.comp[g]] |= d.final_attrs.at(g);
    behind.resize(c.members.size());
    for (unsigned k = static_cast<unsigned>(c.members.size()); k-- > 0;) {
      if (c.cyclic[k]) behind[k] |= own[k];
      uintset_t out = behind[k] | own[k];
      for (unsigned s : c.members[k])
        for (unsigned e = dg.g.start[s]; e < dg.g.start[s + 1]; ++e)
          if (c.comp[dg.g.succ[e]] != k) behind[c.comp[dg.g.succ[e]]] |= out;
    }
  }
  std::vector<unsigned> parent = dfa_spantree(d);
  for (unsigned f : multi) {
    ++conflict_counts.num_conflicts_dfa;
    uintset_t a = d.final_attrs.at(f);
    eprintf("Some input matches these alternatives simultaneously:");
    fprint_uintset(stderr, a);
    eprintf("Example: ");
    dfa_example(stderr, d, parent, f);
    // Prefix test: an alternative that had matched alone on the way to f.
    uintset_t w = a - behind[c.comp[f]];
    auto choose = [&](unsigned x, const char *how) {
      ++conflict_counts.num_conflicts_resolved;
      eprintf("Choose %u to win by %s\n", x, how);
      dfa_set_final(d, f, uintset_t{x});
      if (!leq_all(x, a)) {
        ++conflict_counts.num_conflicts_change_order;
        eprintf("*** THIS IS A CHANGE IN ORDER\n");
      }
    };
    if (w.size() == 1) {
      choose(w[0], "prefix");
      continue;
    }
    uintset_t excl = w - single_attrs;
    if (excl.size() == 1) {
      choose(excl[0], "exclusive test");
      continue;
    }
    ++conflict_counts.num_conflicts_unresolved;
    unsigned x = a.smallest();
    eprintf("Unable to resolve by prefix test or exclusive test (so %u wins)\n", x);
    dfa_set_final(d, f, uintset_t{x});
  }
  if (multi.empty()) eprintf("All conflicts were resolved in the lookahead dfa\n");
  return static_cast<unsigned>(multi.size());
}

dfa_t short_circuit(const dfa_t &d) {
  std::vector<uintset_t> ahead = reachable_attributes(d);
  dfa_t res = dfa_create();
  std::vector<unsigned> image(d.num_states, 0);
  std::vector<char> mapped(d.num_states, 0);
  mapped[0] = 1;
  if (d.num_states < 2) return res;
  image[1] = dfa_fresh_state(res);
  mapped[1] = 1;
  std::set<unsigned> pending{1};
  while (!pending.empty()) {
    unsigned s = *pending.begin();
    pending.erase(pending.begin());
    unsigned si = image[s];
    const uintset_t &a = ahead[s];
    if (a.empty()) continue;
    if (a.size() == 1) {
      // The answer is known: no record at all (note [no transitions]).
      dfa_add_final(res, si, a);
      continue;
    }
    if (dfa_is_final(d, s)) dfa_add_final(res, si, d.final_attrs.at(s));
    if (const trans_t *t = dfa_trans(d, s)) {
      trans_t copy = *t;
      for (trans_run_t &r : copy.runs) {
        unsigned x = r.target;
        if (!mapped[x]) {
          mapped[x] = 1;
          image[x] = dfa_fresh_state(res);
          pending.insert(x);
        }
        r.target = image[x];
      }
      dfa_set_trans(res, si, std::move(copy));
    }
  }
  return res;
}

bool dfa_unbounded(const dfa_t &d) {
  // The states behind a loop: in a cyclic component, or reached from one.
  dfa_graph_t dg = dfa_graph(d);
  const index_components_t &c = dg.c;
  std::vector<char> behind_loop(c.members.size(), 0);
  for (unsigned k = static_cast<unsigned>(c.members.size()); k-- > 0;) {
    if (c.cyclic[k]) behind_loop[k] = 1;
    if (!behind_loop[k]) continue;
    for (unsigned s : c.members[k])
      for (unsigned e = dg.g.start[s]; e < dg.g.start[s + 1]; ++e) behind_loop[c.comp[dg.g.succ[e]]] = 1;
  }
  uintset_t u;
  for (unsigned f : d.finals)
    if (f < d.num_states && behind_loop[c.comp[f]]) u |= d.final_attrs.at(f);
  if (u.empty()) return false;
  eprintf("The following attributes may require unbounded lookahead:");
  fprint_uintset(stderr, u);
  return true;
}
