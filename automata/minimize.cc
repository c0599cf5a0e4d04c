// Minimization: the alphabet compressed into elementary intervals, Hopcroft's
// partition refinement over them, and the result expanded back to bytes.
#include <algorithm>
#include <ctime>
#include <map>

#include "automata/fa.h"

// note [no intervals]
// An automaton in which no state has a transition record has no bounds at all,
// and "the number of bounds minus one" would be -1 intervals. It is taken as 0:
// the refinement then has no pair to work on and keeps the initial partition,
// which is right, since such an automaton tells states apart by their attributes
// alone.

void dfa_compress(dfa_t &d) {
  debugprint(1, "Compressing dfa... ");
  // Bounds are bytes or 256: marked in a table, then numbered in order.
  bool is_bound[257] = {};
  for (const auto &t : d.trans) {
    if (!t) continue;
    is_bound[t->lo] = true;
    for (const trans_run_t &r : t->runs) is_bound[r.end] = true;
  }
  std::vector<unsigned> bounds;
  unsigned number[257];
  for (unsigned b = 0; b <= 256; ++b) {
    number[b] = static_cast<unsigned>(bounds.size());
    if (is_bound[b]) bounds.push_back(b);
  }
  debugprint(1, "%d ranges... ", static_cast<int>(bounds.size()));
  auto index = [&](unsigned b) { return number[b]; };
  for (auto &t : d.trans) {
    if (!t) continue;
    t->lo = index(t->lo);
    for (trans_run_t &r : t->runs) r.end = index(r.end);
  }
  d.num_intervals = bounds.empty() ? 0 : static_cast<unsigned>(bounds.size() - 1);  // note [no intervals]
  d.intervals = std::move(bounds);
  debugprint(1, "done\n");
}

void dfa_expand(dfa_t &d) {
  debugprint(1, "Expanding dfa... ");
  if (d.intervals) {
    const std::vector<unsigned> &iv = *d.intervals;
    for (auto &t : d.trans) {
      if (!t) continue;
      t->lo = iv[t->lo];
      for (trans_run_t &r : t->runs) r.end = iv[r.end];
    }
    d.intervals.reset();
    d.num_intervals = 256;
  }
  debugprint(1, "done\n");
}

delta_inv_t make_delta_inv(const dfa_t &d) {
  delta_inv_t res;
  unsigned k = d.num_intervals, n = d.num_states;
  res.num_intervals = k;
  res.num_states = n;
  std::size_t cells = std::size_t(n) * k;
  // Twice over the transitions: the number of sources of each cell, then the
  // sources themselves, ascending.
  res.start.assign(cells + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      for (std::size_t c = 0; c < cells; ++c) res.start[c + 1] += res.start[c];
      res.preds.resize(res.start[cells]);
    }
    plain_vector<unsigned> fill;
    if (pass == 1) fill.assign(res.start.begin(), res.start.end() - 1);
    for (unsigned q = 0; q < n; ++q) {
      const trans_t *t = dfa_trans(d, q);
      if (!t) continue;
      auto add = [&](unsigned target, unsigned i) {
        std::size_t c = std::size_t(i) * n + target;
        if (pass == 0)
          ++res.start[c + 1];
        else
          res.preds[fill[c]++] = q;
      };
      for (unsigned i = 0; i < t->lo && i < k; ++i) add(0, i);  // to the dead state
      unsigned from = t->lo;
      for (const trans_run_t &r : t->runs) {
        for (unsigned i = from; i < r.end && i < k; ++i) add(r.target, i);
        from = r.end;
      }
    }
  }
  return res;
}

uintset_t B_delta_inv(const delta_inv_t &inv, const uintset_t &s, unsigned i) {
  std::vector<unsigned> res;
  for (unsigned q : s) res.insert(res.end(), inv.begin(q, i), inv.end(q, i));
  return uintset_t::from_vector(std::move(res));
}

