// Lookahead automata written as code: labelled states that read ahead from the
// cursor, and the fill checks of their key states.
//
// note [key states]
// Outside "-lazyfill", automaton code checks that input is buffered only in its
// key states: the start state and the states on a cycle. A key state asks for
// the longest run of bytes that can be read along transitions before the next
// key state or the end of the automaton, so a lookahead through an acyclic
// stretch costs one check. Every cycle passes through a key state, whose need
// counts as 1, so the search for the longest run follows no cycle twice.
//
// The code of automaton n: the start jumps to M<n>_1, the start state's reading
// code; a state s reads the next byte without consuming it and jumps to
// L<n>_<t>, where the transition into t consumes it; a final state sets qxaccept
// and QXMARKER; the first byte without a transition ends at fin<n>, which moves
// the cursor back to the marker (the enclosing block restores it anyway).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gen/lookahead.h"
#include "gen/parsergen.h"
#include "gen/templates.h"
#include "grammar/graph.h"
#include "grammar/util.h"

const dfa_t *gen_lookahead_dfa(const std::vector<rule_t> &alts, rule_t rc) {
  list_builder<rule_t> list;
  for (rule_t a : alts) list.push_back(a);
  std::optional<dfa_t> d =
      lookahead_dfa(gen_state.checking_conflicts_grammar, list.list(), rc, gen_state.definition);
  if (!d) return nullptr;
  return new dfa_t(std::move(*d));
}

namespace {

// Whether s is a key state: the start, or a state on a cycle (in a component
// of two states or more, or with a transition to itself); see note [key states].
bool key_state(const std::vector<char> &self_loop, const uintgraph_t &components, unsigned s) {
  if (s == 1) return true;
  if (components.get_targets(s).size() >= 2) {
    debugprint(1, "%u is key bc 1\n", s);
    return true;
  }
  if (self_loop[s]) {
    debugprint(1, "%u is key bc 2\n", s);
    return true;
  }
  debugprint(1, "%u is not key\n", s);
  return false;
}

// Fills the table by depth-first search from s: the longest run of bytes that
// can be read from s before a key state is entered or the automaton ends.
void fill_table0(const dfa_t *d, const std::vector<char> &self_loop, const uintgraph_t &components,
                 std::vector<unsigned> &table, unsigned s) {
  const trans_t *rec = dfa_trans(*d, s);
  if (!rec) {
    table[s] = 0;
    return;
  }
  table[s] = 1;
  for (const trans_run_t &run : rec->runs) {
    unsigned t = run.target;
    if (t == 0) continue;
    if (table[t] == 0) fill_table0(d, self_loop, components, table, t);
    unsigned need = 1;
    if (!key_state(self_loop, components, t)) need = table[t] == ~0u ? table[t] : table[t] + 1;
    if (need > table[s]) table[s] = need;
  }
}

}  // namespace

std::vector<unsigned> fill_table(const dfa_t *d) {
  std::vector<unsigned> table(d->num_states, gen_settings.lazyfill ? 1 : 0);
  if (gen_settings.lazyfill) return table;
  uintgraph_t components = scc(dfa_onestep(*d));
  std::vector<char> self_loop(d->num_states, 0);
  for (unsigned s = 1; s < d->num_states; ++s)
    if (const trans_t *rec = dfa_trans(*d, s))
      for (const trans_run_t &run : rec->runs) self_loop[s] = self_loop[s] || run.target == s;
  if (d->num_states > 1) fill_table0(d, self_loop, components, table, 1);
  for (unsigned s = 1; s < d->num_states; ++s)
    if (!key_state(self_loop, components, s)) table[s] = 0;
  return table;
}

