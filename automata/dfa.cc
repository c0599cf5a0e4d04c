// Deterministic automata: the record, sets of NFA states, closure and byte
// transitions, the subset construction that tells alternatives apart, and the
// graph views and example inputs of an automaton.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <deque>

#include "automata/fa.h"
#include "automata/internal.h"

// ---------------------------------------------------------------------------
// The record.

dfa_t dfa_create() { return dfa_t{}; }

// The old count becomes the new state's number, so states stay dense below num_states. Failing at
// UINT32_MAX keeps the count from wrapping to 0, which as a transition target means no move.
unsigned dfa_fresh_state(dfa_t &d) {
  if (d.num_states == UINT32_MAX) fail("too many DFA states");
  return d.num_states++;
}

namespace {

// Enters s among the final states, which stay ascending.
void list_final(dfa_t &d, unsigned s) {
  // States made final in ascending order are appended without a search. Otherwise, with finals {2,
  // 5}, state 3 goes in before 5, and state 5 is found and not entered twice.
  if (!d.finals.empty() && d.finals.back() < s) {
    d.finals.push_back(s);
    return;
  }
  auto at = std::lower_bound(d.finals.begin(), d.finals.end(), s);
  if (at == d.finals.end() || *at != s) d.finals.insert(at, s);
}

}  // namespace

void dfa_add_final(dfa_t &d, unsigned s, const uintset_t &attrs) {
  auto it = d.final_attrs.find(s);
  if (it == d.final_attrs.end()) {
    d.final_attrs.emplace(s, attrs);
    list_final(d, s);
  } else {
    it->second |= attrs;
  }
}

// Replaces the attributes where dfa_add_final unites them. The state may already be final, since
// list_final ignores duplicates.
void dfa_set_final(dfa_t &d, unsigned s, const uintset_t &attrs) {
  d.final_attrs[s] = attrs;
  list_final(d, s);
}

// An empty result does not tell a non-final state from a final one with no attributes;
// dfa_is_final does.
uintset_t dfa_attrs(const dfa_t &d, unsigned s) {
  auto it = d.final_attrs.find(s);
  return it == d.final_attrs.end() ? uintset_t() : it->second;
}

bool dfa_is_final(const dfa_t &d, unsigned s) { return d.final_attrs.count(s) != 0; }

// The result points into d, so do not hold it across dfa_set_trans, which may overwrite or move
// the entry.
const trans_t *dfa_trans(const dfa_t &d, unsigned s) {
  if (s >= d.trans.size() || !d.trans[s]) return nullptr;
  return &*d.trans[s];
}

void dfa_set_trans(dfa_t &d, unsigned s, trans_t t) {
  if (s >= d.trans.size()) d.trans.resize(s + 1);
  d.trans[s] = std::move(t);
}

// A run covers the bytes from the previous run's end (lo for the first) up to but excluding its
// own end. With lo 97 and runs to state 2 ending at 100 and state 3 ending at 105, byte 99 gives
// 2, byte 100 gives 3, and byte 105 gives 0, no move.
unsigned dfa_step(const dfa_t &d, unsigned s, unsigned c) {
  const trans_t *t = dfa_trans(d, s);
  if (!t || c < t->lo) return 0;
  for (const trans_run_t &r : t->runs)
    if (c < r.end) return r.target;
  return 0;
}

// ---------------------------------------------------------------------------
// Sets of NFA states of the store.

