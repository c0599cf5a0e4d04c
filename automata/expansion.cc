// What the automaton rule2nfa would build for a decision holds, found without
// building it: its number of states, its construction warnings, and the set
// differences it cannot translate.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "automata/fa.h"
#include "automata/internal.h"

// note [expansion counts]
// Translation walks a rule as a tree, with a new copy of a non-recursive symbol's
// automaton at every use, and a shared symbol's body once per alternative, at its
// first use. So what a rule node gives, counted over the copies, depends on the
// node alone: its states, its warnings, and the shared symbols it uses. Those are
// kept per node, once per grammar, and a decision adds up its alternatives and
// the bodies of the shared symbols they reach. Counts saturate instead of wrapping.

namespace {

struct node_info_t {
  std::uint64_t states = 0;
  std::uint64_t events = 0;             // construction warnings written each time
  std::vector<unsigned> shared;         // shared symbols used, ascending
};

void merge_shared(std::vector<unsigned> &into, const std::vector<unsigned> &from) {
  if (from.empty()) return;
  std::vector<unsigned> res;
  std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(res));
  into.swap(res);
}

}  // namespace

// note [universes]
// The shared symbols an alternative reaches (those its rule uses, those their
// rules use, and so on) are its universe. A symbol's own universe is the same
// for every symbol of its strongly connected component in the graph of shared
// uses, so the universes of all symbols are found in one pass over the
// components, each from those of the components it reaches; an alternative's is
// the union of those of the shared symbols its rule uses, a few unions,
// remembered. Universes are numbered by their symbols, from 1, so that equal
// ones share what is known of them: their states and warnings in the expanded
// automaton, and the closures of wrapper forests (note [wrapper forests] in
// unfold.cc).
struct universes_t {
  bool made = false;
  std::vector<unsigned> spans{0, 0};  // universe u: symbols pool[spans[2u] .. + spans[2u + 1])
  std::vector<unsigned> pool;
  std::vector<std::uint64_t> bits;  // universe u at (u - 1) * words
  std::size_t words = 0;
  intern_table_t table;
  std::vector<std::uint64_t> states{0}, events{0};  // by universe: of the shared bodies
  std::vector<unsigned> of_symbol;                   // by symbol
  u64_map_t unions;
};

struct expansion_memo_t {
  std::unordered_map<rule_t, node_info_t> info[2];  // by expand
  universes_t universes[2];                          // by expand
  std::unordered_set<rule_t> scanned;                 // warnings already looked for
  bool tainted_known = false;
  std::vector<char> tainted;  // by symbol: reaches a difference of non-sets
  std::unordered_map<rule_t, bool> tainted_rules;  // the same by rule node
  // By rule node: the first definition whose rule holds it (made when needed).
  std::unordered_map<rule_t, const char *> written_in;
};

namespace {

expansion_memo_t &memo(nfa_grammar_cache_t &c) {
  if (!c.expansion) c.expansion = std::make_shared<expansion_memo_t>();
  return *c.expansion;
}

// The copies of its body that translation makes of a Star.
std::uint64_t star_copies(const kind_t *k) {
  if (k->max.infinity) return k->min == 0 ? 1 : sat_add(k->min, 1);
  return k->max.n != 0 && k->max.n >= k->min ? k->max.n : 0;
}

bool bad_minus(rule_t r) { return r->kind() == rule_kind::Minus && !(r->charset && r->charset != not_cs); }

// Pushes the sub-rules that translation of r visits, the last one first, so that
// popping visits them in order; a symbol is not followed.
void push_parts(nfa_grammar_cache_t &c, rule_t r, std::vector<rule_t> &todo) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Minus:
    case rule_kind::Symb:
      return;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      todo.push_back(k->body);
      return;
    case rule_kind::Star:
      if (star_copies(k)) todo.push_back(k->body);
      return;
    case rule_kind::Hash:
      todo.push_back(c.hash_rule(r));
      return;
    case rule_kind::Seq:
    case rule_kind::Alt:
      todo.push_back(k->right);
      todo.push_back(k->left);
      return;
  }
  fail("unknown rule kind");
}

