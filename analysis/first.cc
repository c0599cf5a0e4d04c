// FIRST and LAST of rules and symbols, the FOLLOW table, and their report.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/analyze.h"
#include "grammar/graph.h"
#include "grammar/table.h"
#include "grammar/util.h"

namespace {

void add_range(cs_t *s, number_t lo, number_t hi) {
  if (hi > 255) hi = 255;
  for (number_t c = lo; c <= hi; ++c) cs_insert(s, static_cast<unsigned>(c));
}

// A quoted literal matches its letters in either case.
void add_both_cases(cs_t *s, char ch) {
  int c = static_cast<unsigned char>(ch);
  cs_insert(s, static_cast<unsigned>(toupper(c)));
  cs_insert(s, static_cast<unsigned>(tolower(c)));
}

void add_symbol(cs_t *s, const cs_table_t &table, const char *name) {
  if (cs_t *t = cs_table_find(table, name)) cs_union(s, t);
}

// What first() and last() read: the FIRST or LAST sets of symbols (nullptr for
// none), and the symbols that can derive the empty string.
struct edge_context_t {
  const cs_table_t *table;
  const empty_set_t &empty;
};

// Whether a repetition whose body can (or cannot) derive the empty string can
// begin and end with the list separator: a list of two or more elements that
// can be empty ("," is two empty elements).
bool separator_at_edges(const kind_t *k, bool body_empty) {
  return k->kind == rule_kind::Hash && body_empty && (k->max.infinity || k->max.n >= 2);
}

// Adds FIRST of r to s (leftwards) or LAST of r (rightwards) and returns
// empty_rule(r): computing both in one walk keeps long sequences linear.
bool edge_chars(const edge_context_t &c, cs_t *s, rule_t r, bool leftwards) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      if (c.table) add_symbol(s, *c.table, k->name);
      return c.empty.contains(k->name);
    case rule_kind::Lit: {
      std::size_t n = strlen(k->text);
      if (n) add_both_cases(s, leftwards ? k->text[0] : k->text[n - 1]);
      return n == 0;
    }
    case rule_kind::CharRange:
      add_range(s, k->lo, k->hi);
      return false;
    case rule_kind::Prose:
      return false;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      edge_chars(c, s, k->body, leftwards);
      return true;
    case rule_kind::Seq: {
      rule_t near = leftwards ? k->left : k->right, far = leftwards ? k->right : k->left;
      if (!edge_chars(c, s, near, leftwards)) return false;
      return edge_chars(c, s, far, leftwards);
    }
    case rule_kind::Alt: {
      bool left = edge_chars(c, s, k->left, leftwards);
      bool right = edge_chars(c, s, k->right, leftwards);
      return left || right;
    }
    case rule_kind::Star:
    case rule_kind::Hash: {
      bool body = repeat_zero(k->max) ? empty_rule(c.empty, k->body)
                                      : edge_chars(c, s, k->body, leftwards);
      if (separator_at_edges(k, body)) edge_chars(c, s, commas(), leftwards);
      return repetition_empty(k, body);
    }
    case rule_kind::Minus:
      // A Minus that is a set is that set. One that minus elimination left is a
      // difference of non-sets: its strings are among those of its left operand,
      // whose characters stand for it (see note [edge tables]).
      if (r->charset && r->charset != not_cs)
        cs_union(s, r->charset);
      else
        edge_chars(c, s, k->left, leftwards);
      return false;
  }
  fail("unknown rule kind");
}

}  // namespace

void first(grammar_t g, cs_t *s, rule_t r) {
  edge_chars({&globals.firstt.of(g), globals.maybe_empty.of(g)}, s, r, true);
}

void last(grammar_t g, cs_t *s, rule_t r) {
  edge_chars({&globals.lastt.of(g), globals.maybe_empty.of(g)}, s, r, false);
}

