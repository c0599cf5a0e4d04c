// The follow grammar: the right context of every symbol occurrence.
#include <gc/gc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "analysis/analyze.h"
#include "grammar/util.h"

// note [follow grammar order]
// The follow grammar lists its definitions in the order in which a chained hash
// table of 101 buckets, keyed by the XOR string hash, is walked: buckets in
// ascending order, in each the newest key first. Each walked entry is put in
// front of the list, and then each definition used nowhere is put in front of it
// in grammar order. No analysis result depends on this order; the parser
// generator shows it when it prints the follow grammar at high debug levels.

namespace {

constexpr unsigned follow_buckets = 101;

// The bytes of the name XORed, each shifted left by 0, 8, 16 and 24 bits in turn.
unsigned name_hash(const char *s) {
  unsigned h = 0;
  for (unsigned i = 0; s[i]; ++i) h ^= unsigned(static_cast<unsigned char>(s[i])) << (8 * (i % 4));
  return h;
}

// Whether r has a list (Hash) where the follow grammar looks for symbols.
bool holds_list(rule_t r) {
  rule_stack_t todo;
  todo.push(r);
  while (!todo.empty()) {
    rule_t x = todo.pop();
    if (x->kind() == rule_kind::Hash) return true;
    // The follow grammar does not look into differences.
    if (x->kind() == rule_kind::Minus) continue;
    for (rule_t c : children(x)) todo.push(c);
  }
  return false;
}

}  // namespace

rule_t follow_table_t::find(const char *name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : entries_[it->second].rule;
}

void follow_table_t::set(const char *name, rule_t r) {
  auto it = index_.find(name);
  if (it != index_.end()) {
    entries_[it->second].rule = r;
    return;
  }
  index_.emplace(name, entries_.size());
  entries_.push_back(entry_t{name, r, name_hash(name) % follow_buckets});
}

std::vector<std::size_t> follow_table_t::walking_order() const {
  std::vector<std::size_t> res(entries_.size());
  for (std::size_t i = 0; i < res.size(); ++i) res[i] = i;
  std::sort(res.begin(), res.end(), [&](std::size_t a, std::size_t b) {
    if (entries_[a].bucket != entries_[b].bucket) return entries_[a].bucket < entries_[b].bucket;
    return a > b;
  });
  return res;
}

const char *follow_symbol(const char *name) {
  // Put together by hand: through str_printf, which formats twice, the names took
  // a sixth of the time of the FOLLOW table.
  static const char prefix[] = "FOLLOW_";
  constexpr std::size_t n = sizeof prefix - 1;
  std::size_t len = strlen(name);
  char *res = static_cast<char *>(GC_MALLOC_ATOMIC(n + len + 1));
  if (!res) fail("out of memory");
  memcpy(res, prefix, n);
  memcpy(res + n, name, len + 1);
  return res;
}

void follow_grammar0(follow_table_t &t, rule_t r, rule_t rc) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: {
      rule_t old = t.find(k->name);
      t.set(k->name, old ? ALT({old, rc}) : rc);
      return;
    }
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Minus:
      return;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      follow_grammar0(t, k->body, rc);
      return;
    case rule_kind::Seq:
      follow_grammar0(t, k->left, SEQ({k->right, rc}));
      follow_grammar0(t, k->right, rc);
      return;
    case rule_kind::Alt:
      follow_grammar0(t, k->left, rc);
      follow_grammar0(t, k->right, rc);
      return;
    case rule_kind::Star: {
      // After one element come at most max - 1 more, then rc; the minimum does
      // not narrow what may follow.
      if (repeat_zero(k->max)) return;
      repeat_t more = minus_one(k->max);
      follow_grammar0(t, k->body, repeat_zero(more) ? rc : SEQ({STAR(0, more, k->body), rc}));
      return;
    }
    case rule_kind::Hash: {
      // A list is its first element, then separated elements.
      repeat_t more = minus_one(k->max);
      rule_t rest = STAR(0, more, SEQ({commas(), k->body}));
      if (!holds_list(k->body)) {
        follow_grammar0(t, SEQ({k->body, rest}), rc);
        return;
      }
      // The element stands in the list twice, first and after a separator, and
      // recorded once for each, an element that holds lists itself would double
      // the work at every level of nesting. What can follow a later element (at
      // most max - 2 more) is also what can follow the first (at most max - 1),
      // so the first element's context alone is recorded.
      follow_grammar0(t, k->body, SEQ({rest, rc}));
      return;
    }
  }
  fail("unknown rule kind");
}

grammar_t follow_grammar(grammar_t g) {
  follow_table_t t;
  for (definition_t d : each(g)) follow_grammar0(t, d->rule, SYMB(follow_symbol(d->name)));
  grammar_t res = nullptr;
  t.walk([&](const char *name, rule_t r) { res = cons(make_definition(follow_symbol(name), r), res); });
  for (definition_t d : each(g))
    if (!t.find(d->name)) res = cons(make_definition(follow_symbol(d->name), LIT("")), res);
  return res;
}
