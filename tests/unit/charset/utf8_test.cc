// Code-point ranges in UTF-8 against a reference encoder: the rule of a range
// matches exactly the encodings of its code points, with no sequence that could
// merge with another; and the phase that rewrites a grammar's ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "charset/cs.h"
#include "driver/driver.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

// A byte string of up to 4 bytes packed as its length and bytes.
using packed_t = std::uint64_t;

packed_t pack(const std::vector<unsigned char> &bytes) {
  packed_t res = bytes.size();
  for (unsigned char b : bytes) res = res << 8 | b;
  return res;
}

// The reference: UTF-8 as the standard writes it, one code point at a time.
std::vector<unsigned char> reference_utf8(unsigned c) {
  if (c < 0x80) return {static_cast<unsigned char>(c)};
  if (c < 0x800) return {static_cast<unsigned char>(0xC0 | c >> 6), static_cast<unsigned char>(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {static_cast<unsigned char>(0xE0 | c >> 12), static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<unsigned char>(0x80 | (c & 0x3F))};
  return {static_cast<unsigned char>(0xF0 | c >> 18), static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)), static_cast<unsigned char>(0x80 | (c & 0x3F))};
}

bool scalar_value(unsigned c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The sorted encodings of the scalar values in the ranges.
std::vector<packed_t> encodings(const std::vector<code_range_t> &ranges) {
  std::vector<packed_t> res;
  for (const code_range_t &r : ranges)
    for (std::uint64_t c = r.lo; c <= std::min<std::uint64_t>(r.hi, 0x10FFFF); ++c)
      if (scalar_value(static_cast<unsigned>(c))) res.push_back(pack(reference_utf8(static_cast<unsigned>(c))));
  std::sort(res.begin(), res.end());
  res.erase(std::unique(res.begin(), res.end()), res.end());
  return res;
}

std::vector<packed_t> encodings(unsigned lo, unsigned hi) { return encodings({{lo, hi}}); }

// Every string a rule of CharRange, Seq and Alt nodes matches, sorted.
void strings_of(rule_t r, std::vector<unsigned char> &prefix, std::vector<rule_t> &rest,
                std::vector<packed_t> &out) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::CharRange:
      for (unsigned b = k->lo; b <= k->hi; ++b) {
        ASSERT_LE(b, 255u);
        prefix.push_back(static_cast<unsigned char>(b));
        if (rest.empty()) {
          out.push_back(pack(prefix));
        } else {
          rule_t next = rest.back();
          rest.pop_back();
          strings_of(next, prefix, rest, out);
          rest.push_back(next);
        }
        prefix.pop_back();
      }
      return;
    case rule_kind::Seq:
      rest.push_back(k->right);
      strings_of(k->left, prefix, rest, out);
      rest.pop_back();
      return;
    case rule_kind::Alt:
      strings_of(k->left, prefix, rest, out);
      strings_of(k->right, prefix, rest, out);
      return;
    default:
      FAIL() << "unexpected rule " << show(r);
  }
}

std::vector<packed_t> language(rule_t r) {
  std::vector<packed_t> res;
  if (!r) return res;
  std::vector<unsigned char> prefix;
  std::vector<rule_t> rest;
  strings_of(r, prefix, rest, res);
  std::sort(res.begin(), res.end());
  return res;
}

// The bytes a rule of CharRange, Seq and Alt nodes can begin with; false in
// *deterministic when an Alt below r has two alternatives that can begin with
// the same byte, a choice one byte cannot decide.
std::bitset<256> first_bytes(rule_t r, bool *deterministic) {
  std::bitset<256> res;
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::CharRange:
      for (number_t b = k->lo; b <= k->hi && b < 256; ++b) res[b] = true;
      break;
    case rule_kind::Seq:
      first_bytes(k->right, deterministic);
      res = first_bytes(k->left, deterministic);
      break;
    case rule_kind::Alt: {
      std::bitset<256> left = first_bytes(k->left, deterministic);
      std::bitset<256> right = first_bytes(k->right, deterministic);
      if ((left & right).any()) *deterministic = false;
      res = left | right;
      break;
    }
    default:
      ADD_FAILURE() << "unexpected rule " << show(r);
  }
  return res;
}

