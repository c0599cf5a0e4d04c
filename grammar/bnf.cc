// Rule constructors, rebuilders and the precedence of the printed form.
#include "grammar/bnf.h"

#include "grammar/util.h"

// Every constructor below gets its node here with only the kind filled in, sets the fields that
// kind uses, and wraps it through arule_inj. copy_tree follows body, left and right whatever the
// kind, so the pointers a kind has no use for must be null.
static kind_t *node(rule_kind kind) {
  kind_t *k = new kind_t;
  k->kind = kind;
  return k;
}

rule_t arule_inj(const kind_t *k) {
  rule_t res = new arule;
  res->k = k;
  return res;
}

// A shallow copy: both rules point at the same node, so annotations can be changed on one alone,
// while the structure below stays shared.
rule_t copy_rule(rule_t r) {
  rule_t res = new arule;
  *res = *r;
  return res;
}

// Copies rule and node at each level, so the result shares no rule or node with r. A subtree
// reachable by two paths is copied twice, and a cycle would never end. A null child stays null,
// which ends the recursion at the leaves.
rule_t copy_tree(rule_t r) {
  if (!r) return r;
  kind_t *k = new kind_t(*r->k);
  k->body = copy_tree(k->body);
  k->left = copy_tree(k->left);
  k->right = copy_tree(k->right);
  // copy_rule brings the annotations along but still points at the old node until the next line
  // swaps in the new one.
  rule_t res = copy_rule(r);
  res->k = k;
  return res;
}

rule_children_t children(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
      return {{nullptr, nullptr}, 0};
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return {{k->body, nullptr}, 1};
    case rule_kind::Seq:
    case rule_kind::Alt:
    case rule_kind::Minus:
      return {{k->left, k->right}, 2};
  }
  fail("unknown rule kind");
}

// res with the annotations of old.
static rule_t keep_annotations(rule_t old, rule_t res) {
  // Overwrites res in place, so callers pass a rule they have just built. The charset is carried
  // over as it stands, not worked out again for the new node.
  res->action = old->action;
  res->predicate = old->predicate;
  res->binding = old->binding;
  res->charset = old->charset;
  return res;
}

rule_t SYMB_args(const char *name, const char *args) {
  kind_t *k = node(rule_kind::Symb);
  k->name = name;
  k->args = args;
  return arule_inj(k);
}

rule_t SYMB(const char *name) { return SYMB_args(name, nullptr); }

rule_t LIT(const char *text) {
  kind_t *k = node(rule_kind::Lit);
  k->text = text;
  return arule_inj(k);
}

// Both ends belong to the range. A range with lo > hi is stored as given; the templates have
// range_empty for it.
rule_t CHARRANGE(number_t lo, number_t hi) {
  kind_t *k = node(rule_kind::CharRange);
  k->lo = lo;
  k->hi = hi;
  return arule_inj(k);
}

rule_t PROSE(const char *text) {
  kind_t *k = node(rule_kind::Prose);
  k->text = text;
  return arule_inj(k);
}

rule_t OPT(rule_t body) {
  kind_t *k = node(rule_kind::Opt);
  k->body = body;
  return arule_inj(k);
}

static rule_t binary(rule_kind kind, rule_t left, rule_t right) {
  kind_t *k = node(kind);
  k->left = left;
  k->right = right;
  return arule_inj(k);
}

// Nests to the left: a, b, c becomes ((a b) c). A single rule is returned itself, not a copy, so
// annotating the result annotates the caller's rule. No rules at all give the empty literal, for
// Alt as well as Seq.
static rule_t chain(rule_kind kind, const rule_t *rules, std::size_t n) {
  if (n == 0) return LIT("");
  rule_t res = rules[0];
  for (std::size_t i = 1; i < n; ++i) res = binary(kind, res, rules[i]);
  return res;
}

rule_t SEQ(const rule_t *rules, std::size_t n) { return chain(rule_kind::Seq, rules, n); }
rule_t SEQ(std::initializer_list<rule_t> rules) { return SEQ(rules.begin(), rules.size()); }
rule_t SEQ(const std::vector<rule_t> &rules) { return SEQ(rules.data(), rules.size()); }
rule_t ALT(const rule_t *rules, std::size_t n) { return chain(rule_kind::Alt, rules, n); }
rule_t ALT(std::initializer_list<rule_t> rules) { return ALT(rules.begin(), rules.size()); }
rule_t ALT(const std::vector<rule_t> &rules) { return ALT(rules.data(), rules.size()); }

