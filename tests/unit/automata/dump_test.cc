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

// A one-state automaton to dump.
dfa_t one_state() {
  dfa_t d = dfa_create();
  dfa_fresh_state(d);
  return d;
}

TEST_F(InTemporaryDirectory, UnwritableDumpsAreWarnedAbout) {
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
  EXPECT_TRUE(exists("qxdebug/0-dfa2.dot"));
}

TEST_F(InTemporaryDirectory, DumpsWithoutDebugNeedTheDirectory) {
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