namespace {

std::size_t nstate_hash_of(const std::vector<unsigned> &v) { return hash_words(v.data(), v.size()); }

nstate_t make_nstate(std::vector<unsigned> v) {
  nstate_t res;
  // The hash is taken before the move empties v. It covers the numbers in order, so equal sets
  // hash alike only if both are listed in the same order.
  res.hash = nstate_hash_of(v);
  res.states = std::move(v);
  return res;
}

// The closure of members into out (sorted), with marks[s] == epoch for the
// states already in it.
void close_states(const std::vector<unsigned> &members, std::vector<unsigned> &marks,
                  unsigned epoch, std::vector<unsigned> &out, std::vector<unsigned> &stack) {
  out.clear();
  stack.clear();
  // New marks start at 0, so epoch must be nonzero. A caller that reuses marks must pass an epoch
  // not used before, which saves clearing them between calls.
  if (marks.size() < nfa_store.nfa_number_of_states) marks.resize(nfa_store.nfa_number_of_states, 0);
  auto add = [&](unsigned s) {
    if (s == 0 || marks[s] == epoch) return;
    marks[s] = epoch;
    out.push_back(s);
    stack.push_back(s);
  };
  for (unsigned s : members) add(s);
  while (!stack.empty()) {
    unsigned m = stack.back();
    stack.pop_back();
    add(get_etrans(m));
    // The second transition of a state with a label consumes a byte, so the closure follows it
    // only where there is no label.
    if (!get_action(m)) add(get_atrans(m));
  }
  // Sorted order is needed by nstate_member's binary search, by the comparison of whole vectors in
  // intern, and by the interval scans that drop only neighbouring duplicates.
  std::sort(out.begin(), out.end());
}

// The byte transitions of states: for each distinct label, the targets of the
// states carrying it; then the targets of the labels that hold each elementary
// interval between the labels' bounds.
void state_transitions(const std::vector<unsigned> &states, unsigned &lo,
                       std::vector<std::pair<unsigned, std::vector<unsigned>>> &runs) {
  std::vector<std::pair<const cs_t *, unsigned>> labelled;
  for (unsigned s : states)
    if (const cs_t *l = get_action(s)) labelled.push_back({l, get_atrans(s)});
  // Sorting by label pointer puts the states that share a label next to each other, so each label
  // is tested once per interval however many states carry it.
  std::sort(labelled.begin(), labelled.end());
  std::vector<const cs_t *> labels;
  std::vector<std::size_t> first;  // of each label in labelled
  std::vector<unsigned> bounds;
  for (std::size_t i = 0; i < labelled.size(); ++i) {
    if (i && labelled[i].first == labelled[i - 1].first) continue;
    labels.push_back(labelled[i].first);
    first.push_back(i);
    for (const cs_run_t &r : cs2ranges(labelled[i].first)) {
      bounds.push_back(r.lo);
      bounds.push_back(r.hi);
    }
  }
  // A sentinel, so that the states of label l are always labelled[first[l]] up to labelled[first[l
  // + 1]], the last label included.
  first.push_back(labelled.size());
  runs.clear();
  lo = 255;
  if (bounds.empty()) return;
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  lo = bounds.front();
  std::vector<unsigned> targets;
  // No label starts or ends inside an elementary interval, so testing its first byte decides for
  // all of it. Labels covering 97 to 122 and 101 alone give bounds 97, 101, 102, 123 and the
  // intervals 97-100, 101 and 102-122.
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    targets.clear();
    for (std::size_t l = 0; l < labels.size(); ++l)
      if (cs_member(labels[l], bounds[b]))
        for (std::size_t i = first[l]; i < first[l + 1]; ++i) targets.push_back(labelled[i].second);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    // Neighbouring intervals with equal targets become one run. An interval that no label holds
    // still gets a run, with no targets, because a run's start is known only from the end of the
    // one before.
    if (!runs.empty() && runs.back().second == targets)
      runs.back().first = bounds[b + 1];
    else
      runs.push_back({bounds[b + 1], targets});
  }
}

}  // namespace

// Drops 0, which stands for no state. The order of s is kept and has to be ascending for
// nstate_member.
nstate_t stset2nstate(const uintset_t &s) {
  std::vector<unsigned> v;
  for (unsigned x : s)
    if (x) v.push_back(x);
  return make_nstate(std::move(v));
}

bool nstate_member(const nstate_t &n, unsigned s) {
  return std::binary_search(n.states.begin(), n.states.end(), s);
}