// The count stays text: the rcount_open template writes it into the generated loop, so its value
// is unknown here.
rule_t RCOUNT(const char *count, rule_t body) {
  kind_t *k = node(rule_kind::Rcount);
  k->count = count;
  k->body = body;
  return arule_inj(k);
}

static rule_t repetition(rule_kind kind, number_t min, repeat_t max, rule_t body) {
  kind_t *k = node(kind);
  k->min = min;
  k->max = max;
  k->body = body;
  return arule_inj(k);
}

static bool plain_opt(rule_t r) {
  return r->kind() == rule_kind::Opt && !r->action && !r->predicate && !r->binding;
}

// A repetition of an optional rule repeats the inner rule, as long as the Opt
// carries no annotation that would be lost (its charset does not count). Each
// of the at least min occurrences of [x] may be empty, so m*n[x] matches what
// *n x matches: the minimum becomes 0, or the repetition would no longer match
// the empty string.
rule_t STAR(number_t min, repeat_t max, rule_t body) {
  if (!plain_opt(body)) return repetition(rule_kind::Star, min, max, body);
  while (plain_opt(body)) body = body->k->body;
  // With min 2 and max 5, [[x]] loses both brackets and becomes 0 to 5 of x. The unwrapping stops
  // at an annotated Opt, which then remains as the body.
  return repetition(rule_kind::Star, 0, max, body);
}

// Unlike STAR, an optional body is kept and min is left alone.
rule_t HASH(number_t min, repeat_t max, rule_t body) {
  return repetition(rule_kind::Hash, min, max, body);
}

rule_t MINUS(rule_t left, rule_t right) { return binary(rule_kind::Minus, left, right); }

rule_t SYMB_r(rule_t old, const char *name, const char *args) {
  return keep_annotations(old, SYMB_args(name, args));
}
rule_t LIT_r(rule_t old, const char *text) { return keep_annotations(old, LIT(text)); }
rule_t CHARRANGE_r(rule_t old, number_t lo, number_t hi) {
  return keep_annotations(old, CHARRANGE(lo, hi));
}
rule_t PROSE_r(rule_t old, const char *text) { return keep_annotations(old, PROSE(text)); }
rule_t OPT_r(rule_t old, rule_t body) { return keep_annotations(old, OPT(body)); }
// Takes exactly two operands and goes to binary directly, so the result is a new Seq node and
// keep_annotations cannot touch an operand, as it could with chain's single-rule result.
rule_t SEQ_r(rule_t old, rule_t left, rule_t right) {
  return keep_annotations(old, binary(rule_kind::Seq, left, right));
}
rule_t ALT_r(rule_t old, rule_t left, rule_t right) {
  return keep_annotations(old, binary(rule_kind::Alt, left, right));
}
rule_t RCOUNT_r(rule_t old, const char *count, rule_t body) {
  return keep_annotations(old, RCOUNT(count, body));
}
// The node may differ from the arguments, since STAR can unwrap the body and lower min to 0.
rule_t STAR_r(rule_t old, number_t min, repeat_t max, rule_t body) {
  return keep_annotations(old, STAR(min, max, body));
}
rule_t HASH_r(rule_t old, number_t min, repeat_t max, rule_t body) {
  return keep_annotations(old, HASH(min, max, body));
}
rule_t MINUS_r(rule_t old, rule_t left, rule_t right) {
  return keep_annotations(old, MINUS(left, right));
}

static bool is_repetition(rule_kind k) {
  return k == rule_kind::Rcount || k == rule_kind::Star || k == rule_kind::Hash;
}

// Looks only at the two kinds, not at which side the child stands on, so (a b) c and a (b c) are
// treated alike.
int lower_prec(rule_t child, rule_t parent) {
  rule_kind p = parent->kind();
  switch (child->kind()) {
    case rule_kind::Seq:
      return p != rule_kind::Seq;
    case rule_kind::Alt:
      return p != rule_kind::Alt;
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return is_repetition(p);
    case rule_kind::Minus:
      // Holds under another Minus too, because difference is not associative: a - (b - c) is not
      // (a - b) - c.
      return 1;
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Opt:
      return 0;
  }
  fail("unknown rule kind");
}