dfa_code_t dfa_generate2(const dfa_t *d) {
  const templates_t &t = target();
  dfa_code_t res{gen_state.dfa_num++, {}};
  unsigned n = res.number;
  std::vector<unsigned> fill = fill_table(d);
  auto stops = [&](unsigned s) {
    const trans_t *rec = dfa_trans(*d, s);
    if (rec)
      for (const trans_run_t &run : rec->runs)
        if (run.target != 0) return false;
    return true;
  };
  // Where the target jumps to the cases directly: the alternative that is
  // chosen once s reads a byte that leads to target (0: none, or no byte),
  // or 0 when that is not known yet.
  auto decided = [&](unsigned s, unsigned target) -> unsigned {
    if (!t.dfa_direct || (target != 0 && !stops(target))) return 0;
    if (target != 0 && dfa_is_final(*d, target)) return dfa_attrs(*d, target).smallest();
    return dfa_is_final(*d, s) ? dfa_attrs(*d, s).smallest() : 0;
  };
  // The state's code stops at fin when no transition matches, unless it jumps
  // to its case; fin stays in use (it is labelled) whatever the states do.
  std::vector<bool> stop_direct(d->num_states, false);
  bool fin_used = !dfa_trans(*d, 1);
  for (unsigned s = 1; s < d->num_states; ++s) {
    stop_direct[s] = dfa_trans(*d, s) && decided(s, 0) != 0;
    fin_used = fin_used || !dfa_trans(*d, s) || !stop_direct[s];
  }
  if (!fin_used) stop_direct[1] = false;
  std::vector<bool> entered(d->num_states, false);
  for (unsigned s = 1; s < d->num_states; ++s)
    if (const trans_t *rec = dfa_trans(*d, s))
      for (const trans_run_t &run : rec->runs)
        if (run.target != 0 && run.target < d->num_states && !decided(s, run.target))
          entered[run.target] = true;
  auto accept = [&](unsigned s) {
    if (dfa_is_final(*d, s)) put(t.dfa_accept, dfa_attrs(*d, s).smallest());
  };

  // The start passes state 1 without consuming anything: it takes state 1's
  // answer, and reads only when state 1 has transitions.
  put(t.dfa_open);
  accept(1);
  put(dfa_trans(*d, 1) ? t.dfa_start : t.dfa_start_stop, n);
  put(t.dfa_fin, n, n);
  for (unsigned s = 1; s < d->num_states; ++s) {
    put(entered[s] ? t.dfa_enter : t.dfa_enter_unused, n, s);
    accept(s);
    const trans_t *rec = dfa_trans(*d, s);
    if (!rec) {
      put(t.dfa_stop, n, set_runs_text(cs_empty()));
      continue;
    }
    // The run of the bytes that lead back to s (see note [fast paths] in
    // gen/rules.cc), after which s is entered for the last time.
    if (t.dfa_run && entered[s]) {
      cs_t *loop = cs_empty();
      unsigned from = rec->lo;
      for (const trans_run_t &run : rec->runs) {
        if (run.target == s)
          for (unsigned c = std::max(from, 1u); c < run.end && c < 256; ++c) cs_insert(loop, c);
        from = run.end;
      }
      if (!is_cs_empty(loop)) {
        unsigned number = cs_table_number(loop);
        if (vector_run(loop))
          put(t.dfa_run_ranges, number / 8, 1u << (number % 8), set_pairs_text(loop));
        else
          put(t.dfa_run, number / 8, 1u << (number % 8));
        accept(s);
      }
    }
    put(s == 1 ? t.dfa_read_label : t.dfa_read_unused, n, s);
    if (fill[s] != 0) put(t.dfa_fill, fill[s], fill[s]);
    put(t.dfa_read_open);
    cs_t *reads = cs_empty();
    // The transitions as runs in ascending order; or, where the target tests
    // sets through tables, as one set per destination (a state, or a case
    // jumped to) in the order their first runs come. A destination above
    // num_states is the case of alternative destination - num_states.
    std::vector<std::pair<unsigned, cs_t *>> tests;
    unsigned lo = rec->lo;
    for (const trans_run_t &run : rec->runs) {
      if (run.target != 0) {
        cs_t *bytes = cs_range(lo, run.end);
        unsigned k = decided(s, run.target);
        unsigned to = k ? d->num_states + k : run.target;
        auto same = std::find_if(tests.begin(), tests.end(),
                                 [&](const auto &x) { return x.first == to; });
        if (t.dfa_test_table && same != tests.end())
          cs_union(same->second, bytes);
        else
          tests.emplace_back(to, bytes);
        cs_union(reads, bytes);
      }
      lo = run.end;
    }
    auto jump = [&](unsigned to) {
      if (to < d->num_states) {
        put(t.dfa_goto, n, to);
        return;
      }
      put(t.dfa_direct, n, to - d->num_states);
      res.direct.insert(to - d->num_states);
    };
    for (const auto &[to, bytes] : tests) {
      // A test that jumps where the stop of s jumps anyway is left out.
      if (stop_direct[s] && to == d->num_states + decided(s, 0)) continue;
      unsigned number;
      if (cs_tabled(bytes, t.dfa_test_table, &number)) {
        put(t.dfa_test_table, number / 8, 1u << (number % 8));
        jump(to);
        continue;
      }
      for (cs_run_t run : cs2ranges(bytes)) {
        put(t.dfa_test_open);
        gen_uint(run.lo);
        if (run.hi == run.lo + 1) {
          put(t.dfa_test_eq);
        } else {
          put(t.dfa_test_le);
          gen_uint(run.hi);
          put(t.dfa_test_rparen);
        }
        jump(to);
      }
    }
    if (stop_direct[s]) {
      unsigned k = decided(s, 0);
      put(t.dfa_read_direct, n, k);
      res.direct.insert(k);
    } else {
      put(t.dfa_read_stop, n, set_runs_text(reads));
    }
    put(t.dfa_read_close);
  }
  put(t.dfa_close, n);
  return res;
}
