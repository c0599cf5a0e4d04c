// The unfolded automaton of a decision: the NFA that in-place expansion would
// build, with its states made only as the subset construction reaches them.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "automata/fa.h"
#include "automata/internal.h"

// note [unfolded automaton]
// Translation walks a rule as a tree and copies a non-recursive symbol's
// automaton at every use, so a state of the expanded NFA is a state of one rule
// node's own fragment (the s and f of a sequence, the states of a literal, ...)
// together with the path of rule nodes and expanded symbols that led to that
// copy. Here every rule node has a template: its own states and edges, exactly
// as its builder makes them, and a box for every sub-fragment (the operands of a
// sequence, each copy of a repetition's body, the rule of an expanded symbol);
// the entry and exit of a box are the entry and exit states of the sub-rule's
// template. A set of NFA states is then a tree: for a template, the set of its
// own states, and for each box the set inside that copy. Trees are interned
// (hash-consed), so equal sets have equal numbers and a set that recurs in many
// copies is stored once; closure, byte steps and unions are computed once per
// interned tree.
//
// A shared symbol R (recursive, or any symbol with expansion off) has one copy
// per alternative, its wrapper (s, f and a box for its rule), whose set is a tree
// of its own beside the alternative's; the wrappers' trees make the
// alternative's wrapper forest (note [wrapper forests]). A use of R is a
// template of three states: a, whose epsilon-transition jumps to R's s; z, the
// use's exit; and o, the use's link in the chain from R's f. Reaching f reaches
// every o and every z of every use of R in every tree of the alternative (the
// chain leads to all of them), so a closed set holds R's f exactly when it holds
// all those states; that set of uses is one interned tree per template, added to
// each tree when f is reached.
//
// The sets numbered here therefore stand for exactly the state sets of the
// expanded NFA, and the subset construction over them builds the same automaton
// that it builds over the NFA store, numbers and all: it never looks at NFA
// state numbers, only at sets, their closures, their byte transitions and which
// alternatives they hold.

namespace {

struct label_edge_t {
  unsigned from, to;  // locals
  const cs_t *label;
  std::vector<cs_run_t> runs;
};

struct tmpl_t {
  unsigned nlocal = 0;
  unsigned entry = 0, exit = 0;  // locals
  std::vector<unsigned> boxes;   // child templates
  // Ports: local l is l; the entry of box k is nlocal + 2k, its exit nlocal + 2k + 1.
  std::vector<unsigned> eps_start, eps_to;
  std::vector<label_edge_t> labels;
  int shared = -1;              // the symbol of a use of a shared symbol: locals a 0, z 1, o 2
  std::vector<unsigned> occurs;  // shared symbols used in the subtree, ascending
  unsigned words = 0;            // of the local bitset
};

// A template under construction.
struct tmpl_builder_t {
  tmpl_t t;
  std::vector<std::pair<unsigned, unsigned>> eps;
  unsigned local() { return t.nlocal++; }
  unsigned box(unsigned child) {
    t.boxes.push_back(child);
    return static_cast<unsigned>(t.boxes.size() - 1);
  }
  // Ports are finished once nlocal is known; boxes are named (box, 0/1) until then.
  struct port_t {
    bool is_box;
    unsigned n;
    bool exit;
  };
  std::vector<std::pair<port_t, port_t>> edges;
  void edge(port_t a, port_t b) { edges.push_back({a, b}); }
  static port_t L(unsigned l) { return {false, l, false}; }
  static port_t in(unsigned b) { return {true, b, false}; }
  static port_t out(unsigned b) { return {true, b, true}; }
  void label(unsigned from, const cs_t *l, unsigned to) {
    t.labels.push_back(label_edge_t{from, to, l, cs2ranges(l)});
  }
  tmpl_t finish() {
    auto port = [&](port_t p) { return p.is_box ? t.nlocal + 2 * p.n + (p.exit ? 1 : 0) : p.n; };
    std::size_t nports = t.nlocal + 2 * t.boxes.size();
    t.eps_start.assign(nports + 1, 0);
    for (const auto &e : edges) ++t.eps_start[port(e.first) + 1];
    for (std::size_t i = 0; i < nports; ++i) t.eps_start[i + 1] += t.eps_start[i];
    t.eps_to.resize(edges.size());
    std::vector<unsigned> fill(t.eps_start.begin(), t.eps_start.end() - 1);
    for (const auto &e : edges) t.eps_to[fill[port(e.first)]++] = port(e.second);
    t.words = (t.nlocal + 31) / 32;
    return std::move(t);
  }
};

struct step_run_t {
  unsigned lo, hi;  // bytes lo .. hi - 1
  unsigned set;
};

// note [shared trees]
// A tree's closure, byte steps, jumps, unions and uses depend on the tree alone,
// and the decisions of one grammar meet the same subtrees over and over (the
// right contexts of its choices run through the same definitions), so the
// interned trees and what is known of them are kept with the grammar's templates
// and shared by its decisions; only the forests and top sets, which name the
// alternatives, are a decision's own. The automaton never depends on the numbers
// of the sets, only on their equality, so sharing changes no automaton. The
// budget counts the sets a decision makes itself; the sets that it finds made
// are ones it would have made, so a decision that exceeds the budget here
// exceeds it on its own too (the other way round, a decision may finish here
// that would not on its own, and then it is exact).
//
// The store is bounded: before a decision, when its sets and steps take more
// than its limit (counted as set_cost and steps_cost count them), it keeps the
// sets the last decision made or found, and the sets inside them, with what is
// known of them, and drops the rest; the limit is then twice what is kept, and
// at least shared_trees_cap bytes. Decisions in a row mostly meet the sets of the
// decision before, so what the next one needs is kept, and a decision that needs
// more than the limit pays for what it makes, not for everything made before it.
// Emptying the whole store instead is a cliff: past the limit, every decision
// makes its sets again. The store is emptied after a decision that exceeded the
// budget.
constexpr std::size_t shared_trees_cap = std::size_t(192) << 20;

// The interned trees of one grammar's templates and what is known of each: its
// closure, byte steps and jumps, unions and uses. None of it depends on the
// decision, so the decisions of a grammar share it (note [shared trees]).
struct tree_store_t {
  struct node_t {
    unsigned tmpl;
    unsigned data;  // offset in pool of the content (see unfolded_t)
  };
  struct memo_t {
    unsigned closed = 0;        // + 1
    unsigned entry_closed = 0;  // + 1
    unsigned steps_begin = 0, steps_end = 0;
    unsigned jumps_begin = 0, jumps_end = 0;
    bool stepped = false, jumped = false;
  };
  pool_vector_t<node_t> nodes;
  pool_vector_t<unsigned> pool;
  pool_vector_t<memo_t> memo;
  intern_table_t node_table;
  pool_vector_t<step_run_t> step_pool;
  pool_vector_t<unsigned> jump_pool;
  u64_map_t unions, uses, empty_entry;
  plain_vector<unsigned> seen;  // == stamp: met in one call
  unsigned stamp = 0;
  // By set: the last decision that made it or found it; decisions count from 1.
  pool_vector_t<unsigned> used;
  unsigned decision = 0;
  std::size_t cost = 0;  // the bytes of the sets and steps, as set_cost and steps_cost count
  // Wrapper forests (note [wrapper forests]): pairs (symbol, set) ascending by
  // symbol, the sets those of the symbols' wrappers; forest 0 is empty.
  struct span_t {
    unsigned begin, size;
  };
  plain_vector<span_t> forests;
  plain_vector<unsigned> forest_pool;
  intern_table_t forest_table;
  u64_map_t forest_closed;  // universe << 32 | forest -> its closure in the universe
  u64_map_t entry_forests;  // universe << 32 | symbol -> the closure of its wrapper's entry
  u64_map_t exit_forests;   // universe << 32 | symbol -> the closure of its uses
  u64_map_t forest_unions;  // forest << 32 | forest -> their union
  struct forest_steps_t {
    unsigned begin = 0, end = 0;
    bool made = false;
  };
  plain_vector<forest_steps_t> forest_steps;  // by forest
  plain_vector<step_run_t> forest_step_pool;  // targets are forests, not closed
  std::size_t kept = 0;  // the cost of what the last compaction kept
  // The byte-step targets as they are built, before closure, and the closed set
  // of each (note [closed steps]): found by content in target_table, the
  // contents in target_pool. Emptied when the pool passes target_pool_cap words,
  // and by compaction, which renumbers the sets.
  struct target_t {
    unsigned tmpl, begin, size, closed;
  };
  plain_vector<target_t> targets;
  plain_vector<unsigned> target_pool;
  intern_table_t target_table;
  // By template: targets looked up, and found.
  plain_vector<unsigned> target_tries, target_hits;
  void clear_targets() {
    targets.clear();
    target_pool.clear();
    target_table = intern_table_t();
  }

