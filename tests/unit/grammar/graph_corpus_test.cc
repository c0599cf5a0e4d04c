// The graph algorithms on the dependency graphs of real grammars, the ones the
// RFCs of the corpus hold, against the slow oracle.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/graph.h"
#include "rfc/extract.h"
#include "support/graph_oracle.h"

namespace {

class GraphCorpusTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

std::vector<std::string> corpus_rfcs() {
  std::vector<std::string> res;
  const char *root = getenv("TOLVAR_CORPUS");
  std::string dir = std::string(root ? root : "../shared/corpus") + "/rfc";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") res.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(res.begin(), res.end());
  return res;
}

// The symbol graph with each name replaced by its rank among all nodes, which
// keeps every order the algorithms depend on.
struct numbered_t {
  std::vector<const char *> names;
  oracle::graph g;
};

numbered_t number(const symgraph_t &g) {
  numbered_t res;
  auto ig = index_graph(g);
  res.names = ig.nodes;
  for (unsigned i = 0; i < ig.g.size(); ++i) {
    if (!ig.g.is_key[i]) continue;
    res.g[i];
    for (unsigned e = ig.g.start[i]; e < ig.g.start[i + 1]; ++e) res.g[i].insert(ig.g.succ[e]);
  }
  return res;
}

oracle::graph renumber(const symgraph_t &g, const numbered_t &n) {
  auto rank = [&](const char *name) {
    return static_cast<unsigned>(std::lower_bound(n.names.begin(), n.names.end(), name, name_less()) -
                                 n.names.begin());
  };
  oracle::graph res;
  g.for_each([&](const char *s, const symset_t &ts) {
    auto &targets = res[rank(s)];
    for (const char *t : ts) targets.insert(rank(t));
  });
  return res;
}

TEST_F(GraphCorpusTest, AlgorithmsAgreeWithOracleOnRfcGrammars) {
  std::vector<std::string> files = corpus_rfcs();
  if (files.empty()) GTEST_SKIP() << "corpus not found (TOLVAR_CORPUS or ../shared/corpus)";
  for (const std::string &path : files) {
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f) << path;
    grammar_t g = extract_definitions(f);
    fclose(f);
    symgraph_t d = dependency_graph(g);
    numbered_t n = number(d);
    EXPECT_EQ(renumber(tc(d), n), oracle::tc(n.g)) << path;
    EXPECT_EQ(renumber(scc(d), n), oracle::scc(n.g)) << path;
    EXPECT_EQ(renumber(tkernel(d), n), oracle::tkernel(n.g)) << path;
    std::vector<unsigned> order;
    for (const char *name : tsort(d))
      order.push_back(static_cast<unsigned>(
          std::lower_bound(n.names.begin(), n.names.end(), name, name_less()) - n.names.begin()));
    EXPECT_EQ(order, oracle::tsort(n.g)) << path;
  }
}

}  // namespace
