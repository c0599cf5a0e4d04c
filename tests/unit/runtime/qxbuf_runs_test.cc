// The runs of the parsers' buffer header: qxspan and qxspan_ranges against a
// byte-by-byte reading of the same set.
//
// The read size of qxbuf_test.cc, as the header's inline functions must be
// the same in every file of the program.
#define QXBUF_READ_SIZE 8
#include "runtime/qxbuf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A byte table holding the set of the ranges rs (pairs lo, hi) in bit 4, and
// its complement in bit 1, so that other sets share the table as they do in a
// parser.
std::vector<unsigned char> table_of(std::initializer_list<int> rs) {
  std::vector<unsigned char> t(256, 1);
  std::vector<int> v(rs);
  for (std::size_t i = 0; i + 1 < v.size(); i += 2)
    for (int c = v[i]; c <= v[i + 1]; ++c) t[c] = 4;
  return t;
}

// Where a run of the set starting at from ends before lim, read byte by byte.
std::size_t run_end(const std::vector<unsigned char> &t, const std::string &s, std::size_t from,
                    std::size_t lim) {
  while (from < lim && (t[static_cast<unsigned char>(s[from])] & 4)) ++from;
  return from;
}

// Inputs around the 16-byte blocks: runs of every length up to 40 from every
// start, ending at a byte outside the set or at lim, from bytes of the set and
// of its edges (lo - 1, hi + 1).
template <int... R>
void check_ranges() {
  std::vector<unsigned char> t = table_of({R...});
  std::vector<unsigned char> in, out;
  for (int c = 0; c < 256; ++c) (t[c] & 4 ? in : out).push_back(static_cast<unsigned char>(c));
  std::mt19937 rnd(7);
  for (int round = 0; round < 400; ++round) {
    std::size_t n = rnd() % 48;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      bool member = !in.empty() && (out.empty() || rnd() % 8 != 0);
      const auto &from = member ? in : out;
      s += static_cast<char>(from[rnd() % from.size()]);
    }
    for (std::size_t from = 0; from <= s.size(); ++from) {
      for (std::size_t lim : {s.size(), from + (s.size() - from) / 2}) {
        auto *p = reinterpret_cast<unsigned char *>(s.data());
        std::size_t want = run_end(t, s, from, lim);
        EXPECT_EQ(static_cast<std::size_t>(qxspan(t.data(), 4, p + from, p + lim) - p), want)
            << "qxspan from " << from << " to " << lim;
        EXPECT_EQ(static_cast<std::size_t>(qxspan_ranges<R...>(t.data(), 4, p + from, p + lim) - p),
                  want)
            << "qxspan_ranges from " << from << " to " << lim << " in " << testing::PrintToString(s);
      }
    }
  }
}

TEST(QxbufTest, RunsEndWhereTheSetEnds) {
  check_ranges<0x20, 0x21, 0x23, 0x5B, 0x5D, 0x7F>();  // unescaped JSON text
  check_ranges<9, 10, 13, 13, 32, 32>();              // ranges of one byte
  check_ranges<0, 0>();
  check_ranges<255, 255>();
  check_ranges<0, 255>();                             // every byte: runs end at lim
  check_ranges<1, 0x7F, 0x80, 0xFE>();                // signed and unsigned halves
  check_ranges<0x41, 0x5A, 0x61, 0x7A, 0xC0, 0xFF>();
}

}  // namespace