class counter_t {
 public:
  counter_t(nfa_grammar_cache_t &c, bool expand)
      : c_(c), expand_(expand), info_(memo(c).info[expand ? 1 : 0]) {}

  const node_info_t &info(rule_t r) {
    auto it = info_.find(r);
    if (it != info_.end()) return it->second;
    node_info_t res = compute(r);
    return info_.emplace(r, std::move(res)).first->second;
  }

 private:
  nfa_grammar_cache_t &c_;
  bool expand_;
  std::unordered_map<rule_t, node_info_t> &info_;

  // states + copies * what body gives
  static void add(node_info_t &res, const node_info_t &body, std::uint64_t copies) {
    res.states = sat_add(res.states, sat_mul(copies, body.states));
    res.events = sat_add(res.events, sat_mul(copies, body.events));
    if (copies) merge_shared(res.shared, body.shared);
  }

  node_info_t compute(rule_t r) {
    const kind_t *k = r->k;
    node_info_t res;
    switch (k->kind) {
      case rule_kind::Lit: {
        std::size_t n = strlen(k->text);
        res.states = n ? 1 + n : 2;
        return res;
      }
      case rule_kind::CharRange:
        res.states = 2;
        return res;
      case rule_kind::Prose:
        res.states = 2;
        res.events = 1;
        return res;
      case rule_kind::Minus:
        res.states = 2;
        res.events = bad_minus(r) ? 1 : 0;
        return res;
      case rule_kind::Opt:
        res.states = 4;
        add(res, info(k->body), 1);
        return res;
      case rule_kind::Seq:
      case rule_kind::Alt:
        res.states = 2;
        add(res, info(k->left), 1);
        add(res, info(k->right), 1);
        return res;
      case rule_kind::Rcount:
        res.states = 2;
        add(res, info(k->body), 1);
        return res;
      case rule_kind::Star:
        // min copies and a loop (s and f) around one more, or up to max copies.
        res.states = k->max.infinity && k->min ? 4 : 2;
        add(res, info(k->body), star_copies(k));
        return res;
      case rule_kind::Hash:
        return info(c_.hash_rule(r));
      case rule_kind::Symb: {
        const nfa_symbol_t *sym = c_.find(k->name);
        if (!sym) {
          res.states = 2;
          res.events = 1;
          return res;
        }
        if (nfa_expanded(sym, expand_)) return info(sym->rule);
        res.states = 3;
        res.shared.push_back(c_.id(sym));
        return res;
      }
    }
    fail("unknown rule kind");
  }
};

// The number of the universe of syms (ascending), entered with its counts when
// new.
unsigned intern_universe(universes_t &u, counter_t &count, nfa_grammar_cache_t &c, const std::vector<unsigned> &syms) {
  if (syms.empty()) return 0;
  std::vector<unsigned> key(syms);
  for (unsigned &x : key) ++x;  // a symbol 0 would hash as an empty entry
  return u.table.find_or_add(
      hash_words(key.data(), key.size(), 4),
      [&](unsigned id) {
        return u.spans[2 * id + 1] == syms.size() &&
               std::equal(syms.begin(), syms.end(), u.pool.begin() + u.spans[2 * id]);
      },
      [&] {
        unsigned id = static_cast<unsigned>(u.spans.size() / 2);
        u.spans.push_back(static_cast<unsigned>(u.pool.size()));
        u.spans.push_back(static_cast<unsigned>(syms.size()));
        u.pool.insert(u.pool.end(), syms.begin(), syms.end());
        std::size_t base = u.bits.size();
        u.bits.resize(base + u.words, 0);
        std::uint64_t states = 0, events = 0;
        for (unsigned x : syms) {
          u.bits[base + x / 64] |= std::uint64_t(1) << (x % 64);
          const node_info_t &body = count.info(c.symbols[x].rule);
          states = sat_add(states, sat_add(2, body.states));
          events = sat_add(events, body.events);
        }
        u.states.push_back(states);
        u.events.push_back(events);
        return id;
      });
}

