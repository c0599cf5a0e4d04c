// Dumps that cannot be written: a warning naming the file, not a silent loss.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "automata/fa.h"
#include "driver/driver.h"
#include "grammar/util.h"
#include "unit/automata/fa_text.h"

namespace {

// Runs each test in a fresh temporary directory.
class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    char tmpl[] = "/tmp/tolvar-dump-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_;
  char saved_[4096];
};

// A one-state automaton to dump.
dfa_t one_state() {
  dfa_t d = dfa_create();
  dfa_fresh_state(d);
  return d;
}

TEST_F(DumpTest, UnwritableDumpsAreWarnedAbout) {
  ASSERT_EQ(mkdir("qxdebug", 0700), 0);
  ASSERT_EQ(mkdir("qxdebug/0-dfa0.dot", 0700), 0);  // a folder in the dump's place
  ASSERT_EQ(symlink("/dev/full", "qxdebug/0-dfa1.dot"), 0);
  struct {
    const char *kind, *warning;
  } cases[] = {
      {"dfa0", "Warning: could not write the dump qxdebug/0-dfa0.dot: Is a directory\n"},
      {"dfa1", "Warning: could not write the dump qxdebug/0-dfa1.dot: No space left on device\n"},
      {"dfa2", ""},  // written
  };
  settings.debug = 1;
  dfa_t d = one_state();
  for (const auto &c : cases)
    EXPECT_EQ(caught_stderr([&] { dump_dfa(c.kind, d); }), c.warning) << c.kind;
  struct stat st;
  EXPECT_EQ(stat("qxdebug/0-dfa2.dot", &st), 0);
}

TEST_F(DumpTest, DumpsWithoutDebugNeedTheDirectory) {
  // Without -d the "unbounded" dump is written only where the directory is:
  // without it nothing is said; a dump that fails there is warned about.
  dfa_t d = one_state();
  EXPECT_EQ(caught_stderr([&] { dump_dfa("unbounded", d); }), "");
  ASSERT_EQ(mkdir("qxdebug", 0700), 0);
  ASSERT_EQ(symlink("/dev/full", "qxdebug/0-unbounded.dot"), 0);
  EXPECT_EQ(caught_stderr([&] { dump_dfa("unbounded", d); }),
            "Warning: could not write the dump qxdebug/0-unbounded.dot: No space left on device\n");
  // With -d a missing directory is a failure to write too (the run normally
  // makes it first).
  settings.debug = 1;
  ASSERT_EQ(system("rm -rf qxdebug"), 0);
  EXPECT_EQ(caught_stderr([&] { dump_nfa("nfa", uintset_t{}); }),
            "Warning: could not write the dump qxdebug/0-nfa.dot: No such file or directory\n");
}

}  // namespace
