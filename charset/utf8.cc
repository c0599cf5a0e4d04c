// Code points: the UTF-8 byte sequences of a range of code points, the phase that
// writes every range above the ASCII bytes as such sequences, and the warning
// about codes beyond the byte alphabet.
#include <algorithm>
#include <cinttypes>
#include <vector>

#include "charset/cs.h"
#include "grammar/util.h"

namespace {

constexpr unsigned max_code_point = 0x10FFFF;
constexpr unsigned surrogates_lo = 0xD800, surrogates_hi = 0xDFFF;

// The UTF-8 encoding of c (a scalar value) in out; returns its length.
int encode(unsigned c, unsigned char out[4]) {
  if (c <= 0x7F) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  int n = c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : 4;
  for (int i = n - 1; i > 0; --i, c >>= 6) out[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  out[0] = static_cast<unsigned char>(lead[n] | c);
  return n;
}

// note [utf8 sequences]
// The encodings of a range of code points of one encoding length, taken in
// order, are the byte strings between the encodings of its ends. They form one
// sequence of byte ranges exactly when, at every byte, the range covers whole
// blocks of the bytes after it: a range that starts inside a block of 64^i code
// points (i continuation bytes) and ends outside it is split at the end of that
// block, and one that ends inside a block it did not start in is split at the
// start of that block. Splitting only where a block boundary forces it gives the
// fewest sequences. Before that, a range is split at the ends of the 1-, 2- and
// 3-byte encodings and around the surrogates, which have no encoding.
void split(unsigned lo, unsigned hi, std::vector<utf8_seq_t> &out) {
  if (lo > hi) return;
  if (lo <= surrogates_hi && hi >= surrogates_lo) {
    if (lo < surrogates_lo) split(lo, surrogates_lo - 1, out);
    if (hi > surrogates_hi) split(surrogates_hi + 1, hi, out);
    return;
  }
  for (unsigned end : {0x7Fu, 0x7FFu, 0xFFFFu}) {
    if (lo <= end && hi > end) {
      split(lo, end, out);
      split(end + 1, hi, out);
      return;
    }
  }
  utf8_seq_t seq;
  seq.n = encode(lo, seq.lo);
  for (int i = 1; i < seq.n; ++i) {
    unsigned block = (1u << (6 * i)) - 1;
    if ((lo & ~block) == (hi & ~block)) continue;
    if (lo & block) {
      split(lo, lo | block, out);
      split((lo | block) + 1, hi, out);
      return;
    }
    if ((hi & block) != block) {
      split(lo, (hi & ~block) - 1, out);
      split(hi & ~block, hi, out);
      return;
    }
  }
  encode(hi, seq.hi);
  out.push_back(seq);
}

// The rule of one sequence from its byte depth on: its byte ranges in a
// sequence.
rule_t sequence_rule(const utf8_seq_t &seq, int depth) {
  std::vector<rule_t> bytes;
  for (int i = depth; i < seq.n; ++i) bytes.push_back(CHARRANGE(seq.lo[i], seq.hi[i]));
  return SEQ(bytes);
}

// note [utf8 trie]
// Sequences of one range, or of several, can begin with the same byte range
// (%xE000-FFFD gives EF 80-BE 80-BF and EF BF 80-BD). Written as alternatives,
// such sequences would make a choice that one byte cannot decide, an LL(1)
// conflict that the grammar does not have in code points. So the alternatives
// that begin with the same byte range share it: EF ((80-BE 80-BF)|(BF 80-BD)).
// In ascending sequences of disjoint code points, two byte ranges at the same
// depth after the same prefix are either the same or disjoint (a range of more
// than one byte is a run of whole blocks, which one range of code points
// covers), so after the sharing every byte decides.
rule_t shared_rule(const std::vector<utf8_seq_t> &seqs, std::size_t begin, std::size_t end,
                   int depth) {
  std::vector<rule_t> alternatives;
  for (std::size_t i = begin; i < end;) {
    std::size_t j = i + 1;
    while (j < end && seqs[j].lo[depth] == seqs[i].lo[depth] && seqs[j].hi[depth] == seqs[i].hi[depth])
      ++j;
    if (j == i + 1)
      alternatives.push_back(sequence_rule(seqs[i], depth));
    else
      alternatives.push_back(SEQ({CHARRANGE(seqs[i].lo[depth], seqs[i].hi[depth]),
                                  shared_rule(seqs, i, j, depth + 1)}));
    i = j;
  }
  return ALT(alternatives);
}

// res rebuilt with the annotations of old (res is a CharRange, Seq or Alt).
rule_t with_annotations_of(rule_t old, rule_t res) {
  if (!old->action && !old->predicate && !old->binding) return res;
  const kind_t *k = res->k;
  switch (k->kind) {
    case rule_kind::CharRange:
      return CHARRANGE_r(old, k->lo, k->hi);
    case rule_kind::Seq:
      return SEQ_r(old, k->left, k->right);
    case rule_kind::Alt:
      return ALT_r(old, k->left, k->right);
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
    case rule_kind::Minus:
      break;
  }
  fail("unexpected rule kind for a code-point range");
}

bool plain(rule_t r) { return !r->action && !r->predicate && !r->binding; }

// Whether r is a range of code points (bytes below 128 included).
bool code_points(rule_t r) {
  return r->kind() == rule_kind::CharRange && r->k->lo <= r->k->hi;
}

bool wide(rule_t r) { return code_points(r) && r->k->hi > 0x7F; }

// Warns when the range r holds no code point that has a UTF-8 encoding.
void warn_if_unencodable(rule_t r, const char *definition) {
  const kind_t *k = r->k;
  if (!utf8_sequences(k->lo, k->hi).empty()) return;
  const char *range = k->lo == k->hi ? str_printf("%%x%" PRIX64, k->lo)
                                     : str_printf("%%x%" PRIX64 "-%" PRIX64, k->lo, k->hi);
  warn("in the definition of %s, %s holds only surrogates or codes above 10FFFF, "
       "which have no UTF-8 encoding: it matches nothing\n",
       definition, range);
}

// The operands of the chain of Alt nodes at r whose inner nodes carry no
// annotation, left to right.
void alternatives_of(rule_t r, bool top, std::vector<rule_t> &out) {
  if (r->kind() == rule_kind::Alt && (top || plain(r))) {
    alternatives_of(r->k->left, false, out);
    alternatives_of(r->k->right, false, out);
  } else {
    out.push_back(r);
  }
}

rule_t utf8_rule_in(rule_t r, const char *definition);

// An alternation with its code-point ranges in UTF-8: ranges side by side that
// carry no annotation are one set of code points, written as one rule, so that
// where their encodings begin with the same bytes one byte still decides (see
// note [utf8 trie]).
rule_t utf8_alternation(rule_t r, const char *definition) {
  std::vector<rule_t> operands, res;
  alternatives_of(r, true, operands);
  bool changed = false;
  for (std::size_t i = 0; i < operands.size();) {
    std::size_t j = i;
    bool any_wide = false;
    while (j < operands.size() && code_points(operands[j]) && plain(operands[j]))
      any_wide |= wide(operands[j++]);
    if (!any_wide) {
      rule_t x = utf8_rule_in(operands[i], definition);
      changed |= x != operands[i];
      res.push_back(x);
      ++i;
      continue;
    }
    std::vector<code_range_t> ranges;
    for (std::size_t m = i; m < j; ++m) {
      if (wide(operands[m])) warn_if_unencodable(operands[m], definition);
      ranges.push_back({operands[m]->k->lo, operands[m]->k->hi});
    }
    rule_t set = utf8_rule(ranges);
    res.push_back(set ? set : CHARRANGE(1, 0));
    changed = true;
    i = j;
  }
  return changed ? with_annotations_of(r, ALT(res)) : r;
}

// r with its code-point ranges in UTF-8; r itself when it holds none.
rule_t utf8_rule_in(rule_t r, const char *definition) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::Prose:
      return r;
    case rule_kind::CharRange: {
      if (!wide(r)) return r;
      warn_if_unencodable(r, definition);
      rule_t res = utf8_rule(k->lo, k->hi);
      return with_annotations_of(r, res ? res : CHARRANGE(1, 0));
    }
    case rule_kind::Opt: {
      rule_t body = utf8_rule_in(k->body, definition);
      return body == k->body ? r : OPT_r(r, body);
    }
    case rule_kind::Rcount: {
      rule_t body = utf8_rule_in(k->body, definition);
      return body == k->body ? r : RCOUNT_r(r, k->count, body);
    }
    case rule_kind::Star: {
      rule_t body = utf8_rule_in(k->body, definition);
      return body == k->body ? r : STAR_r(r, k->min, k->max, body);
    }
    case rule_kind::Hash: {
      rule_t body = utf8_rule_in(k->body, definition);
      return body == k->body ? r : HASH_r(r, k->min, k->max, body);
    }
    case rule_kind::Alt:
      return utf8_alternation(r, definition);
    case rule_kind::Seq:
    case rule_kind::Minus: {
      rule_t left = utf8_rule_in(k->left, definition);
      rule_t right = utf8_rule_in(k->right, definition);
      if (left == k->left && right == k->right) return r;
      if (k->kind == rule_kind::Seq) return SEQ_r(r, left, right);
      return MINUS_r(r, left, right);
    }
  }
  fail("unknown rule kind");
}

