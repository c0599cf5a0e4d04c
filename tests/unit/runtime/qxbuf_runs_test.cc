// The parsers' buffer header: the runs of qxspan and qxspan_ranges against a
// byte-by-byte reading of the same set, and the lines and columns of failures
// in a buffer that reads the caller's memory in place.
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
#ifdef QXBUF_VECTOR_RUNS
        // Both vector forms, which stop where sixteen bytes cannot be read: there
        // qxspan goes on.
        unsigned char *q = qxspan_pairs<R...>(p + from, p + lim);
        EXPECT_EQ(static_cast<std::size_t>(qxspan(t.data(), 4, q, p + lim) - p), want)
            << "qxspan_pairs from " << from << " to " << lim << " in " << testing::PrintToString(s);
        if (qxbuf_has_ssse3) {
          q = qxspan_nibbles<R...>(p + from, p + lim);
          EXPECT_EQ(static_cast<std::size_t>(qxspan(t.data(), 4, q, p + lim) - p), want)
              << "qxspan_nibbles from " << from << " to " << lim << " in "
              << testing::PrintToString(s);
        }
#endif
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
  // The characters of a URI path segment: nine ranges.
  check_ranges<0x21, 0x21, 0x24, 0x24, 0x26, 0x2E, 0x30, 0x3B, 0x3D, 0x3D, 0x40, 0x5A, 0x5F, 0x5F,
               0x61, 0x7A, 0x7E, 0x7E>();
  check_ranges<0x0F, 0x10, 0x7F, 0x80, 0xEF, 0xF0>();  // the edges of the nibbles
}

// Line and column of offset at in s, counted from 1.
std::pair<unsigned long, unsigned long> line_column(const std::string &s, std::size_t at) {
  unsigned long line = 1, start = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (s[i] == '\n') ++line, start = i + 1;
  return {line, at - start + 1};
}

// A buffer that reads in place copies the last bytes when a fill reaches past
// them, dropping those before the cursor, and may drop more of its own copy
// later (a save keeps bytes; a later fill drops up to the cursor): a failure
// names the line and column of its offset whichever bytes were dropped, with
// line feeds before, among and after the dropped ones.
TEST(QxbufTest, FailuresInPlaceCountTheLinesOfDroppedBytes) {
  const std::string texts[] = {"ab\ncd\nef\ngh\nij", "abcdefghij\nklm", "\n\n\nabcdefghij",
                               "abcdefghijklmnop", std::string(40, '\n') + "xy\nz"};
  for (const std::string &s : texts) {
    for (std::size_t first = 0; first <= s.size(); ++first) {
      for (std::size_t second = first; second <= s.size(); ++second) {
        for (std::size_t at = second; at <= s.size(); ++at) {
          qxbuf_t b(s.data(), s.size());
          b.cur = b.bot + first;
          b.fill(static_cast<unsigned>(s.size() - first + 1));  // moves: drops [0, first)
          b.cur = b.bot + (second - first);
          b.fill(static_cast<unsigned>(s.size() - second + 70000));  // drops [first, second)
          b.cur = b.bot + (at - second);
          try {
            b.fail(nullptr, 0);
          } catch (const qxparse_error &e) {
            auto want = line_column(s, at);
            EXPECT_EQ(e.offset, at);
            EXPECT_EQ(e.line, want.first) << testing::PrintToString(s) << " dropped at " << first
                                          << " and " << second << ", failing at " << at;
            EXPECT_EQ(e.column, want.second) << testing::PrintToString(s) << " dropped at "
                                             << first << " and " << second << ", failing at "
                                             << at;
          }
        }
      }
    }
  }
}

}  // namespace
