// The term grammar and the TARN description of every grammar that -extract gets
// from the corpus (RFC texts and ABNF files): each run finishes, and ends either
// with status 0 and well-formed output or, for the term grammar, with one of its
// two deliberate failures, which names the prose or the set difference. The
// description is also written with every definition a regular expression
// (-re-on) and with whitespace everywhere (-ws-on), which puts the expression
// writer and the whitespace insertion to work on real rules.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/graph.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "outputs/tarn.h"
#include "reader/parse.h"
#include "rfc/corerules.h"
#include "support/corpus.h"
#include "support/grammar_text.h"
#include "unit/outputs/tarn_check.h"

namespace {


std::string slurp(FILE *f) {
  std::string res;
  rewind(f);
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) res.append(buf, n);
  return res;
}

struct run_t {
  int status = 0;
  std::string out, err;
  std::string failure;  // the text of a failure that ended the run
};

// A whole run of the tool in this process, its standard streams caught in files.
run_t run_tolvar(std::vector<std::string> args) {
  reset_process_state();
  std::vector<char *> argv;
  args.insert(args.begin(), "tolvar");
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  FILE *out = tmpfile(), *err = tmpfile();
  int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  run_t res;
  try {
    res.status = tolvar_main(static_cast<int>(args.size()), argv.data());
  } catch (const tolvar_error &e) {
    res.status = 1;
    res.failure = e.what();
  }
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  res.out = slurp(out);
  res.err = slurp(err);
  fclose(out);
  fclose(err);
  return res;
}

// The TARN names of the symbols that the grammar in file leaves undefined once
// the core rules have closed it, and those of ws and commas, which whitespace
// insertion and list spelling bring in.
std::set<std::string> outside_names(const std::string &file) {
  reset_process_state();
  FILE *f = fopen(file.c_str(), "rb");
  read_options_t read;
  grammar_t g = parse_file(f, read).grammar;
  fclose(f);
  g = close_definitions(g, cons(core_rules(read), list_t<grammar_t>(nullptr)));
  std::set<std::string> res{"ws", "commas"};
  for (const char *name : freevars(g)) res.insert(make_c_identifier(name));
  return res;
}

TEST(OutputsCorpusTest, EveryGrammarGivesWellFormedOutputs) {
  std::vector<std::string> inputs = corpus_files("rfc", ".txt");
  if (inputs.empty()) GTEST_SKIP() << CORPUS_MISSING;
  for (const std::string &f : corpus_files("abnf", ".abnf")) inputs.push_back(f);
  ASSERT_FALSE(inputs.empty());
  char work[] = "/tmp/tolvar-outputs-XXXXXX";
  ASSERT_NE(mkdtemp(work), nullptr);
  std::string grammar = std::string(work) + "/g.abnf";
  std::vector<std::string> failed;
  for (const std::string &input : inputs) {
    SCOPED_TRACE(input);
    run_t extracted = run_tolvar({"-extract", input});
    ASSERT_EQ(extracted.status, 0) << extracted.failure;
    FILE *g = fopen(grammar.c_str(), "wb");
    fwrite(extracted.out.data(), 1, extracted.out.size(), g);
    fclose(g);

    run_t term = run_tolvar({"-termgrammar", grammar});
    if (term.status == 0) {
      reset_process_state();
      EXPECT_EQ(show(parse_string(term.out.c_str(), read_options_t{}).grammar), term.out) << "the term grammar reads back";
    } else {
      // The two failures that end the run, each naming its cause.
      bool prose = term.failure.rfind("Internal error: Unexpected Prose(", 0) == 0;
      bool minus = term.failure.rfind("Internal error: Unexpected Minus in rule2term\n((", 0) == 0;
      EXPECT_TRUE(prose || minus) << term.failure;
      EXPECT_EQ(term.out, "");
      failed.push_back(input.substr(input.rfind('/') + 1) + ": " +
                       term.failure.substr(term.failure.find(':') + 2));
    }

    std::set<std::string> outside = outside_names(grammar);
    for (const char *flag : {"", "-re-on", "-ws-on"}) {
      SCOPED_TRACE(flag);
      std::vector<std::string> args{"-tarn", grammar};
      if (*flag) args.push_back(flag);
      run_t tarn = run_tolvar(args);
      ASSERT_EQ(tarn.status, 0) << tarn.failure;
      for (const std::string &p : tarn_check::checker_t(outside).problems(tarn.out))
        ADD_FAILURE() << p;
    }
  }
  remove(grammar.c_str());
  rmdir(work);
  std::string report;
  for (const std::string &f : failed) report += "  " + f + "\n";
  printf("term grammars ended by a deliberate failure:\n%s", report.c_str());
}

}  // namespace