// The universe of every shared symbol (note [universes]).
void make_universes(universes_t &u, counter_t &count, nfa_grammar_cache_t &c, bool expand) {
  std::size_t n = c.symbols.size();
  u.words = (n + 63) / 64;
  u.of_symbol.assign(n, 0);
  index_graph_t g;
  g.is_key.assign(n, 1);
  std::vector<std::pair<unsigned, unsigned>> edges;
  for (unsigned s = 0; s < n; ++s) {
    if (nfa_expanded(&c.symbols[s], expand)) continue;
    for (unsigned t : count.info(c.symbols[s].rule).shared) edges.push_back({s, t});
  }
  set_edges(g, n, edges);
  index_components_t comps = index_scc(g);
  std::vector<unsigned> of_comp(comps.members.size(), 0), syms;
  for (unsigned k = 0; k < comps.members.size(); ++k) {
    syms.clear();
    for (unsigned s : comps.members[k]) {
      if (nfa_expanded(&c.symbols[s], expand)) continue;
      syms.push_back(s);
      for (unsigned e = g.start[s]; e < g.start[s + 1]; ++e) {
        unsigned ck = comps.comp[g.succ[e]];
        if (ck == k || !of_comp[ck]) continue;
        unsigned from = u.spans[2 * of_comp[ck]], size = u.spans[2 * of_comp[ck] + 1];
        syms.insert(syms.end(), u.pool.begin() + from, u.pool.begin() + from + size);
      }
    }
    std::sort(syms.begin(), syms.end());
    syms.erase(std::unique(syms.begin(), syms.end()), syms.end());
    of_comp[k] = intern_universe(u, count, c, syms);
    for (unsigned s : comps.members[k]) u.of_symbol[s] = of_comp[k];
  }
  u.made = true;
}

unsigned universe_union(universes_t &u, counter_t &count, nfa_grammar_cache_t &c, unsigned a, unsigned b) {
  if (!a || a == b) return b;
  if (!b) return a;
  if (a > b) std::swap(a, b);
  std::uint64_t key = std::uint64_t(a) << 32 | b;
  if (const unsigned *v = u.unions.find(key)) return *v;
  std::vector<unsigned> syms;
  std::set_union(u.pool.begin() + u.spans[2 * a], u.pool.begin() + u.spans[2 * a] + u.spans[2 * a + 1],
                 u.pool.begin() + u.spans[2 * b], u.pool.begin() + u.spans[2 * b] + u.spans[2 * b + 1],
                 std::back_inserter(syms));
  unsigned res = intern_universe(u, count, c, syms);
  u.unions.insert(key, res);
  return res;
}

}  // namespace

unsigned nfa_universe(nfa_grammar_cache_t &c, const std::vector<unsigned> &shared, bool expand) {
  counter_t count(c, expand);
  universes_t &u = memo(c).universes[expand ? 1 : 0];
  if (!u.made) make_universes(u, count, c, expand);
  unsigned res = 0;
  for (unsigned s : shared) res = universe_union(u, count, c, res, u.of_symbol[s]);
  return res;
}

bool nfa_in_universe(nfa_grammar_cache_t &c, unsigned universe, bool expand, unsigned s) {
  const universes_t &u = memo(c).universes[expand ? 1 : 0];
  return universe && (u.bits[(universe - 1) * u.words + s / 64] >> (s % 64) & 1);
}

std::pair<const unsigned *, std::size_t> nfa_universe_symbols(nfa_grammar_cache_t &c, unsigned universe,
                                                              bool expand) {
  const universes_t &u = memo(c).universes[expand ? 1 : 0];
  return {u.pool.data() + u.spans[2 * universe], u.spans[2 * universe + 1]};
}

expansion_t nfa_expansion(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand) {
  counter_t count(c, expand);
  expansion_t res;
  for (rule_t root : roots) {
    const node_info_t &total = count.info(root);
    // The shared symbols the alternative reaches, each with its body once.
    unsigned u = nfa_universe(c, total.shared, expand);
    const universes_t &us = memo(c).universes[expand ? 1 : 0];
    std::uint64_t states = sat_add(total.states, us.states[u]), events = sat_add(total.events, us.events[u]);
    res.alt_states.push_back(states);
    res.states = sat_add(res.states, states);
    res.warning_events = sat_add(res.warning_events, events);
  }
  return res;
}