nstate_t epsilon_close(const nstate_t &n) {
  std::vector<unsigned> marks, out, stack;
  // The marks are fresh and all 0, so epoch 1 matches none of them.
  close_states(n.states, marks, 1, out, stack);
  return make_nstate(std::move(out));
}

nstate_runs_t transitions(const nstate_t &n) {
  nstate_runs_t res;
  std::vector<std::pair<unsigned, std::vector<unsigned>>> runs;
  state_transitions(n.states, res.lo, runs);
  for (auto &r : runs) res.runs.push_back({r.first, make_nstate(std::move(r.second))});
  return res;
}

// Counts the bounds not above s, which must be ascending. With bounds {5, 9}, state 4 is in
// interval 0, states 5 to 8 in 1, and 9 and above in 2.
unsigned what_interval(const std::vector<unsigned> &bounds, unsigned s) {
  unsigned i = 0;
  while (i < bounds.size() && s >= bounds[i]) ++i;
  return i;
}

// Ascending states give ascending intervals, so comparing with the last one removes all
// duplicates: with bounds {5, 9}, states {2, 3, 7} give 0, 0, 1 and so {0, 1}.
uintset_t st2ivals(const std::vector<unsigned> &bounds, const nstate_t &n) {
  std::vector<unsigned> res;
  for (unsigned s : n.states) {
    unsigned a = what_interval(bounds, s);
    if (res.empty() || res.back() != a) res.push_back(a);
  }
  return uintset_t::from_vector(std::move(res));
}

// ---------------------------------------------------------------------------
// The subset construction.

namespace {

// Compared with num_states, which counts state 0 as well. At the limit, new states that still mix
// alternatives are no longer expanded; above it, the states still pending are given up too.
constexpr unsigned state_limit = 600;

// The NFA store seen through numbered sets of states.
class store_view_t : public nfa_view_t {
 public:
  store_view_t(const uintset_t &entries, const uintset_t &accepting, const std::vector<unsigned> &bounds)
      : entries_(entries.begin(), entries.end()), bounds_(bounds) {
    accepting_.assign(nfa_store.nfa_number_of_states, 0);
    for (unsigned s : accepting)
      if (s < accepting_.size()) accepting_[s] = 1;
    // This must be the first set interned: nfa_distinguish_view maps set 0 to the dead state 0.
    intern(std::vector<unsigned>());  // the empty set is number 0
  }

  unsigned start_set() override {
    std::vector<unsigned> v;
    for (unsigned s : entries_)
      if (s) v.push_back(s);
    return intern(std::move(v));
  }
  unsigned close(unsigned set) override {
    // An entry of 0 means not yet computed. The empty set's closure is itself number 0, so it is
    // computed anew each time, at little cost.
    if (set < closed_.size() && closed_[set]) return closed_[set];
    close_states(sets_[set], marks_, ++epoch_, scratch_, stack_);
    unsigned res = intern(scratch_);
    // Resized after intern, which may just have added res as the last set. A closed set is its own
    // closure, so res is recorded for itself as well.
    if (closed_.size() < sets_.size()) closed_.resize(sets_.size(), 0);
    closed_[set] = res;
    closed_[res] = res;
    return res;
  }
  void transitions(unsigned set, unsigned &lo, std::vector<std::pair<unsigned, unsigned>> &runs) override {
    // All runs are computed before the first intern, which may grow sets_ and so invalidate the
    // reference to sets_[set].
    state_transitions(sets_[set], lo, runs_);
    runs.clear();
    for (auto &r : runs_) runs.push_back({r.first, intern(r.second)});
  }
  // The intervals of every state in the set, that is, the alternatives still possible; accepted
  // keeps those that have an accepting state in it.
  uintset_t attributes(unsigned set) override { return ivals(sets_[set], false); }
  uintset_t accepted(unsigned set) override { return ivals(sets_[set], true); }
  unsigned long long progress_states() override { return nfa_store.nfa_number_of_states; }