namespace {

// note [edge tables]
// FIRST(X) is the union of the characters each definition of X begins with by
// itself and FIRST of every symbol that can stand leftmost in X's strings. The
// table is worked out on a graph: a node per symbol holds the characters the
// leaves of its definitions give directly (literals, ranges, set differences,
// list separators) and has an edge to every symbol that can stand leftmost in
// them. FIRST of a symbol is the union of the characters of everything it
// reaches. The strongly connected components come in an order where each
// follows every component it reaches, so one pass in that order unites each
// component's characters with the finished sets of its successors. The result
// is the least solution of the equations of first(), whatever the order of the
// definitions. LAST is the mirror image.
//
// A rule may share parts with itself and with other rules: the follow grammar
// does, since the context of each element of a sequence is the rest of the
// sequence followed by the context of the whole. Walked as trees, such rules take
// time and memory quadratic in the length of the sequence. So a compound part
// that more than one rule node refers to gets a node of its own, is walked once,
// and its parents have an edge to it; a part with one parent is walked as part
// of it.
//
// A difference whose operands are not both sets matches some of the strings of
// its left operand, so the characters of the left operand, a superset, stand
// for it; whether it can be empty stays what the empty-string analysis says (no).
// A definition that holds one gets a warning when a table is built for its
// grammar; grammars made from it (the follow grammar) share its rule nodes, and
// a difference once warned about gives no further warning.
//
// The prose warnings (LAST only) are those of walking each rule as a tree, as
// right_rule() does, and in the same order. A second walk writes them, and it
// only enters parts under which the first walk found prose.

// What a walk found in a rule: whether it can derive the empty string, and
// whether it holds prose where the walk looks.
struct found_t {
  bool empty, prose;
};

// What the walk of note [edge tables] knows of a compound rule node.
struct compound_t {
  unsigned node = 0;            // when it has a node of its own
  unsigned char parents = 0;    // counted up to 2
  bool walked = false;
  found_t found{};
};

// A table from symbol name (by its bytes) to a number, with open addressing
// (see grammar/table.h): one hash of the name per lookup and no allocation per
// entry.
class name_numbers_t {
 public:
  // The number of name; when it has none, it gets next, and fresh is set.
  unsigned find_or_add(const char *name, unsigned next, bool &fresh) {
    std::size_t h = hash(name);
    return table_
        .find_or_add(
            h, [=](const slot_t &s) { return s.name_hash == h && strcmp(s.name, name) == 0; },
            [=] { return slot_t{name, h, next}; }, fresh)
        .number;
  }

 private:
  struct slot_t {
    const char *name = nullptr;
    std::size_t name_hash = 0;
    unsigned number = 0;
    bool empty() const { return !name; }
    std::size_t hash() const { return name_hash; }
  };
  open_table_t<slot_t, 64> table_;