void nfa_scan_warnings(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand) {
  expansion_memo_t &m = memo(c);
  std::uint64_t written = 0;
  // Depth first in the order of translation: an expanded symbol's rule at each
  // use, a shared symbol's once per alternative. A node whose walk has ended in
  // this run has written all it can; one whose walk is under way is walked again
  // where translation meets it again (inside the body of a recursive symbol that
  // holds it), and its warnings come there.
  std::vector<std::pair<rule_t, bool>> todo;  // (node, its parts are on the stack)
  std::vector<rule_t> parts;
  for (rule_t root : roots) {
    std::unordered_set<unsigned> entered;  // the shared symbols of this alternative
    todo.push_back({root, false});
    while (!todo.empty()) {
      auto [r, walking] = todo.back();
      if (walking || m.scanned.count(r)) {
        if (walking) m.scanned.insert(r);
        todo.pop_back();
        continue;
      }
      todo.back().second = true;
      const kind_t *k = r->k;
      parts.clear();
      if (k->kind == rule_kind::Prose) {
        if (!automata_state.warned_prose.count(k->text)) written += nfa_warn_prose(k->text);
      } else if (bad_minus(r)) {
        if (!automata_state.warned_minus.count(k)) written += nfa_warn_minus(k);
      } else if (k->kind == rule_kind::Rcount) {
        nfa_warn_repeat_once();
      } else if (k->kind == rule_kind::Symb) {
        if (const nfa_symbol_t *sym = c.find(k->name)) {
          if (nfa_expanded(sym, expand) || entered.insert(c.id(sym)).second) parts.push_back(sym->rule);
        } else if (!automata_state.warned_missing.count(k->name)) {
          written += nfa_warn_missing(k->name);
        }
      }
      push_parts(c, r, parts);
      for (rule_t p : parts) todo.push_back({p, false});
    }
  }
  std::uint64_t events = nfa_expansion(c, roots, expand).warning_events;
  // The warnings written above were counted as repeats by nothing; every other
  // event of the decision is one.
  nfa_count_repeats(events > written ? events - written : 0);
}

namespace {

// Which symbols and rule nodes reach a difference of non-sets: in the graph of
// the rule nodes translation visits (a node to its parts, the use of a symbol to
// its definition's rule), those from which one can be reached. Each node is
// looked at once however many definitions share it, as the contexts of the
// follow grammar share their tails.
void find_tainted(nfa_grammar_cache_t &c, expansion_memo_t &m) {
  std::size_t n = c.symbols.size();
  // Nodes: the symbols 0 .. n - 1, then the rule nodes in the order met.
  std::unordered_map<rule_t, unsigned> index;
  std::vector<rule_t> rules;
  std::vector<std::vector<unsigned>> users(n);  // by node: the nodes that lead to it
  std::vector<rule_t> todo, parts;
  std::vector<unsigned> bad;
  auto node = [&](rule_t r) {
    auto [it, added] = index.emplace(r, static_cast<unsigned>(n + rules.size()));
    if (added) {
      rules.push_back(r);
      users.emplace_back();
      todo.push_back(r);
    }
    return it->second;
  };
  for (unsigned s = 0; s < n; ++s) users[node(c.symbols[s].rule)].push_back(s);
  while (!todo.empty()) {
    rule_t x = todo.back();
    todo.pop_back();
    unsigned ix = index.at(x);
    if (bad_minus(x)) bad.push_back(ix);
    if (x->kind() == rule_kind::Symb) {
      if (const nfa_symbol_t *sym = c.find(x->k->name)) users[c.id(sym)].push_back(ix);
      continue;
    }
    parts.clear();
    push_parts(c, x, parts);
    for (rule_t p : parts) {
      unsigned ip = node(p);
      users[ip].push_back(ix);
    }
  }
  std::vector<char> reaches(n + rules.size(), 0);
  for (unsigned b : bad) reaches[b] = 1;
  while (!bad.empty()) {
    unsigned x = bad.back();
    bad.pop_back();
    for (unsigned u : users[x])
      if (!reaches[u]) {
        reaches[u] = 1;
        bad.push_back(u);
      }
  }
  m.tainted.assign(reaches.begin(), reaches.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < rules.size(); ++i) m.tainted_rules.emplace(rules[i], reaches[n + i] != 0);
  m.tainted_known = true;
}

// Whether translating r reaches a difference of non-sets; rules made after
// find_tainted (the roots of a decision and their right contexts) are judged by
// their parts and remembered.
bool rule_tainted(nfa_grammar_cache_t &c, expansion_memo_t &m, rule_t r) {
  auto known = [&](rule_t x) { return m.tainted_rules.find(x) != m.tainted_rules.end(); };
  if (!known(r)) {
    // Depth first without recursion: a right context can be a chain of
    // thousands of new nodes.
    std::vector<std::pair<rule_t, bool>> todo{{r, false}};
    std::vector<rule_t> parts;
    while (!todo.empty()) {
      auto [x, parts_done] = todo.back();
      if (known(x)) {
        todo.pop_back();
        continue;
      }
      parts.clear();
      if (x->kind() != rule_kind::Symb) push_parts(c, x, parts);
      if (!parts_done) {
        todo.back().second = true;
        for (rule_t p : parts)
          if (!known(p)) todo.push_back({p, false});
        continue;
      }
      todo.pop_back();
      bool res = bad_minus(x);
      if (x->kind() == rule_kind::Symb) {
        const nfa_symbol_t *sym = c.find(x->k->name);
        res = sym && m.tainted[c.id(sym)];
      }
      for (rule_t p : parts) res = res || m.tainted_rules.at(p);
      m.tainted_rules.emplace(x, res);
    }
  }
  return m.tainted_rules.at(r);
}

}  // namespace