 private:
  std::vector<unsigned> entries_;
  std::vector<unsigned> bounds_;
  std::vector<char> accepting_;
  std::vector<std::vector<unsigned>> sets_;
  std::vector<unsigned> closed_;
  intern_table_t table_;
  std::vector<unsigned> marks_, scratch_, stack_;
  unsigned epoch_ = 0;
  std::vector<std::pair<unsigned, std::vector<unsigned>>> runs_;

  // Equal vectors get one number, so sets can be compared by number. Hashes may collide, hence the
  // comparison of contents. The vector is copied, which lets callers pass scratch buffers.
  unsigned intern(const std::vector<unsigned> &v) {
    return table_.find_or_add(
        nstate_hash_of(v), [&](unsigned id) { return sets_[id] == v; },
        [&] {
          sets_.push_back(v);
          return static_cast<unsigned>(sets_.size() - 1);
        });
  }

  uintset_t ivals(const std::vector<unsigned> &states, bool accepting_only) {
    std::vector<unsigned> res;
    for (unsigned s : states) {
      // accepting_ was sized when the view was built, so the sets must not hold NFA states added
      // to the store since.
      if (accepting_only && !accepting_[s]) continue;
      unsigned a = what_interval(bounds_, s);
      if (res.empty() || res.back() != a) res.push_back(a);
    }
    return uintset_t::from_vector(std::move(res));
  }
};

}  // namespace

