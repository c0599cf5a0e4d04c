// Ordered sets: the operations against std::set, the order of names, sharing, and
// survival in collected memory.
#include "grammar/sets.h"

#include <gc/gc.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "driver/driver.h"
#include "support/grammar_text.h"

namespace {

class SetsTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

// Both overloads keep iteration order, so comparing their results checks the order of a set as
// well as its members.
std::vector<unsigned> elems(const uintset_t &s) { return {s.begin(), s.end()}; }
std::vector<unsigned> elems(const std::set<unsigned> &s) { return {s.begin(), s.end()}; }

uintset_t to_oset(const std::set<unsigned> &s) { return uintset_t::from_vector({s.begin(), s.end()}); }

TEST_F(SetsTest, OperationsAgreeWithStdSet) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::set<unsigned> a, b;
    // At most 29 draws from at most 40 values make duplicates, overlaps and equal sets likely; a
    // draw count of 0 gives an empty set.
    unsigned range = 1 + rng() % 40;
    for (unsigned i = rng() % 30; i > 0; --i) a.insert(rng() % range);
    for (unsigned i = rng() % 30; i > 0; --i) b.insert(rng() % range);
    uintset_t x = to_oset(a), y = to_oset(b);
    ASSERT_EQ(elems(x), elems(a));
    // Only u starts as a copy of a; i and d start empty.
    std::set<unsigned> u = a, i, d;
    u.insert(b.begin(), b.end());
    // Splits a in one pass: elements also in b go to the intersection i, the rest to the
    // difference d.
    for (unsigned v : a) (b.count(v) ? i : d).insert(v);
    EXPECT_EQ(elems(x | y), elems(u));
    EXPECT_EQ(elems(x & y), elems(i));
    EXPECT_EQ(elems(x - y), elems(d));
    // std::includes takes the larger set first, so b precedes a.
    EXPECT_EQ(x.subset_of(y), std::includes(b.begin(), b.end(), a.begin(), a.end()));
    EXPECT_EQ(x.intersects(y), !i.empty());
    EXPECT_EQ(x == y, a == b);
    // Sets order like sequences, element by element: {1, 5} comes before {2}, and {1} before {1,
    // 5}. Only the sign is checked.
    EXPECT_EQ(set_cmp(x, y) < 0, a < b);
    unsigned v = rng() % range;
    EXPECT_EQ(x.contains(v), a.count(v) == 1);
    std::set<unsigned> with = a, without = a;
    with.insert(v);
    without.erase(v);
    EXPECT_EQ(elems(x.with(v)), elems(with));
    EXPECT_EQ(elems(x.without(v)), elems(without));
    // An empty set has no smallest element, and asking for it throws.
    if (!a.empty()) {
      EXPECT_EQ(x.smallest(), *a.begin());
    }
  }
}

TEST_F(SetsTest, ChangingAVariableLeavesItsCopiesAlone) {
  uintset_t a{3, 1, 2};
  uintset_t b = a;
  EXPECT_TRUE(b.insert(0));
  EXPECT_FALSE(b.insert(0));
  EXPECT_TRUE(b.erase(2));
  // By now b is {0, 1, 3}. Removing 1 from a on the next line must not take it from b.
  b |= uintset_t{9};
  a -= uintset_t{1};
  EXPECT_EQ(elems(a), (std::vector<unsigned>{2, 3}));
  EXPECT_EQ(elems(b), (std::vector<unsigned>{0, 1, 3, 9}));
}

TEST_F(SetsTest, SmallestOfEmptySetIsAFailure) {
  EXPECT_THROW(uintset_t().smallest(), tolvar_error);
}

// Names order by bytes taken as signed values: a byte of 0x80 or above comes
// before every ASCII byte, and a proper prefix comes first.
TEST_F(SetsTest, NamesOrderAsSignedBytes) {
  // As signed values, 0x80 is -128, B is 66 and a is 97. "a-" precedes "ab" because - is 45 and b
  // is 98.
  symset_t s{"b", "a", "\x80x", "B", "ab", "a-"};
  std::vector<std::string> got(s.begin(), s.end());
  EXPECT_EQ(got, (std::vector<std::string>{"\x80x", "B", "a", "a-", "ab", "b"}));
  EXPECT_STREQ(s.smallest(), "\x80x");
}

// Equal names at different addresses are one element.
TEST_F(SetsTest, NamesCompareByContent) {
  // Two string objects have separate buffers, so comparing pointers would give two elements.
  std::string a = "name", b = "name";
  symset_t s{a.c_str(), b.c_str()};
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.contains("name"));
}

// Deriving from gc puts the record in collected memory, where the collector follows the set's
// pointers.
struct holder_t : gc {
  symset_t names;
};

// A set held only by a collected record keeps its array and its names alive.
TEST_F(SetsTest, SetInCollectedRecordSurvivesCollection) {
  holder_t *h = new holder_t;
  {
    std::vector<const char *> v;
    // The zero padding makes byte order equal numeric order, which the final loop relies on;
    // unpadded, n10 would come before n2.
    for (int i = 0; i < 2000; ++i) v.push_back(str_printf("n%05d", i));
    h->names = symset_t::from_vector(v);
  }
  for (int i = 0; i < 20000; ++i) (void)str_printf("garbage %d", i);
  GC_gcollect();
  // Allocating after the collection overwrites blocks that were freed wrongly, so a lost name
  // shows up as different text.
  for (int i = 0; i < 20000; ++i) (void)str_printf("refill %d", i);
  ASSERT_EQ(h->names.size(), 2000u);
  int i = 0;
  for (const char *n : h->names) EXPECT_EQ(std::string(n), std::string(str_printf("n%05d", i++)));
}

TEST_F(SetsTest, PrintsOneLineAscending) {
  // Each element is preceded by a space and each set ends with a newline, so an empty set prints
  // only the newline. Numbers sort by value: 2 before 10.
  EXPECT_EQ(captured([](FILE *f) {
              fprint_strset(f, symset_t{"c", "a", "b"});
              fprint_uintset(f, uintset_t{10, 2});
              fprint_uintset(f, uintset_t{});
            }),
            " a b c\n 2 10\n\n");
}

}  // namespace