// Two sequences merge into one when they differ in one byte only, where their
// ranges touch or overlap: the fewest sequences have no such pair.
bool mergeable(const utf8_seq_t &a, const utf8_seq_t &b) {
  if (a.n != b.n) return false;
  int differ = -1;
  for (int i = 0; i < a.n; ++i) {
    if (a.lo[i] == b.lo[i] && a.hi[i] == b.hi[i]) continue;
    if (differ >= 0) return false;
    differ = i;
  }
  return differ >= 0 && a.lo[differ] <= b.hi[differ] + 1 && b.lo[differ] <= a.hi[differ] + 1;
}

void expect_exact(unsigned lo, unsigned hi) {
  SCOPED_TRACE(testing::Message() << std::hex << "range " << lo << "-" << hi);
  rule_t r = utf8_rule(lo, hi);
  EXPECT_EQ(language(r), encodings(lo, hi));
  bool deterministic = true;
  if (r) first_bytes(r, &deterministic);
  EXPECT_TRUE(deterministic) << show(r);
  std::vector<utf8_seq_t> seqs = utf8_sequences(lo, hi);
  for (std::size_t i = 0; i < seqs.size(); ++i)
    for (std::size_t j = i + 1; j < seqs.size(); ++j) EXPECT_FALSE(mergeable(seqs[i], seqs[j])) << i << " " << j;
}

class Utf8Test : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

TEST_F(Utf8Test, RangesAtEncodingBoundaries) {
  // The ends of the encoding lengths, of continuation blocks and of the surrogates.
  const unsigned edges[] = {0,      0x7F,   0x80,   0xBF,    0xC0,     0x7FF,    0x800,   0xFFF,
                            0x1000, 0xD7FF, 0xD800, 0xDFFF,  0xE000,   0xFFFF,   0x10000, 0x3FFFF,
                            0x40000, 0xFFFFF, 0x100000, 0x10FFFF, 0x110000, 0xFFFFFFFF};
  std::mt19937 rng(8259);
  std::vector<unsigned> points;
  for (unsigned e : edges)
    for (int d : {-1, 0, 1})
      if (!(e == 0 && d < 0) && !(e == 0xFFFFFFFF && d > 0)) points.push_back(e + d);
  for (int i = 0; i < 300; ++i) {
    unsigned lo = points[rng() % points.size()];
    unsigned hi = lo + rng() % 5000;
    if (hi < lo || lo > 0x10FFFF) continue;
    expect_exact(lo, hi);
  }
  for (unsigned lo : {0x7Fu, 0x800u, 0xDFFFu, 0xE000u, 0x3FFFFu, 0x10FFFFu}) expect_exact(lo, 0xFFFFFFFF);
}

TEST_F(Utf8Test, RandomRanges) {
  std::mt19937 rng(3987);
  for (int i = 0; i < 10; ++i) {
    unsigned a = rng() % 0x110000, b = rng() % 0x110000;
    expect_exact(std::min(a, b), std::max(a, b));
  }
}

// Several ranges, overlapping, touching or apart, make one rule of their code
// points in which one byte decides every choice.
TEST_F(Utf8Test, SetsOfRanges) {
  std::mt19937 rng(3629);
  const unsigned edges[] = {0x7F, 0x7FF, 0xD7FF, 0xDFFF, 0xFFFF, 0x10FFFF, 0x3FFFF, 0xFDCF};
  for (int i = 0; i < 60; ++i) {
    std::vector<code_range_t> ranges;
    for (unsigned n = 1 + rng() % 5; n > 0; --n) {
      unsigned lo = rng() % 2 ? edges[rng() % 8] - rng() % 70 : rng() % 0x110000;
      ranges.push_back({lo, lo + rng() % (rng() % 2 ? 300 : 40000)});
    }
    SCOPED_TRACE(testing::Message() << std::hex << ranges[0].lo << "-" << ranges[0].hi << " ...");
    rule_t r = utf8_rule(ranges);
    EXPECT_EQ(language(r), encodings(ranges));
    bool deterministic = true;
    first_bytes(r, &deterministic);
    EXPECT_TRUE(deterministic) << show(r);
  }
  EXPECT_EQ(show(utf8_rule({{0xE000, 0xFFFD}})),
            "(%d238 %d128-191 %d128-191)|(%d239 ((%d128-190 %d128-191)|(%d191 %d128-189)))");
  EXPECT_EQ(utf8_rule({{0xD800, 0xDFFF}, {0x110000, 0xFFFFFFFFFFFFFFFF}, {5, 4}}), nullptr);
}