namespace {

// The first definition of the grammar whose rule holds r. Rules built from
// others (the follow grammar's contexts) share their nodes and come later, so a
// node is found where it is written.
const char *written_in(nfa_grammar_cache_t &c, expansion_memo_t &m, rule_t r) {
  if (m.written_in.empty()) {
    std::vector<rule_t> todo, parts;
    for (definition_t d : each(c.grammar)) {
      todo.push_back(d->rule);
      while (!todo.empty()) {
        rule_t x = todo.back();
        todo.pop_back();
        if (!m.written_in.emplace(x, d->name).second) continue;
        parts.clear();
        push_parts(c, x, parts);
        todo.insert(todo.end(), parts.begin(), parts.end());
      }
    }
  }
  auto it = m.written_in.find(r);
  return it == m.written_in.end() ? nullptr : it->second;
}

}  // namespace

bad_minus_t nfa_bad_minus(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, const char *within) {
  expansion_memo_t &m = memo(c);
  if (!m.tainted_known) find_tainted(c, m);
  bool any = false;
  for (rule_t r : roots) any = rule_tainted(c, m, r) || any;
  if (!any) return bad_minus_t{};
  // Depth first, as translation goes, through the nodes that lead to a
  // difference; the definition whose rule holds the node.
  std::unordered_set<rule_t> seen;
  std::unordered_set<unsigned> entered;
  std::vector<std::pair<rule_t, const char *>> todo;
  std::vector<rule_t> parts;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.push_back({*it, within});
  while (!todo.empty()) {
    auto [r, owner] = todo.back();
    todo.pop_back();
    if (!seen.insert(r).second) continue;
    if (bad_minus(r)) {
      const char *written = written_in(c, m, r);
      if (!written || !strcmp(written, owner)) return bad_minus_t{owner, nullptr};
      return bad_minus_t{written, owner};
    }
    if (r->kind() == rule_kind::Symb) {
      const nfa_symbol_t *sym = c.find(r->k->name);
      if (sym && m.tainted[c.id(sym)] && entered.insert(c.id(sym)).second) todo.push_back({sym->rule, sym->name});
      continue;
    }
    parts.clear();
    push_parts(c, r, parts);
    for (rule_t p : parts)
      if (rule_tainted(c, m, p)) todo.push_back({p, owner});
  }
  return bad_minus_t{};
}