// Whether r holds a character code above the byte alphabet.
bool has_wide_code(rule_t r) {
  std::vector<rule_t> todo{r};
  while (!todo.empty()) {
    const kind_t *k = todo.back()->k;
    todo.pop_back();
    switch (k->kind) {
      case rule_kind::Symb:
      case rule_kind::Lit:
      case rule_kind::Prose:
        break;
      case rule_kind::CharRange:
        if (k->lo > 255 || k->hi > 255) return true;
        break;
      case rule_kind::Opt:
      case rule_kind::Rcount:
      case rule_kind::Star:
      case rule_kind::Hash:
        todo.push_back(k->body);
        break;
      case rule_kind::Seq:
      case rule_kind::Alt:
      case rule_kind::Minus:
        todo.push_back(k->left);
        todo.push_back(k->right);
        break;
    }
  }
  return false;
}

}  // namespace

std::vector<utf8_seq_t> utf8_sequences(number_t lo, number_t hi) {
  std::vector<utf8_seq_t> res;
  if (lo <= max_code_point)
    split(static_cast<unsigned>(lo), static_cast<unsigned>(std::min<number_t>(hi, max_code_point)), res);
  return res;
}

rule_t utf8_rule(const std::vector<code_range_t> &ranges) {
  // The ranges cut at 10FFFF, in ascending order, those that touch joined.
  std::vector<code_range_t> points;
  for (code_range_t r : ranges)
    if (r.lo <= r.hi && r.lo <= max_code_point) points.push_back({r.lo, std::min<number_t>(r.hi, max_code_point)});
  std::sort(points.begin(), points.end(),
            [](const code_range_t &a, const code_range_t &b) { return a.lo < b.lo; });
  std::vector<utf8_seq_t> seqs;
  for (std::size_t i = 0; i < points.size();) {
    code_range_t joined = points[i];
    for (++i; i < points.size() && points[i].lo <= joined.hi + 1; ++i)
      joined.hi = std::max(joined.hi, points[i].hi);
    for (const utf8_seq_t &seq : utf8_sequences(joined.lo, joined.hi)) seqs.push_back(seq);
  }
  return seqs.empty() ? nullptr : shared_rule(seqs, 0, seqs.size(), 0);
}

rule_t utf8_rule(number_t lo, number_t hi) { return utf8_rule({code_range_t{lo, hi}}); }

grammar_t utf8_grammar(grammar_t g) {
  list_builder<definition_t> res;
  for (definition_t d : each(g)) {
    rule_t r = utf8_rule_in(d->rule, d->name);
    res.push_back(r == d->rule ? d : make_definition(d->name, r, d->attrs));
  }
  return res.list();
}

void warn_wide_codes(grammar_t g) {
  for (definition_t d : each(g))
    if (has_wide_code(d->rule))
      warn("in the definition of %s, character codes above 255 are outside the byte alphabet "
           "and match nothing (-utf8 reads them as code points in UTF-8)\n",
           d->name);
}