  tree_store_t() {
    // Set 0 is the empty tree of any template.
    nodes.push_back(node_t{0, 0});
    memo.emplace_back();
    used.push_back(0);
    forests.push_back(span_t{0, 0});
    forest_steps.emplace_back();
  }
  void clear() { *this = tree_store_t(); }
  // What a set of a template of the given words takes, with its share of the
  // table that finds it; and a run of steps.
  static std::size_t set_cost(std::size_t content_words) {
    return sizeof(node_t) + sizeof(memo_t) + 4 * sizeof(unsigned) + content_words * sizeof(unsigned);
  }
  static constexpr std::size_t steps_cost = sizeof(step_run_t);
  bool empty() const { return nodes.size() == 1; }
};

// Keeps the sets that the last decision used and the sets inside them, numbered
// anew in their order, with what is known of them that names only kept sets
// (note [shared trees]).
void compact(tree_store_t &st, const std::vector<tmpl_t> &tmpls) {
  using node_t = tree_store_t::node_t;
  using memo_t = tree_store_t::memo_t;
  std::size_t n = st.nodes.size();
  auto content = [&](std::size_t i) { return st.pool.data() + st.nodes[i].data; };
  auto kids = [&](std::size_t i) { return content(i)[tmpls[st.nodes[i].tmpl].words]; };
  plain_vector<char> keep(n, 0);
  for (std::size_t i = 1; i < n; ++i) keep[i] = st.used[i] == st.decision;
  // The sets inside a set were numbered before it.
  for (std::size_t i = n; i-- > 1;) {
    if (!keep[i]) continue;
    const unsigned *c = content(i) + tmpls[st.nodes[i].tmpl].words;
    for (unsigned k = 0; k < c[0]; ++k) keep[c[2 + 2 * k]] = 1;
  }
  plain_vector<unsigned> renum(n, 0);  // 0: dropped (and the empty set)
  tree_store_t res;
  res.decision = st.decision;
  for (std::size_t i = 1; i < n; ++i) {
    if (!keep[i]) continue;
    unsigned t = st.nodes[i].tmpl, words = tmpls[t].words;
    std::size_t size = words + 1 + 2 * std::size_t(kids(i));
    unsigned id = static_cast<unsigned>(res.nodes.size());
    renum[i] = id;
    std::size_t at = res.pool.size();
    res.nodes.push_back(node_t{t, static_cast<unsigned>(at)});
    res.pool.insert(res.pool.end(), content(i), content(i) + size);
    for (std::size_t k = at + words + 2; k < res.pool.size(); k += 2) res.pool[k] = renum[res.pool[k]];
    res.memo.emplace_back();
    res.used.push_back(st.used[i]);
    res.cost += tree_store_t::set_cost(size);
    const unsigned *c = res.pool.data() + at;
    res.node_table.find_or_add(
        hash_words(c, size, t), [](unsigned) { return false; }, [&] { return id; });
  }
  auto kept = [&](unsigned plus_one) { return plus_one && renum[plus_one - 1] ? renum[plus_one - 1] + 1 : 0; };
  for (std::size_t i = 1; i < n; ++i) {
    if (!keep[i]) continue;
    const memo_t &m = st.memo[i];
    memo_t &r = res.memo[renum[i]];
    r.closed = kept(m.closed);
    r.entry_closed = kept(m.entry_closed);
    if (m.stepped) {
      bool all = true;
      for (unsigned k = m.steps_begin; k < m.steps_end; ++k) all = all && renum[st.step_pool[k].set];
      if (all) {
        r.steps_begin = static_cast<unsigned>(res.step_pool.size());
        for (unsigned k = m.steps_begin; k < m.steps_end; ++k) {
          step_run_t run = st.step_pool[k];
          run.set = renum[run.set];
          res.step_pool.push_back(run);
        }
        r.steps_end = static_cast<unsigned>(res.step_pool.size());
        r.stepped = true;
        res.cost += (r.steps_end - r.steps_begin) * tree_store_t::steps_cost;
      }
    }
    if (m.jumped) {
      r.jumps_begin = static_cast<unsigned>(res.jump_pool.size());
      res.jump_pool.insert(res.jump_pool.end(), st.jump_pool.begin() + m.jumps_begin,
                           st.jump_pool.begin() + m.jumps_end);
      r.jumps_end = static_cast<unsigned>(res.jump_pool.size());
      r.jumped = true;
    }
  }
  st.unions.each([&](std::uint64_t key, unsigned v) {
    unsigned x = renum[key >> 32], y = renum[key & 0xffffffffu];
    if (x && y && renum[v]) res.unions.insert(std::uint64_t(x) << 32 | y, renum[v]);
  });
  st.uses.each([&](std::uint64_t key, unsigned v) {
    if (renum[v]) res.uses.insert(key, renum[v]);
  });
  st.empty_entry.each([&](std::uint64_t key, unsigned v) {
    if (renum[v]) res.empty_entry.insert(key, renum[v]);
  });
  // What is kept stays until the next compaction: no room is left to spare.
  res.nodes.shrink_to_fit();
  res.pool.shrink_to_fit();
  res.memo.shrink_to_fit();
  res.used.shrink_to_fit();
  res.step_pool.shrink_to_fit();
  res.jump_pool.shrink_to_fit();
  st = std::move(res);
  st.clear_targets();
}

}  // namespace

struct unfold_templates_t {
  std::vector<tmpl_t> tmpls;
  std::unordered_map<rule_t, unsigned> by_rule;
  // Templates by shape (note [templates by shape]): rule -> its shape; the
  // shapes, each named by its kind, what translation reads of its own node and
  // the shapes of its operands; shape -> template.
  std::unordered_map<rule_t, unsigned> shape_of;
  std::unordered_map<std::string, unsigned> shapes;
  std::unordered_map<unsigned, unsigned> by_shape;
  std::vector<int> wrappers;  // by symbol
  // By shared symbol: the shared symbols whose wrappers use it, as wrappers are made.
  std::vector<std::vector<unsigned>> users;
  std::vector<char> universes_made;  // by universe: its wrappers are made
  tree_store_t trees;
};

namespace {

class templates_t {
 public:
  templates_t(nfa_grammar_cache_t &c, bool expand) : c_(c), expand_(expand) {
    std::shared_ptr<unfold_templates_t> &p = c.unfold[expand ? 1 : 0];
    if (!p) p = std::make_shared<unfold_templates_t>();
    t_ = p.get();
    if (t_->wrappers.size() < c.symbols.size()) t_->wrappers.resize(c.symbols.size(), -1);
    if (t_->users.size() < c.symbols.size()) t_->users.resize(c.symbols.size());
  }

  const tmpl_t &operator[](unsigned i) const { return t_->tmpls[i]; }
  tree_store_t &trees() { return t_->trees; }
  const std::vector<unsigned> &users(unsigned sym) const { return t_->users[sym]; }
  std::size_t symbols() const { return c_.symbols.size(); }
  bool in_universe(unsigned u, unsigned s) const { return nfa_in_universe(c_, u, expand_, s); }

  // Makes the wrappers of the symbols of universe u, so that the users of each
  // symbol in it are known.
  void wrappers_of(unsigned u) {
    if (u < t_->universes_made.size() && t_->universes_made[u]) return;
    auto [syms, n] = nfa_universe_symbols(c_, u, expand_);
    for (std::size_t i = 0; i < n; ++i) wrapper(syms[i]);
    if (t_->universes_made.size() <= u) t_->universes_made.resize(u + 1, 0);
    t_->universes_made[u] = 1;
  }

  // note [templates by shape]
  // Translation builds a rule's automaton from the kinds of its nodes, their
  // texts, bounds and counts and the symbols they use, never from where the
  // nodes are, so rules of equal shape have equal templates, and the sets of
  // their states are the same sets. The right contexts of a choice are rules
  // made for it (the rest of a sequence followed by a FOLLOW symbol), but they
  // are the shape of a part of the follow grammar's rules, which the contexts of
  // the choices around it run through: with rules r(i) = *r(i+1) "a", the
  // context of the choice in r(i) is "a" FOLLOW_r(i), the tail of the rule of
  // FOLLOW_r(i+1). Found by shape, the choice in r(i) meets the sets the one in
  // r(i+1) made. A decision's top template is thin (its sub-rules are all boxes:
  // the alternative and the context), so that what lies below it is found by
  // shape too, instead of being taken into a template of the decision's own.
  // 1,000 nested repetitions: 2.4 s to 1.8 s.
  //
  // The template of r (thin: every sub-rule a box), after the nodes that stand
  // for another rule.
  unsigned of(rule_t r, bool thin = false) {
    r = resolve(r);
    auto it = t_->by_rule.find(r);
    if (it != t_->by_rule.end()) return it->second;
    unsigned sh = thin ? 0 : shape(r);
    if (!thin) {
      auto jt = t_->by_shape.find(sh);
      if (jt != t_->by_shape.end()) {
        t_->by_rule.emplace(r, jt->second);
        return jt->second;
      }
    }
    tmpl_t t = build(r, thin);
    unsigned id = add(r, std::move(t));
    if (!thin) t_->by_shape.emplace(sh, id);
    return id;
  }

