// Operations on lists of definitions: sorting, the order on rules, comparison,
// duplicates, subsets and closing, and small rule utilities.
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "grammar/bnf.h"
#include "grammar/graph.h"
#include "grammar/util.h"

model_cache_t model_cache;

namespace {

using defs_t = std::vector<definition_t>;
using def_cmp_t = int (*)(definition_t, definition_t);

defs_t to_vector(grammar_t g) {
  defs_t res;
  for (definition_t d : each(g)) res.push_back(d);
  return res;
}

grammar_t to_list(const defs_t &v) {
  grammar_t res = nullptr;
  for (auto d = v.rbegin(); d != v.rend(); ++d) res = cons(*d, res);
  return res;
}

// note [definition sort]
// The one sort of definitions. It splits by position (even positions first, odd
// second), sorts both halves and merges them, taking from the second half only
// when its head is strictly smaller; equal elements therefore do not keep their
// input order (a1 a2 a3 with equal keys become a1 a3 a2), and the printed grammar
// shows that order, so no library sort can stand in for it.
//
// It sorts v[0, n) in place, with tmp[0, n) to deal into: the elements at even
// places go to the front of tmp and the others after them, each part is sorted
// with the same place of v as its own room to deal into, and the parts are
// merged back into v.
void merge_sort(definition_t *v, std::size_t n, definition_t *tmp, def_cmp_t cmp) {
  if (n < 2) return;
  std::size_t n_even = (n + 1) / 2;
  for (std::size_t i = 0; i < n; ++i) tmp[i % 2 ? n_even + i / 2 : i / 2] = v[i];
  definition_t *a = tmp, *b = tmp + n_even;
  std::size_t na = n_even, nb = n - n_even;
  merge_sort(a, na, v, cmp);
  merge_sort(b, nb, v + n_even, cmp);
  std::size_t i = 0, j = 0, k = 0;
  while (i < na && j < nb) v[k++] = cmp(a[i], b[j]) > 0 ? b[j++] : a[i++];
  while (i < na) v[k++] = a[i++];
  while (j < nb) v[k++] = b[j++];
}

defs_t merge_sort(defs_t v, def_cmp_t cmp) {
  defs_t tmp(v.size());
  merge_sort(v.data(), v.size(), tmp.data(), cmp);
  return v;
}

int cmp_by_name(definition_t a, definition_t b) { return strptrcmp(a->name, b->name); }

// Upper-case forms compared as signed bytes, like the names themselves; only the
// ASCII letters have another case.
int casecmp_by_name(definition_t a, definition_t b) {
  const char *x = a->name, *y = b->name;
  for (; *x && *y; ++x, ++y) {
    int cx = static_cast<signed char>(*x), cy = static_cast<signed char>(*y);
    if (cx >= 'a' && cx <= 'z') cx = cx - 'a' + 'A';
    if (cy >= 'a' && cy <= 'z') cy = cy - 'a' + 'A';
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return *x ? 1 : *y ? -1 : 0;
}

defs_t sorted_by_name(grammar_t g) { return merge_sort(to_vector(g), cmp_by_name); }

bool same_name(definition_t a, definition_t b) { return strptrcmp(a->name, b->name) == 0; }

// The kinds ranked as the order on rules takes them.
int kind_rank(rule_kind k) {
  switch (k) {
    case rule_kind::Symb: return 0;
    case rule_kind::Lit: return 1;
    case rule_kind::Prose: return 2;
    case rule_kind::CharRange: return 3;
    case rule_kind::Opt: return 4;
    case rule_kind::Minus: return 5;
    case rule_kind::Seq: return 6;
    case rule_kind::Alt: return 7;
    case rule_kind::Hash: return 8;
    case rule_kind::Rcount: return 9;
    case rule_kind::Star: return 10;
  }
  fail("unknown rule kind");
}

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

grammar_t sort_definitions_by_name(grammar_t g) { return to_list(sorted_by_name(g)); }

grammar_t isort_definitions_by_name(grammar_t g) {
  return to_list(merge_sort(to_vector(g), casecmp_by_name));
}

grammar_t sort_definitions(grammar_t g) {
  std::map<const char *, definition_t, name_less> first;
  for (definition_t d : each(g)) first.emplace(d->name, d);
  indexed_graph_t<const char *, name_cmp> depend = dependency_index(g);
  std::vector<const char *> order;
  for (unsigned i : index_tsort(depend.g)) order.push_back(depend.nodes[i]);
  list_builder<definition_t> res;
  std::vector<const char *> undefined;
  for (auto name = order.rbegin(); name != order.rend(); ++name) {
    auto d = first.find(*name);
    if (d != first.end())
      res.push_back(d->second);
    else
      undefined.push_back(*name);
  }
  if (!undefined.empty()) {
    warn("the following symbols are undefined:");
    fprint_strset(stderr, symset_t::from_vector(std::move(undefined)));
  }
  return res.list();
}

int repeat_cmp(repeat_t a, repeat_t b) {
  if (a.infinity || b.infinity) return int(a.infinity) - int(b.infinity);
  return three_way(a.n, b.n);
}

int rule_cmp(rule_t a, rule_t b) {
  const kind_t *x = a->k, *y = b->k;
  if (x->kind != y->kind) return three_way(kind_rank(x->kind), kind_rank(y->kind));
  switch (x->kind) {
    case rule_kind::Symb:
      return strptrcmp(x->name, y->name);
    case rule_kind::Lit:
    case rule_kind::Prose:
      return strptrcmp(x->text, y->text);
    case rule_kind::CharRange:
      if (int c = three_way(x->lo, y->lo)) return c;
      return three_way(x->hi, y->hi);
    case rule_kind::Opt:
      return rule_cmp(x->body, y->body);
    case rule_kind::Seq:
    case rule_kind::Alt:
    case rule_kind::Minus:
      if (int c = rule_cmp(x->left, y->left)) return c;
      return rule_cmp(x->right, y->right);
    case rule_kind::Rcount:
      if (int c = rule_cmp(x->body, y->body)) return c;
      return strptrcmp(x->count, y->count);
    case rule_kind::Star:
    case rule_kind::Hash:
      if (int c = three_way(x->min, y->min)) return c;
      if (int c = repeat_cmp(x->max, y->max)) return c;
      return rule_cmp(x->body, y->body);
  }
  fail("unknown rule kind");
}

int eq_definitions(grammar_t a, grammar_t b) {
  defs_t x = sorted_by_name(a), y = sorted_by_name(b);
  int res = 1;
  std::size_t i = 0, j = 0;
  while (i < x.size() || j < y.size()) {
    if (i + 1 < x.size() && same_name(x[i], x[i + 1])) {
      eprintf("Symbol %s has multiple definitions in first grammar\n", x[i]->name);
      res = 0;
      ++i;
    } else if (j + 1 < y.size() && same_name(y[j], y[j + 1])) {
      eprintf("Symbol %s has multiple definitions in second grammar\n", y[j]->name);
      res = 0;
      ++j;
    } else if (j == y.size() || (i < x.size() && strptrcmp(x[i]->name, y[j]->name) < 0)) {
      eprintf("Symbol %s is defined in first grammar but not the second\n", x[i]->name);
      res = 0;
      ++i;
    } else if (i == x.size() || strptrcmp(y[j]->name, x[i]->name) < 0) {
      eprintf("Symbol %s is defined in second grammar but not the first\n", y[j]->name);
      res = 0;
      ++j;
    } else {
      if (rule_cmp(x[i]->rule, y[j]->rule) != 0) {
        eprintf("Symbol %s has different definitions\n", x[i]->name);
        res = 0;
      }
      ++i, ++j;
    }
  }
  return res;
}

void report_multiple(grammar_t g) {
  for (const char *name : multiply_defined(g))
    warn("grammar contains multiple definitions for symbol %s\n", name);
}

// note [duplicate removal]
// Within the run of definitions of one name, in sorted order, a definition goes
// when its rule equals that of one kept before it in the run, and stays with a
// warning when it is new. The merge sort need not put equal definitions side by
// side (a=1 a=1 a=2 sorts to a=1 a=2 a=1), so each is checked against every kept
// rule of its run, not only against its neighbour; where equal ones are
// neighbours this keeps and warns exactly as a comparison of neighbours would.
grammar_t remove_duplicates(grammar_t g) {
  defs_t v = sorted_by_name(g);
  list_builder<definition_t> res;
  auto rule_less = [](rule_t a, rule_t b) { return rule_cmp(a, b) < 0; };
  for (std::size_t i = 0; i < v.size();) {
    std::set<rule_t, decltype(rule_less)> kept(rule_less);
    std::size_t j = i;
    for (; j < v.size() && same_name(v[i], v[j]); ++j) {
      if (!kept.insert(v[j]->rule).second) continue;
      if (j > i)
        eprintf("Warning: grammar contains multiple (different) definitions for symbol %s\n",
                v[j]->name);
      res.push_back(v[j]);
    }
    i = j;
  }
  return res.list();
}

grammar_t get_reachable(grammar_t g, list_t<const char *> roots) {
  if (!roots) return g;
  symgraph_t depend = dependency_graph(g);
  std::set<const char *, name_less> kept;
  std::vector<const char *> todo;
  for (const char *root : each(roots)) {
    kept.insert(root);
    todo.push_back(root);
  }
  while (!todo.empty()) {
    const char *x = todo.back();
    todo.pop_back();
    for (const char *t : depend.get_targets(x))
      if (kept.insert(t).second) todo.push_back(t);
  }
  grammar_t res = nullptr;
  for (definition_t d : each(g))
    if (kept.count(d->name)) res = cons(d, res);
  return res;
}

grammar_t close_definitions(grammar_t g, list_t<grammar_t> sources) {
  // The first definition of each name in each source, in search order.
  std::vector<std::map<const char *, definition_t, name_less>> found_in;
  for (grammar_t source : each(sources)) {
    found_in.emplace_back();
    for (definition_t d : each(source)) found_in.back().emplace(d->name, d);
  }
  std::set<const char *, name_less> defined;
  for (definition_t d : each(g)) defined.insert(d->name);
  symset_t missing = freevars(g);
  std::set<const char *, name_less> todo(missing.begin(), missing.end());
  while (!todo.empty()) {
    const char *x = *todo.begin();
    todo.erase(todo.begin());
    debugprint(1, "Looking for %s in externals...", x);
    definition_t found = nullptr;
    for (const auto &index : found_in) {
      auto d = index.find(x);
      if (d != index.end()) {
        found = d->second;
        break;
      }
    }
    if (!found) {
      debugprint(1, " DID NOT FIND IT\n");
      continue;
    }
    g = cons(found, g);
    defined.insert(x);
    for (const char *name : freevars_rule(found->rule))
      if (!defined.count(name)) todo.insert(name);
    debugprint(1, " found it\n");
  }
  return g;
}

repeat_t minus_one(repeat_t r) { return r.infinity || r.n == 0 ? r : Num(r.n - 1); }

int repeat_zero(repeat_t r) { return !r.infinity && r.n == 0; }

// The leaves of the kind's left-nested chain, left to right, without recursing
// down the left spine.
static list_t<rule_t> flatten(rule_t r, rule_kind kind) {
  list_t<rule_t> res = nullptr;
  std::vector<rule_t> todo{r};  // the rightmost pending subtree last
  while (!todo.empty()) {
    rule_t x = todo.back();
    todo.pop_back();
    if (x->kind() == kind) {
      todo.push_back(x->k->left);
      todo.push_back(x->k->right);
    } else {
      res = cons(x, res);
    }
  }
  return res;
}

list_t<rule_t> alt2rules(rule_t r) { return flatten(r, rule_kind::Alt); }
list_t<rule_t> seq2rules(rule_t r) { return flatten(r, rule_kind::Seq); }

// commas = 1*(*(%d32|%d9) %d44 *(%d32|%d9)), built as the reader builds that
// text: each blank run a rule of its own.
rule_t commas() {
  if (!model_cache.commas) {
    auto blanks = [] { return STAR(0, Infinity(), ALT({CHARRANGE(32, 32), CHARRANGE(9, 9)})); };
    rule_t comma = SEQ({blanks(), CHARRANGE(44, 44), blanks()});
    model_cache.commas = STAR(1, Infinity(), comma);
  }
  return model_cache.commas;
}