dfa_worklist_t::dfa_worklist_t(std::size_t size) : entry_(size + 1, -1) {
  entry_[size] = static_cast<long>(size);
}

void dfa_worklist_t::L_insert_f(std::size_t x) {
  if (entry_[x] >= 0) return;
  std::size_t head = entry_.size() - 1;
  entry_[x] = entry_[head];
  entry_[head] = static_cast<long>(x);
}

bool dfa_worklist_t::L_next_f(std::size_t &x) {
  std::size_t head = entry_.size() - 1;
  if (static_cast<std::size_t>(entry_[head]) == head) return false;
  x = static_cast<std::size_t>(entry_[head]);
  entry_[head] = entry_[x];
  return true;
}

namespace {

dfa_t trivial_result(const dfa_t &d, std::time_t started) {
  dfa_t m = dfa_create();
  m.intervals = d.intervals;
  m.num_intervals = d.num_intervals;
  dfa_fresh_state(m);
  debugprint(1, "+elapsed time %d\n", static_cast<int>(std::time(nullptr) - started));
  return m;
}

}  // namespace

dfa_t dfa_minimize0(const dfa_t &d) {
  std::time_t started = std::time(nullptr);
  debugprint(1, "Minimizing... ");
  unsigned n = d.num_states;
  unsigned k = d.num_intervals;

  // The initial partition: the non-final states, then one block per attribute set
  // in the order of their first final state.
  plain_vector<unsigned> block(n, 0);
  std::vector<std::vector<unsigned>> blocks(1);
  auto less = [](const uintset_t &a, const uintset_t &b) { return set_cmp(a, b) < 0; };
  std::map<uintset_t, unsigned, decltype(less)> by_attrs(less);
  for (unsigned q = 0; q < n; ++q) {
    auto it = d.final_attrs.find(q);
    if (it == d.final_attrs.end()) {
      blocks[0].push_back(q);
      continue;
    }
    auto b = by_attrs.find(it->second);
    if (b == by_attrs.end()) {
      b = by_attrs.emplace(it->second, static_cast<unsigned>(blocks.size())).first;
      blocks.emplace_back();
    }
    block[q] = b->second;
    blocks[b->second].push_back(q);
  }
  std::size_t m = blocks.size();

  dfa_worklist_t work(std::size_t(k + 1) * n);
  for (std::size_t b = 0; b < m; ++b)
    for (unsigned i = 0; i < k; ++i) work.L_insert_f(std::size_t(k) * b + i);
  if (m <= 1) return trivial_result(d, started);

  // The blocks as ranges of one array of states: block b is elems[first[b] ..
  // first[b] + size[b]), and pos[q] is where q is. Splitting a block moves the
  // states of P to the front of its range, so it costs what P holds there; the
  // order of the states inside a range has no effect on the result.
  plain_vector<unsigned> elems, pos(n), first, size;
  for (const std::vector<unsigned> &bl : blocks) {
    first.push_back(static_cast<unsigned>(elems.size()));
    size.push_back(static_cast<unsigned>(bl.size()));
    for (unsigned q : bl) {
      pos[q] = static_cast<unsigned>(elems.size());
      elems.push_back(q);
    }
  }
  blocks.clear();
  std::size_t nblocks = m;

  delta_inv_t inv = make_delta_inv(d);
  plain_vector<unsigned> in_p(n, 0);  // == stamp: the state is in P
  // By block: == stamp when touched; the states of P it holds, and those moved
  // (in the collector's heap: one more block in plain memory between the
  // store's large ones makes them grow elsewhere, see unfold.cc).
  plain_vector<unsigned> touched_at(n, 0), in_front(n, 0);
  std::vector<unsigned> placed(n, 0);
  unsigned stamp = 0;
  plain_vector<unsigned> p, touched;
  std::size_t x;
  while (work.L_next_f(x)) {
    unsigned b = static_cast<unsigned>(x / k), i = static_cast<unsigned>(x % k);
    ++stamp;
    p.clear();
    for (unsigned e = first[b], end = first[b] + size[b]; e < end; ++e)
      for (const unsigned *s = inv.begin(elems[e], i); s != inv.end(elems[e], i); ++s)
        if (in_p[*s] != stamp) {
          in_p[*s] = stamp;
          p.push_back(*s);
        }
    // How many states of P each block holds; then P's states are moved to the
    // front of the blocks that split (a block that P covers does not, and the
    // states of the predecessors of a large block often cover most blocks).
    touched.clear();
    bool splits = false;
    for (unsigned q : p) {
      unsigned bq = block[q];
      if (touched_at[bq] != stamp) {
        touched_at[bq] = stamp;
        in_front[bq] = 0;
        touched.push_back(bq);
      }
      ++in_front[bq];
    }
    for (unsigned bq : touched) {
      placed[bq] = 0;
      splits = splits || in_front[bq] < size[bq];
    }
    if (splits) {
      for (unsigned q : p) {
        unsigned bq = block[q];
        if (in_front[bq] == size[bq]) continue;
        unsigned to = first[bq] + placed[bq]++, from = pos[q];
        std::swap(elems[from], elems[to]);
        pos[elems[from]] = from;
        pos[q] = to;
      }
    }
    // The touched blocks in ascending order: sorted, or when they are many, by
    // a look at every block.
    if (touched.size() > 64 && touched.size() * 8 > nblocks) {
      touched.clear();
      for (unsigned xb = 0; xb < nblocks; ++xb)
        if (touched_at[xb] == stamp) touched.push_back(xb);
    } else {
      std::sort(touched.begin(), touched.end());
    }
    for (unsigned xb : touched) {
      unsigned inside = in_front[xb], rest = size[xb] - inside;
      if (rest == 0) continue;
      unsigned y = static_cast<unsigned>(nblocks++);
      for (unsigned j = 0; j < k; ++j) {
        std::size_t xj = std::size_t(k) * xb + j, yj = std::size_t(k) * y + j;
        if (!work.entered(xj))
          work.L_insert_f(inside < rest ? xj : yj);
        else
          work.L_insert_f(yj);
      }
      first.push_back(first[xb] + inside);
      size.push_back(rest);
      size[xb] = inside;
      for (unsigned e = first[y], end = first[y] + rest; e < end; ++e) block[elems[e]] = y;
    }
  }

  // The dead state's block becomes 0, the start state's block 1.
  auto exchange = [&](unsigned a, unsigned c) {
    for (unsigned &bq : block)
      if (bq == a)
        bq = c;
      else if (bq == c)
        bq = a;
  };
  if (block[0] != 0) exchange(0, block[0]);
  unsigned o = n > 1 ? block[1] : 0;
  if (o == 0) return trivial_result(d, started);
  if (o > 1) exchange(1, o);

  dfa_t res = dfa_create();
  res.num_states = static_cast<unsigned>(nblocks);
  res.intervals = d.intervals;
  res.num_intervals = d.num_intervals;
  plain_vector<char> represented(nblocks, 0);
  for (unsigned q = 0; q < n; ++q) {
    unsigned bq = block[q];
    if (bq == 0 || represented[bq]) continue;
    represented[bq] = 1;
    auto it = d.final_attrs.find(q);
    if (it != d.final_attrs.end()) dfa_add_final(res, bq, it->second);
    if (const trans_t *t = dfa_trans(d, q)) {
      trans_t copy = *t;
      for (trans_run_t &r : copy.runs) r.target = block[r.target];
      dfa_set_trans(res, bq, std::move(copy));
    }
  }
  debugprint(1, "Minimization from %u states to %u states\n", d.num_states, res.num_states);
  debugprint(1, "elapsed time %d\n", static_cast<int>(std::time(nullptr) - started));
  return res;
}

dfa_t dfa_minimize(dfa_t &d) {
  dfa_compress(d);
  dfa_t res = dfa_minimize0(d);
  dfa_expand(res);
  return res;
}