  // The shape of r after resolve: equal for rules that translation builds
  // alike, node for node. Worked out from the operands up, without recursion
  // (a sequence may hold 10^5 nodes).
  unsigned shape(rule_t r) {
    std::vector<std::pair<rule_t, bool>> todo{{resolve(r), false}};
    while (!todo.empty()) {
      auto [x, ready] = todo.back();
      todo.pop_back();
      if (t_->shape_of.count(x)) continue;
      const kind_t *k = x->k;
      std::vector<rule_t> ops;
      bool shared = false;
      if (k->kind == rule_kind::Symb) shared = c_.find(k->name) != nullptr;
      if (!shared) {
        switch (k->kind) {
          case rule_kind::Opt:
          case rule_kind::Rcount:
          case rule_kind::Star:
            ops = {resolve(k->body)};
            break;
          case rule_kind::Seq:
          case rule_kind::Alt:
            ops = {resolve(k->left), resolve(k->right)};
            break;
          default:
            break;
        }
      }
      if (!ready) {
        bool all = true;
        for (rule_t o : ops) all = all && t_->shape_of.count(o);
        if (!all) {
          todo.push_back({x, true});
          for (rule_t o : ops)
            if (!t_->shape_of.count(o)) todo.push_back({o, false});
          continue;
        }
      }
      // What emit reads of the node itself; a count (Rcount) is not read.
      std::string key = std::to_string(static_cast<int>(k->kind));
      switch (k->kind) {
        case rule_kind::Symb:  // a use of a shared symbol, or an undefined one
          key += shared ? ":" + std::to_string(c_.id(c_.find(k->name))) : ":u";
          break;
        case rule_kind::Lit:
          key += ":";
          if (k->text) key += k->text;
          break;
        case rule_kind::CharRange:
          key += ":" + std::to_string(k->lo) + ":" + std::to_string(k->hi);
          break;
        case rule_kind::Minus:  // its set, by identity
          key += ":" + std::to_string(reinterpret_cast<std::uintptr_t>(x->charset));
          break;
        case rule_kind::Star:
          key += ":" + std::to_string(k->min) + ":" + std::to_string(k->max.infinity) + ":" +
                 std::to_string(k->max.n);
          break;
        default:
          break;
      }
      for (rule_t o : ops) key += "," + std::to_string(t_->shape_of.at(o));
      unsigned id = static_cast<unsigned>(t_->shapes.size() + 1);
      id = t_->shapes.emplace(key, id).first->second;
      t_->shape_of.emplace(x, id);
    }
    return t_->shape_of.at(resolve(r));
  }

  // The wrapper of the shared symbol sym: s, f and a box for its rule.
  unsigned wrapper(unsigned sym) {
    if (t_->wrappers[sym] >= 0) return static_cast<unsigned>(t_->wrappers[sym]);
    unsigned body = of(c_.symbols[sym].rule);
    tmpl_builder_t b;
    unsigned s = b.local(), f = b.local();
    unsigned k = b.box(body);
    b.edge(b.L(s), b.in(k));
    b.edge(b.out(k), b.L(f));
    b.t.entry = s;
    b.t.exit = f;
    b.t.occurs = t_->tmpls[body].occurs;
    unsigned id = static_cast<unsigned>(t_->tmpls.size());
    t_->tmpls.push_back(b.finish());
    t_->wrappers[sym] = static_cast<int>(id);
    for (unsigned used : t_->tmpls[id].occurs) t_->users[used].push_back(sym);
    return id;
  }

 private:
  nfa_grammar_cache_t &c_;
  bool expand_;
  unfold_templates_t *t_;

  rule_t resolve(rule_t r) {
    for (;;) {
      if (r->kind() == rule_kind::Hash) {
        r = c_.hash_rule(r);
        continue;
      }
      if (r->kind() == rule_kind::Symb) {
        const nfa_symbol_t *sym = c_.find(r->k->name);
        if (sym && nfa_expanded(sym, expand_)) {
          r = sym->rule;
          continue;
        }
      }
      return r;
    }
  }

  unsigned add(rule_t r, tmpl_t t) {
    unsigned id = static_cast<unsigned>(t_->tmpls.size());
    t_->tmpls.push_back(std::move(t));
    t_->by_rule.emplace(r, id);
    return id;
  }

  using port_t = tmpl_builder_t::port_t;
  struct frag_t {
    port_t in, out;
  };
  static constexpr auto L = tmpl_builder_t::L;

  // A template takes in the states of its sub-rules (so that a chain of
  // alternatives or a sequence is one level, not one per node) until it has
  // about this many states and boxes; further sub-rules become boxes.
  static constexpr std::size_t absorb_cap = 16;
  // A sub-rule nested deeper than this in a template becomes a box as well. A
  // sub-rule makes its states only after its own operands, so without a bound a
  // rule nested through repetitions and symbols (r0 = *r1 "a", r1 = *r2 "a", ...)
  // would be taken in whole, and so would each rule inside it, by its own
  // template: templates, and the sets of their states, quadratic in the depth.
  static constexpr unsigned absorb_depth = 16;
  // A repetition of more copies of its body than this (a count as written may
  // be 2^63) makes the automaton too large. The copies are those translation
  // makes: up to the maximum, or the minimum and one more in a loop.
  static constexpr number_t max_copies = 1000000;

  bool thin_ = false;  // a thin template is being built
  tmpl_t build(rule_t r, bool thin) {
    tmpl_builder_t b;
    if (r->kind() == rule_kind::Symb) {
      if (const nfa_symbol_t *sym = c_.find(r->k->name)) {
        // A use of a shared symbol (expanded ones were resolved away): a 0, z 1, o 2.
        b.local();
        b.local();
        b.local();
        b.t.entry = 0;
        b.t.exit = 1;
        b.t.shared = static_cast<int>(c_.id(sym));
        b.t.occurs.push_back(c_.id(sym));
        return b.finish();
      }
    }
    bool saved = thin_;
    thin_ = thin;
    frag_t f = emit(b, r, 0);
    thin_ = saved;
    b.t.entry = f.in.n;
    b.t.exit = f.out.n;
    for (unsigned child : b.t.boxes) {
      const std::vector<unsigned> &o = t_->tmpls[child].occurs;
      if (o.empty()) continue;
      std::vector<unsigned> u;
      std::set_union(b.t.occurs.begin(), b.t.occurs.end(), o.begin(), o.end(), std::back_inserter(u));
      b.t.occurs.swap(u);
    }
    return b.finish();
  }

  bool shared_use(rule_t r) const { return r->kind() == rule_kind::Symb && c_.find(r->k->name); }

  // The fragment of r built into b as its builder would build it: in the
  // template's own states, or (below the top, depth 0) as a box.
  frag_t emit(tmpl_builder_t &b, rule_t r, unsigned depth) {
    r = resolve(r);
    if (depth > 0 &&
        (thin_ || shared_use(r) || b.t.nlocal + b.t.boxes.size() >= absorb_cap || depth > absorb_depth)) {
      unsigned k = b.box(of(r));
      return {tmpl_builder_t::in(k), tmpl_builder_t::out(k)};
    }
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Lit: {
        if (!*k->text) return empty_literal(b);
        unsigned s = b.local(), prev = s;
        for (const char *p = k->text; *p; ++p) {
          unsigned n = b.local();
          b.label(prev, nfa_lit_label(static_cast<unsigned char>(*p)), n);
          prev = n;
        }
        return {L(s), L(prev)};
      }
      case rule_kind::CharRange:
        return act(b, nfa_range_label(k->lo, k->hi));
      case rule_kind::Prose:
        return empty_literal(b);
      case rule_kind::Minus:
        if (r->charset && r->charset != not_cs) return act(b, r->charset);
        return empty_literal(b);
      case rule_kind::Opt: {
        frag_t body = emit(b, k->body, depth + 1);
        frag_t lit = empty_literal(b);
        unsigned s = b.local(), f = b.local();
        b.edge(L(s), body.in);
        b.edge(L(s), lit.in);
        b.edge(body.out, L(f));
        b.edge(lit.out, L(f));
        return {L(s), L(f)};
      }
      case rule_kind::Seq:
      case rule_kind::Alt: {
        frag_t x = emit(b, k->left, depth + 1);
        frag_t y = emit(b, k->right, depth + 1);
        unsigned s = b.local(), f = b.local();
        b.edge(L(s), x.in);
        if (k->kind == rule_kind::Seq) {
          b.edge(x.out, y.in);
        } else {
          b.edge(L(s), y.in);
          b.edge(x.out, L(f));
        }
        b.edge(y.out, L(f));
        return {L(s), L(f)};
      }
      case rule_kind::Rcount:
        return star_loop(b, emit(b, k->body, depth + 1));
      case rule_kind::Star:
        return star(b, k, depth);
      case rule_kind::Hash:
        fail("unresolved list in the unfolded automaton");
      case rule_kind::Symb:
        return empty_literal(b);  // undefined (a shared use is never absorbed)
    }
    fail("unknown rule kind");
  }

  static frag_t empty_literal(tmpl_builder_t &b) {
    unsigned s = b.local(), f = b.local();
    b.edge(L(s), L(f));
    return {L(s), L(f)};
  }

  static frag_t act(tmpl_builder_t &b, const cs_t *label) {
    unsigned s = b.local(), f = b.local();
    b.label(s, label, f);
    return {L(s), L(f)};
  }

  // The loop of mkstar around x: s --> x, exit(x) --> s, s --> f.
  static frag_t star_loop(tmpl_builder_t &b, frag_t x) {
    unsigned s = b.local(), f = b.local();
    b.edge(L(s), x.in);
    b.edge(x.out, L(s));
    b.edge(L(s), L(f));
    return {L(s), L(f)};
  }

  frag_t star(tmpl_builder_t &b, const kind_t *k, unsigned depth) {
    if (k->min == 0 && k->max.infinity) return star_loop(b, emit(b, k->body, depth + 1));
    if (!k->max.infinity && (k->max.n == 0 || k->max.n < k->min)) return empty_literal(b);
    if (k->max.infinity ? k->min >= max_copies : k->max.n > max_copies) throw unfold_budget_exceeded{};
    unsigned s = b.local(), f = b.local();
    if (k->max.infinity) {
      // min copies, then a loop around one more.
      frag_t c = emit(b, k->body, depth + 1);
      b.edge(L(s), c.in);
      for (number_t j = 2; j <= k->min; ++j) {
        frag_t next = emit(b, k->body, depth + 1);
        b.edge(c.out, next.in);
        c = next;
      }
      frag_t loop = star_loop(b, emit(b, k->body, depth + 1));
      b.edge(c.out, loop.in);
      b.edge(loop.out, L(f));
      return {L(s), L(f)};
    }
    number_t n = k->max.n;
    frag_t c = emit(b, k->body, depth + 1);
    b.edge(L(s), c.in);
    if (k->min == 0) b.edge(L(s), L(f));
    for (number_t j = 1; j < n; ++j) {
      frag_t next = emit(b, k->body, depth + 1);
      b.edge(c.out, next.in);
      if (j >= k->min) b.edge(c.out, L(f));
      c = next;
    }
    b.edge(c.out, L(f));
    return {L(s), L(f)};
  }
};