// Each DFA state stands for a closed set of NFA states. Expansion stops as soon as a newly reached
// set has a single attribute, since the alternatives are then told apart, whether or not the input
// is complete. With live false, messages are held back until the loop is done.
dfa_t nfa_distinguish_view(nfa_view_t &v, bool live) {
  std::time_t started = std::time(nullptr);
  debugprint(1, "NFA has %llu states\n", v.progress_states());
  debugprint(1, "Building distinguishing dfa... ");
  dfa_t d = dfa_create();
  unsigned S = v.start_set();
  unsigned C = v.close(S);
  unsigned start = dfa_fresh_state(d);

  std::vector<unsigned> to_dfa;  // set -> state + 1; 0 when absent
  // Returns -1 for an unknown set, because 0 is a valid answer: the dead state.
  auto find = [&](unsigned set) -> long {
    return set < to_dfa.size() && to_dfa[set] ? long(to_dfa[set]) - 1 : -1;
  };
  auto enter = [&](unsigned set, unsigned state) {
    if (set >= to_dfa.size()) to_dfa.resize(std::max<std::size_t>(set + 1, 2 * to_dfa.size()), 0);
    to_dfa[set] = state + 1;
  };
  // to_nfa, done and queued are indexed by DFA state, with entry 0 for the dead state. That one
  // counts as done and so is never expanded.
  std::vector<unsigned> to_nfa{0, C};
  std::vector<char> done{1, 0};
  enter(C, start);
  enter(S, start);
  enter(0, 0);

  uintset_t f = v.accepted(C);
  if (!f.empty()) dfa_add_final(d, start, f);

  // Messages of the loop, written at once or kept: 'p' a progress mark, 'w' the
  // state-limit warning.
  std::string events;
  auto event = [&](char e) {
    if (!live) {
      events.push_back(e);
    } else if (e == 'p') {
      debugprint(1, "+");
    } else {
      warn("dfa state limit exceeded\n");
    }
  };

  // The states to expand, smallest first: a heap, each state in it once.
  std::vector<unsigned> pending{start};
  std::vector<char> queued{0, 1};
  // The standard heap functions put the largest element on top; the reversed comparison brings out
  // the smallest state.
  auto later = [](unsigned a, unsigned b) { return a > b; };
  std::vector<std::pair<unsigned, uintset_t>> given_up;
  std::vector<std::pair<unsigned, unsigned>> runs;
  while (!pending.empty()) {
    std::pop_heap(pending.begin(), pending.end(), later);
    unsigned s = pending.back();
    pending.pop_back();
    done[s] = 1;
    unsigned c = to_nfa[s];
    if (d.num_states >= state_limit + 1) {
      uintset_t a = v.attributes(c);
      dfa_add_final(d, s, a);
      given_up.push_back({s, a});
      continue;
    }
    unsigned lo;
    v.transitions(c, lo, runs);
    trans_t t;
    t.lo = lo;
    for (const auto &run : runs) {
      // The set is looked up as it stands first, then by its closure. Entering the unclosed set
      // below spares the closure when it turns up again.
      long target = find(run.second);
      if (target < 0) {
        unsigned closed = v.close(run.second);
        target = find(closed);
        if (target < 0) {
          // A new state.
          if (d.num_states % 100 == 0) event('p');
          // The state number must equal the index of the entries pushed next, so these steps
          // belong together.
          unsigned n = dfa_fresh_state(d);
          enter(closed, n);
          to_nfa.push_back(closed);
          done.push_back(0);
          queued.push_back(0);
          uintset_t a = v.attributes(closed);
          // With bounds {5}, the set {7, 9} lies wholly in interval 1: the state becomes final
          // with {1} and gets no transitions.
          if (a.size() == 1) {
            dfa_add_final(d, n, a);
            done[n] = 1;
          } else if (d.num_states < state_limit) {
            uintset_t acc = v.accepted(closed);
            if (!acc.empty()) dfa_add_final(d, n, acc);
          } else {
            // The count grows with each new state, so it equals the limit here at most once, and
            // the warning is not repeated.
            if (d.num_states == state_limit) event('w');
            dfa_add_final(d, n, a);
            done[n] = 1;
            given_up.push_back({n, a});
          }
          target = n;
        }
        enter(run.second, static_cast<unsigned>(target));
      }
      unsigned tg = static_cast<unsigned>(target);
      if (!done[tg] && !queued[tg]) {
        queued[tg] = 1;
        pending.push_back(tg);
        std::push_heap(pending.begin(), pending.end(), later);
      }
      // Different NFA sets may have the same closure, so neighbouring runs can lead to one DFA
      // state even though their sets differ.
      if (!t.runs.empty() && t.runs.back().target == tg)
        t.runs.back().end = run.first;
      else
        t.runs.push_back({tg, run.first});
    }
    dfa_set_trans(d, s, std::move(t));
  }
  // Replays the kept messages in their order; with live true there are none.
  for (char e : events) {
    if (e == 'p')
      debugprint(1, "+");
    else
      warn("dfa state limit exceeded\n");
  }

  if (!given_up.empty() && settings.debug) {
    std::vector<unsigned> parent = dfa_spantree(d);
    for (auto it = given_up.rbegin(); it != given_up.rend(); ++it) {
      eprintf("Gave up trying to distinguish alternatives");
      fprint_uintset(stderr, it->second);
      eprintf(" on the following input: ");
      dfa_example(stderr, d, parent, it->first);
    }
  }
  debugprint(1, "elapsed time %d\n", static_cast<int>(std::time(nullptr) - started));
  debugprint(1, "The dfa has %u states\n", d.num_states);
  return d;
}

dfa_t nfa_distinguish(const uintset_t &entries, const uintset_t &accepting,
                      const std::vector<unsigned> &bounds) {
  store_view_t v(entries, accepting, bounds);
  return nfa_distinguish_view(v, true);
}

// ---------------------------------------------------------------------------
// Graph views and examples.

uintgraph_t dfa_onestep(const dfa_t &d) {
  std::vector<unsigned> nodes;
  std::vector<std::pair<unsigned, unsigned>> edges;
  // State 0 is left out both as a node and as a target, so a missing move does not look like a
  // path.
  for (unsigned s = 1; s < d.num_states; ++s) {
    nodes.push_back(s);
    if (const trans_t *t = dfa_trans(d, s))
      for (const trans_run_t &r : t->runs)
        if (r.target) edges.push_back({s, r.target});
  }
  return uintgraph_t::from_edges(std::move(nodes), std::move(edges));
}