  // FNV-1a over the bytes.
  static std::size_t hash(const char *s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 0x100000001b3ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

class edge_dag_t {
 public:
  // The table of g's definitions; with known, a symbol that known holds starts
  // with the set it has there, and differences not annotated are judged with
  // their symbols resolved in known_in, the grammar known was made for (see
  // init_followt).
  edge_dag_t(grammar_t g, const empty_set_t &empty, bool leftwards,
             const cs_table_t *known = nullptr, grammar_t known_in = nullptr)
      : g_(g), empty_(empty), leftwards_(leftwards), known_(known),
        eval_grammar_(known ? known_in : g) {
    edge_chars({nullptr, empty}, &separator_, commas(), leftwards);
  }

  // The table; warn says whether to warn about the differences of non-sets.
  cs_table_t table(bool warn = true) {
    for (definition_t d : each(g_)) count(d->rule);
    std::vector<unsigned> defined;
    for (definition_t d : each(g_)) defined.push_back(symbol(d->name));
    std::vector<found_t> found;
    std::size_t i = 0;
    for (definition_t d : each(g_)) found.push_back(walk(d->rule, defined[i++]));
    if (!leftwards_) {
      i = 0;
      for (definition_t d : each(g_))
        if (found[i++].prose) report_prose(d->rule);
    }
    // Without a difference of non-sets, which the counting meets if there is
    // one, there is nothing to warn about.
    if (warn && has_bad_minus_) warn_left_operands();
    return closure(defined);
  }

 private:
  grammar_t g_;
  const empty_set_t &empty_;
  bool leftwards_;
  const cs_table_t *known_;
  grammar_t eval_grammar_;
  std::optional<cs_evaluator_t> eval_;  // made at the first difference not annotated
  cs_t separator_{};
  std::vector<cs_t> own_;  // per node, the characters of its leaves
  std::vector<std::pair<unsigned, unsigned>> edges_;
  name_numbers_t symbols_;
  std::vector<const char *> names_;  // per symbol node
  // Filled by the counting; nothing is added after it, so references to
  // entries stay valid during the walk.
  rule_table_t<compound_t> compounds_;
  rule_table_t<bool> minus_walked_;  // the parts bad_minus_nodes has walked
  bool has_bad_minus_ = false;       // the counting met a difference of non-sets

  // Whether r has parts that the walk below goes through: every kind with
  // operands but Minus, which is a leaf of its own.
  static bool is_compound(rule_t r) {
    return r->kind() != rule_kind::Minus && children(r).n != 0;
  }

  // Counts the parents of the compound parts of r, met for the first time.
  void count(rule_t r) {
    if (r->k->kind == rule_kind::Minus) {
      if (!minus_set(r)) {
        has_bad_minus_ = true;
        count(r->k->left);
      }
      return;
    }
    if (!is_compound(r)) return;
    compound_t &c = compounds_[r];
    if (c.parents++) {
      c.parents = 2;
      return;
    }
    for (rule_t part : children(r)) count(part);
  }

  unsigned new_node() {
    own_.push_back(cs_t{});
    return static_cast<unsigned>(own_.size() - 1);
  }

  unsigned symbol(const char *name) {
    bool fresh;
    unsigned res = symbols_.find_or_add(name, static_cast<unsigned>(own_.size()), fresh);
    if (!fresh) return res;
    new_node();
    if (known_)
      if (const cs_t *set = cs_table_find(*known_, name)) own_[res] = *set;
    names_.resize(own_.size(), nullptr);
    names_[res] = name;
    return res;
  }

  // The set of a difference, or nullptr when it is not a set. The checks can run
  // before minus elimination: differences are then judged by evaluation.
  const cs_t *minus_set(rule_t r) {
    if (r->charset) return r->charset == not_cs ? nullptr : r->charset;
    if (!eval_) eval_.emplace(eval_grammar_);
    return eval_->rule_set(r);
  }

  // Adds what r gives to node from: characters, edges, or an edge to r's node.
  found_t walk(rule_t r, unsigned from) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Symb:
        edges_.push_back({from, symbol(k->name)});
        return {empty_.contains(k->name), false};
      case rule_kind::Lit: {
        std::size_t n = strlen(k->text);
        if (n) add_both_cases(&own_[from], leftwards_ ? k->text[0] : k->text[n - 1]);
        return {n == 0, false};
      }
      case rule_kind::CharRange:
        add_range(&own_[from], k->lo, k->hi);
        return {false, false};
      case rule_kind::Prose:
        return {false, true};
      case rule_kind::Minus:
        // A difference of non-sets counts as its left operand, but it can neither
        // be empty nor have prose to report, as right_rule() does not look inside.
        if (const cs_t *set = minus_set(r))
          cs_union(&own_[from], set);
        else
          walk(k->left, from);
        return {false, false};
      case rule_kind::Opt:
      case rule_kind::Rcount:
      case rule_kind::Seq:
      case rule_kind::Alt:
      case rule_kind::Star:
      case rule_kind::Hash:
        break;
    }
    compound_t &c = compounds_.at(r);
    if (c.parents < 2) {
      c.found = parts(r, from);
    } else {
      if (!c.walked) {
        c.node = new_node();
        c.found = parts(r, c.node);
        c.walked = true;
      }
      edges_.push_back({from, c.node});
    }
    return c.found;
  }