// ---------------------------------------------------------------------------
// Interned trees of sets (note [unfolded automaton]).
//
// The tables are flat and pointer-free, and the work of closure and steps runs
// without allocating: content under construction sits in arena_, addressed by
// index because nested calls may move it.

// A set of interval bounds 0 .. 256.
struct bounds_t {
  std::uint64_t bits[5] = {};
  void add(unsigned lo, unsigned hi) {
    bits[lo >> 6] |= std::uint64_t(1) << (lo & 63);
    bits[hi >> 6] |= std::uint64_t(1) << (hi & 63);
  }
  // The smallest bound at or above b, or 257.
  unsigned next(unsigned b) const {
    for (unsigned w = b >> 6; w < 5; ++w) {
      std::uint64_t x = bits[w];
      if (w == b >> 6) x &= ~std::uint64_t(0) << (b & 63);
      if (x) return w * 64 + static_cast<unsigned>(__builtin_ctzll(x));
    }
    return 257;
  }
  bool empty() const { return !(bits[0] | bits[1] | bits[2] | bits[3] | bits[4]); }
};

class unfolded_t : public nfa_view_t {
 public:
  unfolded_t(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand, std::size_t budget,
             unsigned long long progress)
      : tm_(c, expand), st_(tm_.trees()), budget_(budget), progress_(progress), first_new_(nodes_.size()) {
    for (rule_t r : roots) {
      alt_t a;
      a.root = tm_.of(r, true);
      a.universe = nfa_universe(c, tm_[a.root].occurs, expand);
      tm_.wrappers_of(a.universe);
      alts_.push_back(std::move(a));
    }
    tops_.push_back({0, 0});  // top set 0 is empty
  }

  // A top set holds, for each alternative, its root set and its wrapper forest.
  unsigned start_set() override {
    std::vector<unsigned> top;
    for (const alt_t &a : alts_) {
      top.push_back(with_local(0, a.root, tm_[a.root].entry));
      top.push_back(0);
    }
    return intern_top(top.data(), top.size());
  }

  unsigned close(unsigned set) override {
    if (set == 0) return 0;
    if (set < top_closed_.size() && top_closed_[set]) return top_closed_[set];
    std::vector<unsigned> &top = close_top_;
    top.assign(top_begin(set), top_begin(set) + 2 * alts_.size());
    for (std::size_t a = 0; a < alts_.size(); ++a) close_alt(alts_[a], top[2 * a], top[2 * a + 1]);
    unsigned res = intern_top(top.data(), top.size());
    if (top_closed_.size() < tops_.size()) top_closed_.resize(tops_.size(), 0);
    top_closed_[set] = res;
    top_closed_[res] = res;
    return res;
  }

  void transitions(unsigned set, unsigned &lo, std::vector<std::pair<unsigned, unsigned>> &runs) override {
    runs.clear();
    lo = 255;
    std::size_t ncells = 2 * alts_.size();
    const unsigned *top = top_begin(set);
    // Cell 2a is alternative a's root set, 2a + 1 its wrapper forest.
    for (std::size_t i = 0; i < ncells; i += 2)
      if (top[i] && !memo_[top[i]].stepped) compute_steps(top[i]);
    for (std::size_t i = 1; i < ncells; i += 2)
      if (top[i]) forest_steps(top[i]);
    // From here on nothing computes steps, so the step pools stay where they are.
    sources_.clear();
    bounds_t bounds;
    for (std::size_t i = 0; i < ncells; ++i) {
      unsigned x = top[i];
      if (!x) continue;
      const step_run_t *b, *e;
      if (i % 2 == 0) {
        b = step_pool_.data() + memo_[x].steps_begin;
        e = step_pool_.data() + memo_[x].steps_end;
      } else {
        b = st_.forest_step_pool.data() + st_.forest_steps[x].begin;
        e = st_.forest_step_pool.data() + st_.forest_steps[x].end;
      }
      if (b == e) continue;
      sources_.push_back({static_cast<unsigned>(i), b, e});
      for (const step_run_t *r = b; r != e; ++r) bounds.add(r->lo, r->hi);
    }
    unsigned c = bounds.next(0);
    if (c > 256) return;
    lo = c;
    tscratch_.assign(ncells, 0);
    for (unsigned end; (end = bounds.next(c + 1)) <= 256; c = end) {
      std::fill(tscratch_.begin(), tscratch_.end(), 0);
      for (source_t &src : sources_) {
        while (src.b != src.e && src.b->hi <= c) ++src.b;
        if (src.b != src.e && src.b->lo <= c) tscratch_[src.cell] = src.b->set;
      }
      unsigned target = intern_top(tscratch_.data(), tscratch_.size());
      if (!runs.empty() && runs.back().second == target)
        runs.back().first = end;
      else
        runs.push_back({end, target});
    }
  }

  uintset_t attributes(unsigned set) override {
    std::vector<unsigned> &res = attr_scratch_;
    res.clear();
    const unsigned *top = top_begin(set);
    for (std::size_t a = 0; a < alts_.size(); ++a)
      if (top[2 * a] || top[2 * a + 1]) res.push_back(static_cast<unsigned>(a + 1));
    return uintset_t::from_sorted(res.data(), res.size());
  }

  uintset_t accepted(unsigned set) override {
    std::vector<unsigned> &res = attr_scratch_;
    res.clear();
    const unsigned *top = top_begin(set);
    for (std::size_t a = 0; a < alts_.size(); ++a)
      if (has_local(top[2 * a], tm_[alts_[a].root].exit)) res.push_back(static_cast<unsigned>(a + 1));
    return uintset_t::from_sorted(res.data(), res.size());
  }

  unsigned long long progress_states() override { return progress_; }

 private:
  using node_t = tree_store_t::node_t;
  using memo_t = tree_store_t::memo_t;
  struct alt_t {
    unsigned root;      // the template of the alternative's rule
    unsigned universe;  // the shared symbols it reaches
    u64_map_t closed;   // root << 32 | forest -> index in closed_ of its closure
  };
  using span_t = tree_store_t::span_t;

  templates_t tm_;
  tree_store_t &st_;
  std::size_t budget_;
  unsigned long long progress_;
  std::vector<alt_t> alts_;

  // The content of a set of template t: the bitset of its locals (t.words
  // words), the number m of boxes whose set is not empty, and m pairs (box,
  // set) ascending by box. Wide templates (a repetition of 998 copies) thus cost
  // what their sets hold, not what they could hold.
  pool_vector_t<node_t> &nodes_ = st_.nodes;
  pool_vector_t<unsigned> &pool_ = st_.pool;
  pool_vector_t<memo_t> &memo_ = st_.memo;
  pool_vector_t<unsigned> &used_ = st_.used;
  intern_table_t &node_table_ = st_.node_table;
  pool_vector_t<step_run_t> &step_pool_ = st_.step_pool;
  pool_vector_t<unsigned> &jump_pool_ = st_.jump_pool;
  u64_map_t &unions_ = st_.unions, &uses_ = st_.uses, &empty_entry_ = st_.empty_entry;
  std::size_t first_new_;  // the first set made for this decision
  plain_vector<unsigned> arena_, stack_;  // scratch, used as stacks
  plain_vector<unsigned> cells_, content_;
  struct source_t {
    unsigned cell;
    const step_run_t *b, *e;
  };
  plain_vector<source_t> sources_;
  plain_vector<unsigned> next_, active_, tscratch_;
  struct cached_t {
    std::size_t hash, begin, size;
    unsigned target;
  };
  plain_vector<cached_t> cache_;  // the targets met in one compute_steps
  plain_vector<const label_edge_t *> edges_;
  struct kid_t {
    unsigned box, set, p, end;
  };
  plain_vector<kid_t> kids_;
  plain_vector<step_run_t> runs_;
  plain_vector<unsigned> &seen_ = st_.seen;  // == stamp_: met in this call
  unsigned &stamp_ = st_.stamp;

  plain_vector<span_t> tops_;
  plain_vector<unsigned> top_pool_;
  intern_table_t top_table_;
  plain_vector<unsigned> top_closed_;
  plain_vector<std::pair<unsigned, unsigned>> closed_;  // closures of alternatives: root, forest
  // Scratch of close_forest, by symbol; the stamps say what is set in one call.
  plain_vector<unsigned> sym_set_, sym_stamp_, sym_entered_, sym_exited_, sym_queued_, touched_;
  // Scratch of calls that never run inside themselves: close, attributes and
  // accepted, close_alt, close_forest, forest_of, fix_forest. In the
  // collector's heap, not in plain memory: there the small buffers each
  // decision makes and frees would lie among the store's large ones, which
  // then grow elsewhere (nested repetitions of 2,000 levels: a peak of 457 MB
  // instead of 402).
  std::vector<unsigned> close_top_, attr_scratch_, enter_, own_, pairs_, work_;
  std::vector<char> added_;
  // The union that close_forest makes, by symbol, with its stamps.
  plain_vector<unsigned> acc_set_, acc_stamp_, acc_touched_;
  unsigned acc_call_ = 0;
  // A piece of a closure in close_forest: the closure of entering sym's
  // wrapper, or of what its exit reaches.
  struct piece_t {
    unsigned forest, sym;
    bool exit;
  };
  std::vector<piece_t> pieces_;
  unsigned sym_call_ = 0;

