// Open-addressing tables: lookups, additions and walks against std::unordered_map
// under hashes that spread, collide and crowd the end of the array; and a rule
// table's values kept alive in collected memory.
#include "grammar/table.h"

#include <gc/gc.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/driver.h"
#include "grammar/bnf.h"
#include "support/grammar_text.h"

namespace {

class TableTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

// A slot whose hash is worked out again from its key by the hash under test.
using hash_fn = std::size_t (*)(unsigned);
hash_fn current_hash = nullptr;

struct slot_t {
  unsigned key = 0;  // 0: free
  unsigned value = 0;
  bool empty() const { return key == 0; }
  std::size_t hash() const { return current_hash(key); }
};

TEST_F(TableTest, AgreesWithUnorderedMap) {
  struct hash_case_t {
    const char *name;
    hash_fn hash;
  };
  const hash_case_t cases[] = {
      {"spread", [](unsigned k) { return std::size_t(k * 0x9e3779b97f4a7c15ull >> 17); }},
      // Long runs of occupied slots, found only by probing past other keys.
      {"eight hashes", [](unsigned k) { return std::size_t(k % 8) * 3; }},
      // Every key starts at the last slot: probing wraps around to the first.
      {"last slot", [](unsigned) { return ~std::size_t(0); }},
  };
  for (const hash_case_t &c : cases) {
    current_hash = c.hash;
    std::mt19937 rng(11);
    open_table_t<slot_t, 4> table;
    std::unordered_map<unsigned, unsigned> oracle;
    auto same = [](unsigned key) { return [=](const slot_t &s) { return s.key == key; }; };
    for (int step = 0; step < 3000; ++step) {
      unsigned key = 1 + rng() % 600;
      switch (rng() % 3) {
        case 0: {  // find_or_add, changing the value through the reference
          bool fresh = false;
          slot_t &s = table.find_or_add(c.hash(key), same(key), [&] { return slot_t{key, key * 7}; },
                                        fresh);
          ASSERT_EQ(fresh, !oracle.count(key)) << c.name << " key " << key;
          if (fresh) oracle[key] = key * 7;
          ASSERT_EQ(s.value, oracle[key]) << c.name << " key " << key;
          s.value += 1;
          oracle[key] += 1;
          break;
        }
        case 1:  // insert of a key not in the table
          if (!oracle.count(key)) {
            table.insert(slot_t{key, key});
            oracle[key] = key;
          }
          break;
        default: {
          const slot_t *s = table.find(c.hash(key), same(key));
          ASSERT_EQ(s != nullptr, oracle.count(key) != 0) << c.name << " key " << key;
          if (s) ASSERT_EQ(s->value, oracle[key]) << c.name << " key " << key;
        }
      }
    }
    std::unordered_map<unsigned, unsigned> walked;
    table.each([&](const slot_t &s) { EXPECT_TRUE(walked.emplace(s.key, s.value).second) << c.name; });
    EXPECT_EQ(walked, oracle) << c.name;
  }
}

TEST_F(TableTest, EmptyTableFindsNothing) {
  current_hash = [](unsigned k) { return std::size_t(k); };
  const open_table_t<slot_t, 64> table;
  EXPECT_EQ(table.find(5, [](const slot_t &) { return true; }), nullptr);
  int walked = 0;
  table.each([&](const slot_t &) { ++walked; });
  EXPECT_EQ(walked, 0);
}

// Values that only a rule table holds survive a collection, as the table's
// array is memory the collector scans; and a rule the table lacks is a failure.
TEST_F(TableTest, RuleTableValuesSurviveCollection) {
  std::vector<rule_t> keys;
  rule_table_t<rule_t> table;
  for (int i = 0; i < 2000; ++i) {
    keys.push_back(LIT(str_printf("k%d", i)));
    table[keys.back()] = SYMB(str_printf("v%d", i));
  }
  for (int i = 0; i < 100000; ++i) (void)GC_MALLOC(64);
  GC_gcollect();
  for (int i = 0; i < 100000; ++i) (void)GC_MALLOC(64);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(show(table.at(keys[i])), "v" + std::to_string(i));
  EXPECT_THROW(table.at(LIT("missing")), tolvar_error);
}

}  // namespace
