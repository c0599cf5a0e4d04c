// Extraction from the published RFC texts of the corpus: every text extracts and
// its grammar reads back; chosen rules come out with their definitions, page
// breaks inside them removed; CRLF copies give what the LF copies give.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "support/corpus.h"
#include "support/grammar_text.h"
#include "rfc/extract.h"
#include "rfc/prose.h"

namespace {

#define REQUIRE_CORPUS(dir)    \
  std::string dir = corpus_dir(); \
  if (dir.empty()) GTEST_SKIP() << CORPUS_MISSING

std::vector<std::string> text_files(const std::string &folder) { return files_ending(folder, ".txt"); }

// What "-extract" computes for a file: extraction, then prose elimination. The
// warnings of the elimination are not looked at here.
grammar_t extract_file(const std::string &path) {
  reset_process_state();
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return nullptr;
  }
  grammar_t g = extract_definitions(f, read_options_t{});
  fclose(f);
  settings.print_errors = 0;
  prose_elim(g);
  settings.print_errors = 1;
  return g;
}

// Every printed definition of name in g.
std::vector<std::string> definitions_of(grammar_t g, const char *name) {
  std::vector<std::string> res;
  for (definition_t d : each(g))
    if (strcmp(d->name, name) == 0) res.push_back(show(cons(d, grammar_t(nullptr))));
  return res;
}

TEST(CorpusTest, EveryRfcExtractsAndReadsBack) {
  REQUIRE_CORPUS(dir);
  std::vector<std::string> files;
  for (const char *folder : {"/rfc", "/rfc-crlf", "/rfc-unpaginated"}) {
    std::vector<std::string> more = text_files(dir + folder);
    files.insert(files.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(files.empty());
  for (const std::string &path : files) {
    grammar_t g = extract_file(path);
    EXPECT_NE(g, nullptr) << path << ": no rule found";
    std::string printed = show(g);
    testing::internal::CaptureStderr();
    grammar_t again = read_grammar(printed.c_str());
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("parse error"), std::string::npos) << path << ": " << errors;
    EXPECT_EQ(length(again), length(g)) << path;
    EXPECT_EQ(show(again), printed) << path;
    // A page footer ends in its page number; none may survive inside a rule.
    EXPECT_EQ(printed.find("[Page "), std::string::npos) << path;
  }
}

TEST(CorpusTest, CollectedUriGrammar) {
  REQUIRE_CORPUS(dir);
  grammar_t g = extract_file(dir + "/rfc/rfc3986.txt");
  struct {
    const char *name;
    const char *printed;
  } cases[] = {
      {"URI", "URI = scheme \":\" hier-part [\"?\" query] [\"#\" fragment].\n"},
      {"hier-part",
       "hier-part = (\"//\" authority path-abempty)|path-absolute|path-rootless|path-empty.\n"},
      {"authority", "authority = [userinfo \"@\"] host [\":\" port].\n"},
      {"IPv6address",
       "IPv6address = (6(h16 \":\") ls32)"
       "|(\"::\" 5(h16 \":\") ls32)"
       "|([h16] \"::\" 4(h16 \":\") ls32)"
       "|([*1(h16 \":\") h16] \"::\" 3(h16 \":\") ls32)"
       "|([*2(h16 \":\") h16] \"::\" 2(h16 \":\") ls32)"
       "|([*3(h16 \":\") h16] \"::\" h16 \":\" ls32)"
       "|([*4(h16 \":\") h16] \"::\" ls32)"
       "|([*5(h16 \":\") h16] \"::\" h16)"
       "|([*6(h16 \":\") h16] \"::\").\n"},
      {"pct-encoded", "pct-encoded = \"%\" HEXDIG HEXDIG.\n"},
      // The comment line inside the rule is skipped.
      {"segment-nz-nc",
       "segment-nz-nc = 1*(unreserved|pct-encoded|sub-delims|\"@\").\n"},
      // Each alternative carries a comment.
      {"dec-octet",
       "dec-octet = DIGIT|(%d49-57 DIGIT)|(\"1\" 2DIGIT)|(\"2\" %d48-52 DIGIT)|(\"25\" %d48-53).\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> found = definitions_of(g, c.name);
    // Stated once in the body of the RFC and once in its collected ABNF.
    EXPECT_EQ(found.size(), 2u) << c.name;
    for (const std::string &d : found) EXPECT_EQ(d, c.printed);
  }
}

// Rules that a page break interrupts: the footer, the form feed and the header
// between their lines are gone.
TEST(CorpusTest, RulesAcrossPageBreaks) {
  REQUIRE_CORPUS(dir);
  struct {
    const char *file, *name, *printed;
  } cases[] = {
      {"/rfc/rfc2616.txt", "Accept-Encoding",
       "Accept-Encoding = \"Accept-Encoding\" \":\" 1#(codings [\";\" \"q\" \"=\" qvalue]).\n"},
      {"/rfc/rfc5322.txt", "obs-zone",
       "obs-zone = \"UT\"|\"GMT\"|\"EST\"|\"EDT\"|\"CST\"|\"CDT\"|\"MST\"|\"MDT\"|\"PST\"|\"PDT\""
       "|%d65-73|%d75-90|%d97-105|%d107-122.\n"},
      // A prose text across the page break is joined into the key that the prose
      // table holds for it.
      {"/rfc/rfc2326.txt", "host", "host = <UNDEFINED>.\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> found = definitions_of(extract_file(dir + c.file), c.name);
    ASSERT_FALSE(found.empty()) << c.file << " " << c.name;
    EXPECT_EQ(found[0], c.printed) << c.file;
  }
}

TEST(CorpusTest, CrlfCopiesGiveTheSameGrammar) {
  REQUIRE_CORPUS(dir);
  for (const std::string &crlf : text_files(dir + "/rfc-crlf")) {
    std::string name = crlf.substr(crlf.rfind('/'));
    std::string from_crlf = show(extract_file(crlf));
    std::string from_lf = show(extract_file(dir + "/rfc" + name));
    from_crlf.erase(std::remove(from_crlf.begin(), from_crlf.end(), '\r'), from_crlf.end());
    EXPECT_FALSE(from_lf.empty()) << name;
    EXPECT_EQ(from_crlf, from_lf) << name;
  }
}

}  // namespace