  static bool all_zero(const unsigned *c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (c[i]) return false;
    return true;
  }

  const unsigned *top_begin(unsigned s) const { return top_pool_.data() + tops_[s].begin; }

  // --- trees of sets ---

  const tmpl_t &tmpl_of(unsigned id) const { return tm_[nodes_[id].tmpl]; }
  bool has_local(unsigned id, unsigned l) const {
    return id && (pool_[nodes_[id].data + l / 32] >> (l % 32) & 1);
  }
  bool has_exit(unsigned id, unsigned t) const { return id && has_local(id, tm_[t].exit); }
  // The non-empty boxes of id: count, and the i-th box and set.
  unsigned nkids(unsigned id) const { return id ? pool_[nodes_[id].data + tmpl_of(id).words] : 0; }
  unsigned kid_box(unsigned id, unsigned i) const { return pool_[nodes_[id].data + tmpl_of(id).words + 1 + 2 * i]; }
  unsigned kid_set(unsigned id, unsigned i) const { return pool_[nodes_[id].data + tmpl_of(id).words + 2 + 2 * i]; }

  // The number of the set whose content is c[0 .. n).
  unsigned node(unsigned t, const unsigned *c, std::size_t n) { return node(t, c, n, hash_words(c, n, t)); }
  // The same, with the hash of the content given.
  unsigned node(unsigned t, const unsigned *c, std::size_t n, std::size_t h) {
    if (all_zero(c, tm_[t].words) && c[tm_[t].words] == 0) return 0;
    unsigned res = node_table_.find_or_add(
        h,
        [&](unsigned id) {
          return nodes_[id].tmpl == t && node_size(id) == n &&
                 std::equal(c, c + n, pool_.begin() + nodes_[id].data);
        },
        [&] {
          if (nodes_.size() - first_new_ > budget_) throw unfold_budget_exceeded{};
          unsigned id = static_cast<unsigned>(nodes_.size());
          nodes_.push_back(node_t{t, static_cast<unsigned>(pool_.size())});
          pool_.insert(pool_.end(), c, c + n);
          memo_.emplace_back();
          used_.push_back(0);
          st_.cost += tree_store_t::set_cost(n);
          return id;
        });
    used_[res] = st_.decision;
    return res;
  }
  // The words of id's content.
  std::size_t node_size(unsigned id) const { return tmpl_of(id).words + 1 + 2 * std::size_t(nkids(id)); }