  // Walks the parts of the compound rule r into node.
  found_t parts(rule_t r, unsigned node) {
    const kind_t *k = r->k;
    if (k->kind == rule_kind::Seq) {
      rule_t near = leftwards_ ? k->left : k->right, far = leftwards_ ? k->right : k->left;
      found_t res = walk(near, node);
      if (!res.empty) return res;
      found_t rest = walk(far, node);
      return {rest.empty, res.prose || rest.prose};
    }
    if (k->kind == rule_kind::Alt) {
      found_t left = walk(k->left, node);
      found_t right = walk(k->right, node);
      return {left.empty || right.empty, left.prose || right.prose};
    }
    if (k->kind == rule_kind::Opt || k->kind == rule_kind::Rcount) {
      found_t res = walk(k->body, node);
      res.empty = true;
      return res;
    }
    found_t res{false, false};
    bool body;
    if (repeat_zero(k->max)) {
      body = empty_rule(empty_, k->body);
    } else {
      res = walk(k->body, node);
      body = res.empty;
    }
    if (separator_at_edges(k, body)) cs_union(&own_[node], &separator_);
    res.empty = repetition_empty(k, body);
    return res;
  }

  bool empty(rule_t r) {
    return is_compound(r) ? compounds_.at(r).found.empty : empty_rule(empty_, r);
  }

  // Writes the prose warnings that a tree walk of r would write.
  void report_prose(rule_t r) {
    const kind_t *k = r->k;
    switch (k->kind) {
      case rule_kind::Symb:
      case rule_kind::Lit:
      case rule_kind::CharRange:
      case rule_kind::Minus:
        return;
      case rule_kind::Prose:
        eprintf("Warning: cannot determine the right symbols of prose:\n<%s>\n", k->text);
        return;
      case rule_kind::Opt:
      case rule_kind::Rcount:
      case rule_kind::Seq:
      case rule_kind::Alt:
      case rule_kind::Star:
      case rule_kind::Hash:
        break;
    }
    if (!compounds_.at(r).found.prose) return;
    if (k->kind == rule_kind::Seq) {
      rule_t near = leftwards_ ? k->left : k->right, far = leftwards_ ? k->right : k->left;
      report_prose(near);
      if (empty(near)) report_prose(far);
    } else if (k->kind == rule_kind::Alt) {
      report_prose(k->left);
      report_prose(k->right);
    } else if (!(k->kind == rule_kind::Star || k->kind == rule_kind::Hash) || !repeat_zero(k->max)) {
      report_prose(k->body);
    }
  }

  // Adds to out the differences of non-sets in r that no rule walked before has
  // led to. A part walked before is skipped: its differences have been added
  // already, and warned about, so it cannot make a definition's warning fresh;
  // walked again, the shared parts of the follow grammar would take time
  // quadratic in the length of a sequence.
  void bad_minus_nodes(rule_t r, std::vector<rule_t> &out) {
    rule_stack_t todo;
    todo.push(r);
    while (!todo.empty()) {
      rule_t t = todo.pop();
      rule_children_t parts = children(t);
      if (parts.n == 0) continue;
      bool &walked = minus_walked_[t];
      if (walked) continue;
      walked = true;
      if (t->kind() == rule_kind::Minus) {
        // The operands of a difference of sets are sets, which hold no
        // difference of non-sets.
        if (minus_set(t)) continue;
        out.push_back(t);
      }
      for (rule_t part : parts) todo.push(part);
    }
  }


  // Warns for each definition holding a difference of non-sets not yet warned
  // about; see note [edge tables].
  void warn_left_operands() {
    std::vector<rule_t> found;
    for (definition_t d : each(g_)) {
      found.clear();
      bad_minus_nodes(d->rule, found);
      bool fresh = false;
      for (rule_t m : found) fresh |= analysis_warned.minus_left_operand.insert(m).second;
      if (fresh)
        warn("in the definition of %s, a difference of operands that are not both character sets "
             "counts as its left operand in FIRST and LAST sets, which may then hold too much\n",
             d->name);
    }
  }