uintgraph_t dfa_reachable(const dfa_t &d) { return tc(dfa_onestep(d)); }

dfa_graph_t dfa_graph(const dfa_t &d) {
  dfa_graph_t res;
  std::vector<std::pair<unsigned, unsigned>> edges;
  for (unsigned s = 1; s < d.num_states; ++s)
    if (const trans_t *t = dfa_trans(d, s))
      for (const trans_run_t &r : t->runs)
        if (r.target && r.target < d.num_states) edges.push_back({s, r.target});
  // Node 0 is kept, without edges, so that node numbers equal state numbers.
  res.g.is_key.assign(d.num_states, 1);
  set_edges(res.g, d.num_states, edges);
  res.c = index_scc(res.g);
  return res;
}

// A breadth-first search from state 1, so following parents back gives a shortest input. The
// parent is 0 for state 1 and for states not reached.
std::vector<unsigned> dfa_spantree(const dfa_t &d) {
  std::vector<unsigned> parent(d.num_states, 0);
  if (d.num_states < 2) return parent;
  std::vector<char> visited(d.num_states, 0);
  std::vector<unsigned> frontier{1}, next, succ;
  visited[1] = 1;
  while (!frontier.empty()) {
    next.clear();
    for (unsigned s : frontier) {
      const trans_t *t = dfa_trans(d, s);
      if (!t) continue;
      for (const trans_run_t &r : t->runs) {
        unsigned x = r.target;
        if (x == 0 || x >= d.num_states || visited[x]) continue;
        visited[x] = 1;
        parent[x] = s;
        next.push_back(x);
      }
    }
    // Visiting each level in ascending order makes the parent the smallest state of the previous
    // level that leads to x, whatever the order of the runs.
    std::sort(next.begin(), next.end());
    frontier.swap(next);
  }
  return parent;
}

// Walks from s back to state 1, picking one byte per step, so the bytes are collected last first
// and printed in reverse. parent must come from dfa_spantree on the same d.
void dfa_example(FILE *f, const dfa_t &d, const std::vector<unsigned> &parent, unsigned s) {
  if (s == 1) {
    fprintf(f, "<the empty string>\n");
    flush_message(f);
    return;
  }
  if (s >= parent.size() || parent[s] == 0) {
    fprintf(f, "<no input reaches state %u>\n", s);
    flush_message(f);
    return;
  }
  std::vector<unsigned char> bytes;
  for (unsigned cur = s; cur != 1;) {
    unsigned p = parent[cur];
    const trans_t *t = p ? dfa_trans(d, p) : nullptr;
    bool found = false;
    if (t) {
      unsigned from = t->lo;
      for (const trans_run_t &r : t->runs) {
        if (r.target == cur && from < r.end) {
          // Takes the first printable byte of the run, or its first byte if there is none: a run
          // of bytes 0 to 127 gives 32, the space.
          unsigned c = from;
          for (unsigned b = from; b < r.end; ++b)
            if (isprint(static_cast<int>(b))) {
              c = b;
              break;
            }
          bytes.push_back(static_cast<unsigned char>(c));
          found = true;
          break;
        }
        from = r.end;
      }
    }
    if (!found) {
      fprintf(f, "Internal error: dfa_example\n");
      flush_message(f);
      return;
    }
    cur = p;
  }
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    unsigned char c = *it;
    switch (c) {
      case 7: fputs("\\a", f); break;
      case 8: fputs("\\b", f); break;
      case 12: fputs("\\f", f); break;
      case 10: fputs("\\n", f); break;
      case 13: fputs("\\r", f); break;
      case 9: fputs("\\t", f); break;
      case 11: fputs("\\v", f); break;
      case 92: fputs("\\\\", f); break;
      default:
        if (c < 32 || c > 126)
          fprintf(f, "\\%d%d%d", c >> 6, (c >> 3) & 7, c & 7);
        else
          fprintf(f, "%c", c);
    }
  }
  fputs("\n", f);
  flush_message(f);
}