  // Content under construction sits at the top of arena_, from base: the
  // bitset, the count slot, then pairs, kept ascending by box.
  std::size_t push_content(unsigned id, unsigned t) {
    std::size_t base = arena_.size();
    if (id) {
      arena_.insert(arena_.end(), pool_.begin() + nodes_[id].data,
                    pool_.begin() + nodes_[id].data + node_size(id));
    } else {
      arena_.resize(base + tm_[t].words + 1, 0);
    }
    return base;
  }
  // The set content at base describes, dropping boxes whose set became empty.
  unsigned pop_node(unsigned t, std::size_t base) {
    std::size_t w = base + tm_[t].words, out = w + 1;
    for (std::size_t i = w + 1; i < arena_.size(); i += 2)
      if (arena_[i + 1]) {
        arena_[out++] = arena_[i];
        arena_[out++] = arena_[i + 1];
      }
    arena_.resize(out);
    arena_[w] = static_cast<unsigned>((out - w - 1) / 2);
    unsigned res = node(t, arena_.data() + base, out - base);
    arena_.resize(base);
    return res;
  }
  // The position in arena_ of box k's set in the content at base, the pair
  // inserted when missing; the content must be at the top of arena_. hint is
  // where the last lookup found its box.
  std::size_t box_slot(unsigned t, std::size_t base, unsigned k, std::size_t &hint) {
    std::size_t first = base + tm_[t].words + 1, end = arena_.size(), at;
    // Edges mostly lead to the box after the one last looked up.
    if (hint >= first && hint < end && arena_[hint] < k && (hint + 2 == end || arena_[hint + 2] >= k)) {
      at = hint + 2;
    } else if (hint >= first && hint < end && arena_[hint] == k) {
      at = hint;
    } else {
      std::size_t lo = 0, hi = (end - first) / 2;
      while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (arena_[first + 2 * mid] < k)
          lo = mid + 1;
        else
          hi = mid;
      }
      at = first + 2 * lo;
    }
    if (at == end || arena_[at] != k) {
      unsigned pair[2] = {k, 0};
      arena_.insert(arena_.begin() + static_cast<std::ptrdiff_t>(at), pair, pair + 2);
    }
    hint = at;
    return at + 1;
  }

  unsigned with_local(unsigned id, unsigned t, unsigned l) {
    if (has_local(id, l)) return id;
    std::size_t base = push_content(id, t);
    arena_[base + l / 32] |= 1u << (l % 32);
    return pop_node(t, base);
  }

  // The closure of id inside its tree: epsilon-moves within templates and into
  // and out of boxes; jumps to shared symbols are left to close_forest.
  unsigned close_tree(unsigned id) {
    if (id == 0) return 0;
    if (memo_[id].closed) {
      unsigned res = memo_[id].closed - 1;
      used_[res] = st_.decision;
      return res;
    }
    unsigned t = nodes_[id].tmpl;
    unsigned res = close_content(t, push_content(id, t));
    memo_[id].closed = res + 1;
    return res;
  }

  // The closed set of the content of template t at the top of arena_, from base;
  // the content is taken off.
  unsigned close_content(unsigned t, std::size_t base) {
    const tmpl_t &tp = tm_[t];
    std::size_t first = base + tp.words + 1;
    std::size_t sbase = stack_.size();
    for (unsigned l = 0; l < tp.nlocal; ++l)
      if (arena_[base + l / 32] >> (l % 32) & 1) stack_.push_back(l);
    // The copies of a wide repetition are often in equal states, side by side:
    // the last answer is kept.
    unsigned last_in = 0, last_out = 0;
    bool last_exit = false;
    for (std::size_t i = first; i < arena_.size(); i += 2) {
      unsigned k = arena_[i], in = arena_[i + 1];
      if (in != last_in) {
        std::size_t pos = i - base;  // arena_ may move during the nested call
        last_in = in;
        last_out = close_tree(in);
        last_exit = has_exit(last_out, tp.boxes[k]);
        i = base + pos;
      }
      arena_[i + 1] = last_out;
      if (last_exit) stack_.push_back(tp.nlocal + 2 * k + 1);
    }
    std::size_t hint = first;  // where the last box looked up was
    unsigned entry_old = 0, entry_new = 0, entry_tmpl = ~0u;
    while (stack_.size() > sbase) {
      unsigned p = stack_.back();
      stack_.pop_back();
      for (unsigned e = tp.eps_start[p]; e < tp.eps_start[p + 1]; ++e) {
        unsigned q = tp.eps_to[e];
        if (q < tp.nlocal) {
          unsigned &bits = arena_[base + q / 32];
          if (bits >> (q % 32) & 1) continue;
          bits |= 1u << (q % 32);
          stack_.push_back(q);
          continue;
        }
        unsigned k = (q - tp.nlocal) / 2;  // a box entry
        unsigned bt = tp.boxes[k];
        std::size_t slot = box_slot(t, base, k, hint);
        unsigned old = arena_[slot];
        if (!(old == entry_old && bt == entry_tmpl)) {
          entry_old = old;
          entry_tmpl = bt;
          entry_new = close_entry(old, bt);
          slot = box_slot(t, base, k, hint);
        }
        unsigned x = entry_new;
        if (x == old) continue;
        arena_[slot] = x;
        if (!has_exit(old, bt) && has_exit(x, bt)) stack_.push_back(tp.nlocal + 2 * k + 1);
      }
    }
    unsigned res = pop_node(t, base);
    if (res) memo_[res].closed = res + 1;
    return res;
  }

  // The closure of id with the entry of template t added.
  unsigned close_entry(unsigned id, unsigned t) {
    if (id == 0) {
      if (const unsigned *v = empty_entry_.find(t)) return *v;
    } else if (memo_[id].entry_closed) {
      return memo_[id].entry_closed - 1;
    }
    unsigned l = tm_[t].entry, res;
    if (has_local(id, l)) {
      res = close_tree(id);
    } else {
      // Only the closure is numbered, not the set with the entry added.
      std::size_t base = push_content(id, t);
      arena_[base + l / 32] |= 1u << (l % 32);
      res = close_content(t, base);
    }
    if (id == 0)
      empty_entry_.insert(t, res);
    else
      memo_[id].entry_closed = res + 1;
    return res;
  }

  // note [closed steps]
  // The byte steps of a set lead to sets closed within their tree: a target is
  // closed before it is numbered. Numbering the bare targets too stored a set
  // only to close it at once, and on a long right context (s = [x0] [x1] ...)
  // every target is a path of sets from the top of the tree down to the byte
  // read, which was then made twice. Sets made for 3,000 options: 26.2 M before,
  // 6.7 M (the store, holding fewer, is compacted twice instead of at every 200
  // decisions or so); for 1,000 nested repetitions 4.2 M and 2.5 M.
  // Where many sets step to the same bare content (a mail grammar's wide
  // repetitions: 82% of its targets, some of 2,000 words), closing it again
  // each time costs more than finding it, so the bare contents are kept in a
  // table of their own, without the memo of a set, while a template's targets
  // are found there at least once in target_min_hits tries; past that a template
  // whose targets are new each time (a long right context) closes them directly.
  static constexpr std::size_t target_pool_cap = std::size_t(1) << 18;  // words
  static constexpr unsigned target_trial = 64, target_min_hits = 16;

  // The closed set of the bare target of template t at the top of arena_, from
  // base (n words, hash h); the content is taken off.
  unsigned close_target(unsigned t, std::size_t base, std::size_t n, std::size_t h) {
    if (st_.target_tries.size() <= t) {
      st_.target_tries.resize(t + 1, 0);
      st_.target_hits.resize(t + 1, 0);
    }
    unsigned &tries = st_.target_tries[t], &hits = st_.target_hits[t];
    if (tries >= target_trial && hits * target_min_hits < tries) return close_content(t, base);
    ++tries;
    plain_vector<tree_store_t::target_t> &tg = st_.targets;
    plain_vector<unsigned> &pool = st_.target_pool;
    bool made = false;
    unsigned k = st_.target_table.find_or_add(
        h,
        [&](unsigned i) {
          return tg[i].tmpl == t && tg[i].size == n &&
                 std::equal(arena_.begin() + base, arena_.begin() + base + n, pool.begin() + tg[i].begin);
        },
        [&] {
          made = true;
          tg.push_back({t, static_cast<unsigned>(pool.size()), static_cast<unsigned>(n), 0});
          pool.insert(pool.end(), arena_.begin() + base, arena_.begin() + base + n);
          return static_cast<unsigned>(tg.size() - 1);
        });
    if (!made) {
      ++hits;
      arena_.resize(base);
      unsigned res = tg[k].closed;
      used_[res] = st_.decision;
      return res;
    }
    unsigned res = close_content(t, base);
    tg[k].closed = res;
    if (pool.size() > target_pool_cap) st_.clear_targets();
    return res;
  }

  // The byte steps of id: its targets on each run of bytes, closed within
  // their tree (note [closed steps]), where there are any.
  void compute_steps(unsigned id) {
    unsigned t = nodes_[id].tmpl;
    const tmpl_t &tp = tm_[t];
    unsigned m = nkids(id);
    for (unsigned i = 0; i < m; ++i) {
      unsigned x = kid_set(id, i);
      if (!memo_[x].stepped) compute_steps(x);
    }
    // No nested computation of steps below: the scratch tables are this call's.
    bounds_t bounds;
    edges_.clear();
    for (const label_edge_t &e : tp.labels)
      if (has_local(id, e.from)) {
        edges_.push_back(&e);
        for (const cs_run_t &r : e.runs) bounds.add(r.lo, r.hi);
      }
    // The copies of a wide repetition are often in equal states: each distinct
    // set's bounds once.
    ++stamp_;
    if (seen_.size() < nodes_.size()) seen_.resize(nodes_.size(), 0);
    for (unsigned i = 0; i < m; ++i) {
      unsigned x = kid_set(id, i);
      if (seen_[x] == stamp_) continue;
      seen_[x] = stamp_;
      for (unsigned r = memo_[x].steps_begin; r < memo_[x].steps_end; ++r)
        bounds.add(step_pool_[r].lo, step_pool_[r].hi);
    }
    runs_.clear();
    cache_.clear();
    unsigned b = bounds.next(0);
    if (b <= 256) {
      // The boxes whose sets have steps: box, set, and the run of its steps at
      // or after the current byte (p, up to end).
      kids_.clear();
      for (unsigned i = 0; i < m; ++i) {
        unsigned x = kid_set(id, i);
        if (memo_[x].steps_begin != memo_[x].steps_end)
          kids_.push_back(kid_t{kid_box(id, i), x, memo_[x].steps_begin, memo_[x].steps_end});
      }
      for (unsigned next; (next = bounds.next(b + 1)) <= 256; b = next) {
        // The content of the targets on byte b, at the top of arena_.
        std::size_t base = arena_.size();
        arena_.resize(base + tp.words + 1, 0);
        for (const label_edge_t *e : edges_)
          if (cs_member(e->label, b)) arena_[base + e->to / 32] |= 1u << (e->to % 32);
        unsigned prev_set = 0, prev_result = 0;
        for (kid_t &k : kids_) {
          unsigned result = 0;
          if (k.set == prev_set) {
            result = prev_result;
          } else {
            while (k.p < k.end && step_pool_[k.p].hi <= b) ++k.p;
            if (k.p < k.end && step_pool_[k.p].lo <= b) result = step_pool_[k.p].set;
            prev_set = k.set;
            prev_result = result;
          }
          if (result) {
            arena_.push_back(k.box);
            arena_.push_back(result);
          }
        }
        std::size_t n = arena_.size() - base;
        arena_[base + tp.words] = static_cast<unsigned>((n - tp.words - 1) / 2);
        // Bytes of one letter in both cases, say, give equal contents.
        unsigned target = 0;
        bool found = false;
        std::size_t h = hash_words(arena_.data() + base, n, t);
        for (const cached_t &c : cache_)
          if (c.hash == h && c.size == n &&
              std::equal(arena_.begin() + base, arena_.end(), content_.begin() + c.begin)) {
            target = c.target;
            found = true;
            break;
          }
        if (found) {
          arena_.resize(base);
        } else {
          std::size_t cbegin = content_.size();
          content_.insert(content_.end(), arena_.begin() + base, arena_.end());
          // Closure makes no steps, so the scratch tables stay this call's.
          target = close_target(t, base, n, h);
          cache_.push_back({h, cbegin, n, target});
        }
        if (!target) continue;
        if (!runs_.empty() && runs_.back().hi == b && runs_.back().set == target)
          runs_.back().hi = next;
        else
          runs_.push_back({b, next, target});
      }
    }
    content_.clear();
    memo_t &mm = memo_[id];
    mm.steps_begin = static_cast<unsigned>(step_pool_.size());
    step_pool_.insert(step_pool_.end(), runs_.begin(), runs_.end());
    mm.steps_end = static_cast<unsigned>(step_pool_.size());
    st_.cost += runs_.size() * tree_store_t::steps_cost;
    mm.stepped = true;
  }

  // The shared symbols whose uses in id are at their first state (a), ascending,
  // in jump_pool_[begin, end) of the memo.
  void compute_jumps(unsigned id) {
    const tmpl_t &tp = tmpl_of(id);
    std::size_t base = arena_.size();
    if (tp.shared >= 0) {
      if (has_local(id, 0)) arena_.push_back(static_cast<unsigned>(tp.shared));
    } else if (!tp.occurs.empty()) {
      unsigned m = nkids(id);
      for (unsigned i = 0; i < m; ++i) {
        unsigned x = kid_set(id, i);
        if (!memo_[x].jumped) compute_jumps(x);
        arena_.insert(arena_.end(), jump_pool_.begin() + memo_[x].jumps_begin,
                      jump_pool_.begin() + memo_[x].jumps_end);
      }
      std::sort(arena_.begin() + static_cast<std::ptrdiff_t>(base), arena_.end());
      arena_.erase(std::unique(arena_.begin() + static_cast<std::ptrdiff_t>(base), arena_.end()), arena_.end());
    }
    memo_t &mm = memo_[id];
    mm.jumps_begin = static_cast<unsigned>(jump_pool_.size());
    jump_pool_.insert(jump_pool_.end(), arena_.begin() + static_cast<std::ptrdiff_t>(base), arena_.end());
    mm.jumps_end = static_cast<unsigned>(jump_pool_.size());
    mm.jumped = true;
    arena_.resize(base);
  }

  // The states o and z of every use of symbol s in template t's tree.
  unsigned uses(unsigned t, unsigned s) {
    const tmpl_t &tp = tm_[t];
    if (!std::binary_search(tp.occurs.begin(), tp.occurs.end(), s)) return 0;
    std::uint64_t key = std::uint64_t(t) << 32 | s;
    if (const unsigned *v = uses_.find(key)) return *v;
    std::size_t base = push_content(0, t);
    if (tp.shared >= 0) {
      arena_[base] = 1u << 1 | 1u << 2;  // z and o
    } else {
      for (unsigned k = 0; k < tp.boxes.size(); ++k) {
        unsigned x = uses(tp.boxes[k], s);
        if (!x) continue;
        arena_.push_back(k);
        arena_.push_back(x);
      }
    }
    unsigned res = pop_node(t, base);
    uses_.insert(key, res);
    return res;
  }

  // The union of two sets of one template.
  unsigned unite(unsigned x, unsigned y) {
    if (!x) return y;
    if (!y || x == y) return x;
    if (x > y) std::swap(x, y);
    std::uint64_t key = std::uint64_t(x) << 32 | y;
    if (const unsigned *v = unions_.find(key)) return *v;
    unsigned t = nodes_[x].tmpl;
    const tmpl_t &tp = tm_[t];
    std::size_t base = arena_.size();
    for (unsigned i = 0; i < tp.words; ++i)
      arena_.push_back(pool_[nodes_[x].data + i] | pool_[nodes_[y].data + i]);
    arena_.push_back(0);
    unsigned mx = nkids(x), my = nkids(y), i = 0, j = 0;
    while (i < mx || j < my) {
      unsigned kx = i < mx ? kid_box(x, i) : ~0u, ky = j < my ? kid_box(y, j) : ~0u;
      unsigned k = std::min(kx, ky);
      unsigned a = kx == k ? kid_set(x, i++) : 0, b = ky == k ? kid_set(y, j++) : 0;
      unsigned u = unite(a, b);
      arena_.push_back(k);
      arena_.push_back(u);
    }
    unsigned res = pop_node(t, base);
    unions_.insert(key, res);
    return res;
  }

  // --- top sets ---

  // Top sets are mostly empty entries: the hash mixes the others with their
  // positions, in ascending order.
  static std::uint64_t span_hash_start(std::size_t n, std::size_t seed) {
    return 0x9e3779b97f4a7c15ull ^ (seed * 0xff51afd7ed558ccdull) ^ n;
  }
  static void span_hash_add(std::uint64_t &h, std::size_t i, unsigned v) {
    h ^= std::uint64_t(i) << 32 | v;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
  }
  static unsigned intern_span(plain_vector<span_t> &spans, plain_vector<unsigned> &pool, intern_table_t &table,
                              const unsigned *c, std::size_t n, std::size_t seed) {
    std::uint64_t h = span_hash_start(n, seed);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i)
      if (c[i]) {
        any = true;
        span_hash_add(h, i, c[i]);
      }
    if (!any) return 0;
    h ^= h >> 32;
    return table.find_or_add(
        static_cast<std::size_t>(h),
        [&](unsigned id) { return spans[id].size == n && std::equal(c, c + n, pool.begin() + spans[id].begin); },
        [&] {
          spans.push_back(span_t{static_cast<unsigned>(pool.size()), static_cast<unsigned>(n)});
          pool.insert(pool.end(), c, c + n);
          return static_cast<unsigned>(spans.size() - 1);
        });
  }
  unsigned intern_top(const unsigned *top, std::size_t n) { return intern_span(tops_, top_pool_, top_table_, top, n, 2); }

  // --- wrapper forests ---

  // note [wrapper forests]
  // The wrappers of the shared symbols are the same in every alternative and
  // decision of a grammar, so the sets of their states are kept as wrapper
  // forests in the store and shared: an alternative's set is its root set and a
  // forest. What the wrappers do to each other (a use entering a wrapper, a
  // wrapper's exit reaching the uses of its symbol in other wrappers) depends on
  // the forest and on which wrappers the alternative has (its universe: the
  // uses of a symbol in a wrapper outside it are not part of its automaton), so
  // the closure of a forest is made once per universe (close_forest) and the
  // byte steps of a forest once (forest_steps). A closure is put together from
  // two kinds of pieces kept per universe and symbol, the closure of entering a
  // wrapper and the closure of what its exit reaches (entry_forest,
  // exit_forest), so that a forest met once is not walked wrapper by wrapper.
  // The root and the forest meet in
  // close_alt: the root's uses enter wrappers, and the exits of the wrappers of
  // the symbols the root uses reach the root. Closure distributes over union
  // and sets only grow, so every wrapper entered and every symbol's uses added
  // stay so, and only a set that changed is looked at again.

  unsigned forest_size(unsigned f) const { return st_.forests[f].size / 2; }
  const unsigned *forest_pairs(unsigned f) const { return st_.forest_pool.data() + st_.forests[f].begin; }
  // The set of symbol s's wrapper in forest f.
  unsigned forest_set(unsigned f, unsigned s) const {
    const unsigned *p = forest_pairs(f);
    unsigned lo = 0, hi = forest_size(f);
    while (lo < hi) {
      unsigned mid = (lo + hi) / 2;
      if (p[2 * mid] < s)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < forest_size(f) && p[2 * lo] == s ? p[2 * lo + 1] : 0;
  }
  unsigned forest(const unsigned *pairs, std::size_t n) {
    if (n == 0) return 0;
    std::size_t before = st_.forests.size();
    unsigned res = intern_span(st_.forests, st_.forest_pool, st_.forest_table, pairs, 2 * n, 3);
    if (st_.forests.size() > before) {
      st_.forest_steps.emplace_back();
      st_.cost += tree_store_t::set_cost(2 * n);
    }
    return res;
  }

  bool in_universe(unsigned u, unsigned s) const { return tm_.in_universe(u, s); }

  // The closure of an alternative whose root set is root and whose forest is f,
  // in place.
  void close_alt(alt_t &a, unsigned &root, unsigned &f) {
    if (!root && !f) return;
    std::uint64_t key = std::uint64_t(root) << 32 | f;
    if (const unsigned *v = a.closed.find(key)) {
      root = closed_[*v].first;
      f = closed_[*v].second;
      return;
    }
    const tmpl_t &rt = tm_[a.root];
    std::vector<unsigned> &enter = enter_;
    // By symbol of rt.occurs: its uses were added in an earlier round (sets
    // only grow, so they stay).
    std::vector<char> &added = added_;
    added.assign(rt.occurs.size(), 0);
    for (;;) {
      f = close_forest(a.universe, f);
      root = close_tree(root);
      // The root's uses at their first state enter their wrappers.
      enter.clear();
      if (root) {
        if (!memo_[root].jumped) compute_jumps(root);
        for (unsigned j = memo_[root].jumps_begin; j < memo_[root].jumps_end; ++j) {
          unsigned s = jump_pool_[j];
          if (!has_local(forest_set(f, s), tm_[tm_.wrapper(s)].entry)) enter.push_back(s);
        }
      }
      // The exits of the wrappers of the symbols the root uses reach it.
      // The uses of all of them are united first, among themselves (small sets
      // of the root's template, which recur), then with the root once.
      unsigned before = root, reached = 0;
      for (std::size_t i = 0; i < rt.occurs.size(); ++i) {
        unsigned s = rt.occurs[i];
        if (added[i] || !has_exit(forest_set(f, s), tm_.wrapper(s))) continue;
        added[i] = 1;
        reached = unite(reached, uses(a.root, s));
      }
      if (reached) root = unite(root, reached);
      if (enter.empty() && root == before) break;
      // f is closed, and the closure of a union is the union of the closures:
      // the union is known closed.
      for (unsigned s : enter) f = forest_union(f, entry_forest(a.universe, s));
      std::uint64_t fkey = std::uint64_t(a.universe) << 32 | f;
      if (!enter.empty() && !st_.forest_closed.find(fkey)) st_.forest_closed.insert(fkey, f);
    }
    a.closed.insert(key, static_cast<unsigned>(closed_.size()));
    closed_.push_back({root, f});
  }

  // The closure, in universe u, of the entry of symbol s's wrapper alone.
  unsigned entry_forest(unsigned u, unsigned s) {
    std::uint64_t key = std::uint64_t(u) << 32 | s;
    if (const unsigned *v = st_.entry_forests.find(key)) return *v;
    unsigned w = tm_.wrapper(s);
    unsigned pair[2] = {s, with_local(0, w, tm_[w].entry)};
    unsigned res = fix_forest(u, forest(pair, 1));
    st_.entry_forests.insert(key, res);
    return res;
  }

  // The closure, in universe u, of the uses of symbol s in the universe's
  // wrappers: what the exit of s's wrapper reaches.
  unsigned exit_forest(unsigned u, unsigned s) {
    std::uint64_t key = std::uint64_t(u) << 32 | s;
    if (const unsigned *v = st_.exit_forests.find(key)) return *v;
    std::vector<std::pair<unsigned, unsigned>> sets;
    for (unsigned v : tm_.users(s))
      if (in_universe(u, v)) sets.push_back({v, 0});
    std::sort(sets.begin(), sets.end());
    std::vector<unsigned> pairs;
    for (auto &vs : sets) pairs.insert(pairs.end(), {vs.first, uses(tm_.wrapper(vs.first), s)});
    unsigned res = fix_forest(u, forest(pairs.data(), pairs.size() / 2));
    st_.exit_forests.insert(key, res);
    return res;
  }

  // The union of forests f and g.
  unsigned forest_union(unsigned f, unsigned g) {
    if (!f || f == g) return g;
    if (!g) return f;
    if (f > g) std::swap(f, g);
    std::uint64_t key = std::uint64_t(f) << 32 | g;
    if (const unsigned *v = st_.forest_unions.find(key)) return *v;
    std::vector<unsigned> pairs;
    unsigned nf = forest_size(f), ng = forest_size(g), i = 0, j = 0;
    while (i < nf || j < ng) {
      unsigned sf = i < nf ? forest_pairs(f)[2 * i] : ~0u, sg = j < ng ? forest_pairs(g)[2 * j] : ~0u;
      unsigned sym = std::min(sf, sg);
      unsigned x = sf == sym ? forest_pairs(f)[2 * i++ + 1] : 0, y = sg == sym ? forest_pairs(g)[2 * j++ + 1] : 0;
      pairs.insert(pairs.end(), {sym, unite(x, y)});
    }
    unsigned res = forest(pairs.data(), pairs.size() / 2);
    st_.forest_unions.insert(key, res);
    return res;
  }

  void size_scratch() {
    std::size_t nsyms = tm_.symbols();
    if (sym_set_.size() < nsyms) {
      sym_set_.resize(nsyms, 0);
      sym_stamp_.resize(nsyms, 0);
      sym_entered_.resize(nsyms, 0);
      sym_exited_.resize(nsyms, 0);
      sym_queued_.resize(nsyms, 0);
      acc_set_.resize(nsyms, 0);
      acc_stamp_.resize(nsyms, 0);
    }
  }

  // The closure of forest f in universe u (note [wrapper forests]). Closure
  // distributes over union, so it is the union of what each wrapper's set
  // reaches: the set closed within its tree, the closures of the wrappers its
  // uses enter (entry_forest) and, when it holds the wrapper's exit, the
  // closure of the uses of its symbol (exit_forest). Those are the same for
  // every forest of the universe and are kept, so that the forests a byte step
  // reaches, which differ from decision to decision, are closed by a few
  // unions instead of a walk over every wrapper they reach.
  unsigned close_forest(unsigned u, unsigned f) {
    if (f == 0) return 0;
    std::uint64_t key = std::uint64_t(u) << 32 | f;
    if (const unsigned *v = st_.forest_closed.find(key)) return *v;
    // The calls below make forests and steps, which moves the pools.
    std::vector<unsigned> &own = own_;
    std::vector<piece_t> &pieces = pieces_;
    own.assign(forest_pairs(f), forest_pairs(f) + 2 * forest_size(f));
    pieces.clear();
    for (std::size_t i = 0; i < own.size(); i += 2) {
      unsigned s = own[i], x = close_tree(own[i + 1]);
      own[i + 1] = x;
      if (!memo_[x].jumped) compute_jumps(x);
      for (unsigned j = memo_[x].jumps_begin; j < memo_[x].jumps_end; ++j) pieces.push_back({0, jump_pool_[j], false});
      if (has_exit(x, tm_.wrapper(s))) pieces.push_back({0, s, true});
    }
    // The pieces already made, largest first, then the others. A piece whose
    // entry or exit state the union of those before it holds lies inside that
    // union, which is closed: it is skipped, and made only when it is not.
    for (piece_t &pc : pieces) {
      std::uint64_t k = std::uint64_t(u) << 32 | pc.sym;
      const unsigned *v = pc.exit ? st_.exit_forests.find(k) : st_.entry_forests.find(k);
      pc.forest = v ? *v : 0;
    }
    std::sort(pieces.begin(), pieces.end(), [&](const piece_t &a, const piece_t &b) {
      if ((a.forest != 0) != (b.forest != 0)) return a.forest != 0;
      unsigned na = forest_size(a.forest), nb = forest_size(b.forest);
      if (na != nb) return na > nb;
      return a.exit != b.exit ? a.exit < b.exit : a.sym < b.sym;
    });
    pieces.erase(std::unique(pieces.begin(), pieces.end(),
                             [](const piece_t &a, const piece_t &b) { return a.exit == b.exit && a.sym == b.sym; }),
                 pieces.end());
    // The union, made in a scratch of its own: making a piece closes forests.
    size_scratch();
    unsigned call = ++acc_call_;
    acc_touched_.clear();
    auto held = [&](unsigned s) { return acc_stamp_[s] == call ? acc_set_[s] : 0u; };
    auto add = [&](unsigned s, unsigned x) {
      if (acc_stamp_[s] != call) {
        acc_stamp_[s] = call;
        acc_set_[s] = x;
        acc_touched_.push_back(s);
      } else {
        acc_set_[s] = unite(acc_set_[s], x);
      }
    };
    unsigned last = 0;
    for (piece_t &pc : pieces) {
      unsigned w = tm_.wrapper(pc.sym);
      if (pc.exit ? has_exit(held(pc.sym), w) : has_local(held(pc.sym), tm_[w].entry)) continue;
      if (!pc.forest) pc.forest = pc.exit ? exit_forest(u, pc.sym) : entry_forest(u, pc.sym);
      if (pc.forest == last) continue;
      last = pc.forest;
      const unsigned *p = forest_pairs(pc.forest);
      for (unsigned i = 0, n = forest_size(pc.forest); i < n; ++i) add(p[2 * i], p[2 * i + 1]);
    }
    for (std::size_t i = 0; i < own.size(); i += 2) add(own[i], own[i + 1]);
    unsigned res = forest_of(acc_touched_, acc_set_);
    st_.forest_closed.insert(key, res);
    if (!st_.forest_closed.find(std::uint64_t(u) << 32 | res)) st_.forest_closed.insert(std::uint64_t(u) << 32 | res, res);
    return res;
  }

  // The forest of the sets by symbol of the symbols touched.
  unsigned forest_of(plain_vector<unsigned> &touched, const plain_vector<unsigned> &sets) {
    std::sort(touched.begin(), touched.end());
    std::vector<unsigned> &pairs = pairs_;
    pairs.clear();
    for (unsigned s : touched)
      if (unsigned x = sets[s]) pairs.insert(pairs.end(), {s, x});
    return forest(pairs.data(), pairs.size() / 2);
  }

  // The closure of forest f in universe u as a fixed point: each wrapper's set
  // closed, the uses entering wrappers, and the exits reaching the uses of
  // their symbols in the universe's wrappers, until nothing changes. For the
  // forests that entry_forest and exit_forest close, which may reach
  // themselves.
  unsigned fix_forest(unsigned u, unsigned f) {
    if (f == 0) return 0;
    std::uint64_t key = std::uint64_t(u) << 32 | f;
    if (const unsigned *v = st_.forest_closed.find(key)) return *v;
    size_scratch();
    unsigned call = ++sym_call_;
    touched_.clear();
    auto get = [&](unsigned s) { return sym_stamp_[s] == call ? sym_set_[s] : 0u; };
    auto set = [&](unsigned s, unsigned x) {
      if (sym_stamp_[s] != call) {
        sym_stamp_[s] = call;
        touched_.push_back(s);
      }
      sym_set_[s] = x;
    };
    std::vector<unsigned> &work = work_;
    work.clear();
    auto queue = [&](unsigned s) {
      if (sym_queued_[s] == call) return;
      sym_queued_[s] = call;
      work.push_back(s);
    };
    for (unsigned i = 0, n = forest_size(f); i < n; ++i) {
      set(forest_pairs(f)[2 * i], forest_pairs(f)[2 * i + 1]);
      queue(forest_pairs(f)[2 * i]);
    }
    while (!work.empty()) {
      unsigned s = work.back();
      work.pop_back();
      sym_queued_[s] = 0;
      unsigned ws = tm_.wrapper(s);
      unsigned x = close_tree(get(s));
      set(s, x);
      if (!memo_[x].jumped) compute_jumps(x);
      // (A body that uses its own symbol changes this very set below.)
      for (unsigned j = memo_[x].jumps_begin; j < memo_[x].jumps_end; ++j) {
        unsigned e = jump_pool_[j];
        if (sym_entered_[e] == call) continue;
        sym_entered_[e] = call;
        unsigned y = close_entry(get(e), tm_.wrapper(e));
        if (y != get(e)) {
          set(e, y);
          queue(e);
        }
      }
      if (sym_exited_[s] == call || !has_exit(get(s), ws)) continue;
      sym_exited_[s] = call;
      for (unsigned v : tm_.users(s)) {
        if (!in_universe(u, v)) continue;
        unsigned y = close_tree(unite(get(v), uses(tm_.wrapper(v), s)));
        if (y != get(v)) {
          set(v, y);
          queue(v);
        }
      }
    }
    unsigned res = forest_of(touched_, sym_set_);
    st_.forest_closed.insert(key, res);
    if (!st_.forest_closed.find(std::uint64_t(u) << 32 | res)) st_.forest_closed.insert(std::uint64_t(u) << 32 | res, res);
    return res;
  }

  // The byte steps of forest f: on each run of bytes, the forest of the targets.
  void forest_steps(unsigned f) {
    if (st_.forest_steps[f].made) return;
    unsigned n = forest_size(f);
    for (unsigned i = 0; i < n; ++i) {
      unsigned x = forest_pairs(f)[2 * i + 1];
      if (!memo_[x].stepped) compute_steps(x);
    }
    struct src_t {
      unsigned sym, p, end;
    };
    std::vector<src_t> srcs;
    bounds_t bounds;
    for (unsigned i = 0; i < n; ++i) {
      unsigned x = forest_pairs(f)[2 * i + 1];
      if (memo_[x].steps_begin == memo_[x].steps_end) continue;
      srcs.push_back({forest_pairs(f)[2 * i], memo_[x].steps_begin, memo_[x].steps_end});
      for (unsigned r = memo_[x].steps_begin; r < memo_[x].steps_end; ++r)
        bounds.add(step_pool_[r].lo, step_pool_[r].hi);
    }
    std::vector<step_run_t> runs;
    std::vector<unsigned> pairs;
    unsigned c = bounds.next(0);
    if (c <= 256) {
      for (unsigned end; (end = bounds.next(c + 1)) <= 256; c = end) {
        pairs.clear();
        for (src_t &src : srcs) {
          while (src.p < src.end && step_pool_[src.p].hi <= c) ++src.p;
          if (src.p < src.end && step_pool_[src.p].lo <= c) pairs.insert(pairs.end(), {src.sym, step_pool_[src.p].set});
        }
        unsigned target = forest(pairs.data(), pairs.size() / 2);
        if (!target) continue;
        if (!runs.empty() && runs.back().hi == c && runs.back().set == target)
          runs.back().hi = end;
        else
          runs.push_back({c, end, target});
      }
    }
    tree_store_t::forest_steps_t &fs = st_.forest_steps[f];
    fs.begin = static_cast<unsigned>(st_.forest_step_pool.size());
    st_.forest_step_pool.insert(st_.forest_step_pool.end(), runs.begin(), runs.end());
    fs.end = static_cast<unsigned>(st_.forest_step_pool.size());
    fs.made = true;
    st_.cost += runs.size() * tree_store_t::steps_cost;
  }
};

}  // namespace

dfa_t unfold_distinguish(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand,
                         std::size_t budget, unsigned long long progress_states) {
  std::shared_ptr<unfold_templates_t> &t = c.unfold[expand ? 1 : 0];
  if (!t) t = std::make_shared<unfold_templates_t>();
  tree_store_t &st = t->trees;
  std::size_t cap = automata_state.store_limit_for_tests ? automata_state.store_limit_for_tests : shared_trees_cap;
  if (st.cost > std::max(cap, 2 * st.kept)) {
    compact(st, t->tmpls);
    st.kept = st.cost;
  }
  ++st.decision;
  try {
    unfolded_t v(c, roots, expand, budget, progress_states);
    return nfa_distinguish_view(v, false);
  } catch (const unfold_budget_exceeded &) {
    st.clear();
    throw;
  }
}