TEST_F(Utf8Test, WholeRangeCountsAndInvalidSequences) {
  // One sequence per lead-byte class of the encoding tables.
  EXPECT_EQ(utf8_sequences(0, 0x10FFFF).size(), 9u);
  EXPECT_EQ(utf8_sequences(0x80, 0x7FF).size(), 1u);
  EXPECT_EQ(utf8_sequences(0x800, 0xFFFF).size(), 4u);
  EXPECT_EQ(utf8_sequences(0x10000, 0x10FFFF).size(), 3u);
  EXPECT_TRUE(utf8_sequences(0xD800, 0xDFFF).empty());
  EXPECT_TRUE(utf8_sequences(0x110000, 0xFFFFFFFF).empty());
  EXPECT_EQ(utf8_rule(0xD800, 0xDFFF), nullptr);
  std::vector<packed_t> all = language(utf8_rule(0, 0xFFFFFFFF));
  const std::vector<std::vector<unsigned char>> invalid = {
      {0x80},                    // stray continuation byte
      {0xBF},
      {0xC0, 0x80},              // overlong NUL
      {0xC1, 0xBF},              // overlong 7F
      {0xC2},                    // cut short
      {0xE0, 0x80, 0x80},        // overlong in three bytes
      {0xE0, 0x9F, 0xBF},
      {0xED, 0xA0, 0x80},        // surrogate D800
      {0xED, 0xBF, 0xBF},        // surrogate DFFF
      {0xF0, 0x80, 0x80, 0x80},  // overlong in four bytes
      {0xF0, 0x8F, 0xBF, 0xBF},
      {0xF4, 0x90, 0x80, 0x80},  // 110000
      {0xF5, 0x80, 0x80, 0x80},
      {0xFF},
      {0xE2, 0x28, 0xA1},        // a continuation byte missing
      {0xC2, 0x80, 0x80},        // one too many
  };
  for (const auto &bytes : invalid)
    EXPECT_FALSE(std::binary_search(all.begin(), all.end(), pack(bytes))) << pack(bytes);
  EXPECT_EQ(all, encodings(0, 0x10FFFF));
}

// The phase: every range above 127 rewritten, annotations kept, the rest shared;
// a range of surrogates only warns and matches nothing.
TEST_F(Utf8Test, GrammarPhase) {
  grammar_t g = read_grammar(
      "a = %x41-5A \"\xC3\xA9\" b.\n"
      "b = %xE9 $v {act} | (%x80-FF - %xE9) | 2*3%xD800-DFFF | %d200-150.\n"
      "c = %x41 | %xFDF0-FFEF | x | %xF900-FDCF | %x10000 | %x100000.\n");
  ASSERT_EQ(length(g), 3u);
  testing::internal::CaptureStderr();
  grammar_t u = utf8_grammar(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: in the definition of b, %xD800-DFFF holds only surrogates or codes above 10FFFF, "
            "which have no UTF-8 encoding: it matches nothing\n");
  EXPECT_EQ(u->head, g->head);
  EXPECT_EQ(show(u),
            "a = %d65-90 \"\xC3\xA9\" b.\n"
            "b = ((%d195 %d169)$v{act})|(((%d194-195 %d128-191)-(%d195 %d169)))|2*3%d1-0|%d200-150.\n"
            "c = %d65|(%d239 ((%d183 %d176-191)|(%d184-190 %d128-191)|(%d191 %d128-175)))|x|"
            "(%d239 ((%d164-182 %d128-191)|(%d183 %d128-143)))|"
            "(%d240 %d144 %d128 %d128)|(%d244 %d128 %d128 %d128).\n");
  EXPECT_EQ(show(g->tail->head->rule), "%d233$v{act}|(((%d128-255)-(%d233)))|2*3%d55296-57343|%d200-150");
}

}  // namespace