  // The characters every defined symbol reaches.
  cs_table_t closure(const std::vector<unsigned> &defined) {
    std::size_t n = own_.size();
    index_graph_t ig;
    ig.is_key.assign(n, 0);
    set_edges(ig, n, edges_);
    index_components_t c = index_scc(ig);
    std::vector<cs_t> reach(c.members.size(), cs_t{});
    for (std::size_t k = 0; k < c.members.size(); ++k) {
      for (unsigned v : c.members[k]) {
        cs_union(&reach[k], &own_[v]);
        for (unsigned e = ig.start[v]; e < ig.start[v + 1]; ++e) {
          unsigned w = c.comp[ig.succ[e]];
          if (w != k) cs_union(&reach[k], &reach[w]);
        }
      }
    }
    cs_table_t res;
    for (unsigned v : defined)
      if (!res.count(names_[v])) res.emplace(names_[v], cs_dup(&reach[c.comp[v]]));
    return res;
  }
};

cs_t *lookup(const cs_table_t &t, const char *name, const char *table) {
  cs_t *res = cs_table_find(t, name);
  if (!res) fail("no %s entry for symbol %s", table, name);
  return res;
}

}  // namespace

cs_table_t first_table(grammar_t g) { return first_table(g, maybe_empty_set(g)); }

cs_table_t first_table(grammar_t g, const empty_set_t &empty) {
  return edge_dag_t(g, empty, true).table();
}

cs_table_t last_table(grammar_t g) {
  empty_set_t empty = maybe_empty_set(g);
  return edge_dag_t(g, empty, false).table();
}

void init_firstt(grammar_t g) {
  if (globals.firstt.filled_for(g)) return;
  init_maybe_empty(g);
  globals.firstt.fill(g, edge_dag_t(g, globals.maybe_empty.of(g), true).table());
}

void init_lastt(grammar_t g) {
  if (globals.lastt.filled_for(g)) return;
  init_maybe_empty(g);
  globals.lastt.fill(g, edge_dag_t(g, globals.maybe_empty.of(g), false).table());
}

namespace {

// Whether a definition of g has a name that begins with "FOLLOW_" or refers to
// one: the follow grammar may then define a symbol of g.
bool has_follow_names(grammar_t g) {
  auto follow_name = [](const char *name) { return strncmp(name, "FOLLOW_", 7) == 0; };
  rule_stack_t todo;
  for (definition_t d : each(g)) {
    if (follow_name(d->name)) return true;
    todo.push(d->rule);
    while (!todo.empty()) {
      rule_t r = todo.pop();
      if (r->kind() == rule_kind::Symb && follow_name(r->k->name)) return true;
      for (rule_t part : children(r)) todo.push(part);
    }
  }
  return false;
}

}  // namespace

// FIRST in g followed by its follow grammar. When FIRST of g is at hand, and
// the follow grammar defines no symbol of g, the symbols of g have the same sets
// in both grammars (with the same maybe-empty set), so only the follow grammar
// is walked, its references to g's symbols taking their sets from g's table;
// the differences in its contexts are g's, judged in g.
// The warnings about differences of non-sets are then all written: every such
// difference the follow grammar reaches is one of g's, which the FIRST table of
// g has warned about.
void init_followt(grammar_t g) {
  if (globals.followt.filled_for(g)) return;
  init_maybe_empty(g);
  const empty_set_t &empty = globals.maybe_empty.of(g);
  grammar_t follow = follow_grammar(g);
  if (!globals.firstt.filled_for(g) || has_follow_names(g)) {
    globals.followt.fill(g, first_table(append(g, follow), empty));
    return;
  }
  const cs_table_t &firstt = globals.firstt.of(g);
  cs_table_t res = edge_dag_t(follow, empty, true, &firstt, g).table(false);
  for (const auto &entry : firstt) res.emplace(entry.first, cs_dup(entry.second));
  globals.followt.fill(g, std::move(res));
}

void report_first_follow(grammar_t g) {
  init_firstt(g);
  init_followt(g);
  const cs_table_t &firstt = globals.firstt.of(g), &followt = globals.followt.of(g);
  for (definition_t d : each(g)) {
    eprintf("FIRST (%s)   = %s\n", d->name, cs2string(lookup(firstt, d->name, "FIRST")));
    eprintf("FOLLOW(%s)   = %s\n", d->name,
            cs2string(lookup(followt, follow_symbol(d->name), "FOLLOW")));
  }
}
