// Compact text forms of the NFA store and of automata, standard error caught in
// a string, and a fixture that runs a test in a fresh temporary directory, for
// the automata tests.
#ifndef TOLVAR_TESTS_UNIT_AUTOMATA_FA_TEXT_H
#define TOLVAR_TESTS_UNIT_AUTOMATA_FA_TEXT_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "automata/fa.h"
#include "charset/cs.h"
#include "driver/driver.h"

// The store, state by state: "s[label]>t" for a labelled transition, "s>t" for
// an unlabelled one, "s~t" for the epsilon-successor.
inline std::string store_text() {
  std::string res;
  for (unsigned s = 1; s < nfa_store.nfa_number_of_states; ++s) {
    if (unsigned t = get_atrans(s)) {
      const cs_t *l = get_action(s);
      res += std::to_string(s) + (l ? "[" + std::string(cs2string(l)) + "]" : "") + ">" + std::to_string(t) + " ";
    }
    if (unsigned t = get_etrans(s)) res += std::to_string(s) + "~" + std::to_string(t) + " ";
  }
  if (!res.empty()) res.pop_back();
  return res;
}

// An automaton, state by state: "s{attrs}" when final, then ":lo" and
// " end>target" per run when it has a record.
inline std::string dfa_text(const dfa_t &d) {
  std::string res;
  for (unsigned s = 1; s < d.num_states; ++s) {
    res += std::to_string(s);
    if (dfa_is_final(d, s)) {
      res += "{";
      for (unsigned a : dfa_attrs(d, s)) res += std::to_string(a) + (a == dfa_attrs(d, s)[dfa_attrs(d, s).size() - 1] ? "" : ",");
      res += "}";
    }
    if (const trans_t *t = dfa_trans(d, s)) {
      res += ":" + std::to_string(t->lo);
      for (const trans_run_t &r : t->runs) res += " " + std::to_string(r.end) + ">" + std::to_string(r.target);
    }
    res += "; ";
  }
  return res;
}

// What f writes to standard error while it runs.
template <class F>
std::string caught_stderr(F f) {
  char *buf = nullptr;
  std::size_t size = 0;
  FILE *saved = stderr;
  stderr = open_memstream(&buf, &size);
  try {
    f();
  } catch (...) {
    fclose(stderr);
    stderr = saved;
    free(buf);
    throw;
  }
  fclose(stderr);
  stderr = saved;
  std::string res(buf, size);
  free(buf);
  return res;
}

// Runs each test from a fresh state of the process in a fresh temporary
// directory (where the dumps go), removed afterwards.
class InTemporaryDirectory : public testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    char tmpl[] = "/tmp/tolvar-fa-XXXXXX";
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
  static bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
  }
  std::string dir_;
  char saved_[4096];
};

#endif
