// The graph algorithms on the dependency graphs of real grammars, the ones the
// RFCs of the corpus hold, against the slow oracle; and their DOT text, which
// graphviz must render.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/graph.h"
#include "reader/parse.h"
#include "rfc/extract.h"
#include "support/corpus.h"
#include "support/grammar_text.h"
#include "support/graph_oracle.h"

namespace {

class GraphCorpusTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

std::vector<std::string> corpus_rfcs() { return corpus_files("rfc", ".txt"); }

grammar_t extract_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return nullptr;
  }
  grammar_t g = extract_definitions(f, read_options_t{});
  fclose(f);
  return g;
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
  if (files.empty()) GTEST_SKIP() << CORPUS_MISSING;
  for (const std::string &path : files) {
    symgraph_t d = dependency_graph(extract_file(path));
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

// The kernels of the corpus grammars as "-depend" writes them, and a grammar
// whose names hold what DOT quotes must escape, rendered by graphviz.
TEST_F(GraphCorpusTest, DotTextRendersWithGraphviz) {
  if (system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "graphviz (dot) not installed";
  char dir[] = "/tmp/tolvar-dot-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::vector<std::pair<std::string, grammar_t>> grammars;
  grammars.push_back({"names", read_grammar("<a\"b\\> = c <p>. c = <x\\> \"q\". <back\\> = <a\"b\\> c.\n"
                                            "<two\nlines> = c <back\\>.")});
  ASSERT_EQ(length(grammars[0].second), 4u);
  for (const char *folder : {"rfc", "abnf"})
    for (const std::string &path : corpus_files(folder, folder[0] == 'r' ? ".txt" : ".abnf"))
      grammars.push_back({path.substr(path.rfind('/') + 1), extract_file(path)});
  for (auto &[name, g] : grammars) {
    FILE *f = fopen((std::string(dir) + "/" + name + ".dot").c_str(), "w");
    ASSERT_TRUE(f);
    print_symgraph(f, tkernel(dependency_graph(g)));
    fclose(f);
  }
  std::string cmd = std::string("ls ") + dir + "/*.dot | xargs -n 1 -P 3 dot -Tsvg -o /dev/null";
  EXPECT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

}  // namespace
