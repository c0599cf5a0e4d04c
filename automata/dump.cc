// Automaton dumps: the debug directory and the DOT forms of the NFA store and
// of automata.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "analysis/analyze.h"
#include "automata/fa.h"

namespace {

// Writes the NFA store or a DFA as a DOT graph into a file of the debug directory. The two dump
// entry points pass a drawing callback to a shared helper, which names, opens and closes the file.
// The name carries the current conflict count, so a second dump of the same kind under the same
// count replaces the first.
const char debug_directory[] = "qxdebug";

}  // namespace

void prepare_debug_directory() {
  struct stat st;
  if (stat(debug_directory, &st) != 0) {
    // Only a missing path leads on to mkdir; any other stat error is reported as a failure.
    if (errno != ENOENT) fail("Error on stat(qxdebug): %s", strerror(errno));
    if (mkdir(debug_directory, 0700) != 0) fail("ERROR: could not create directory qxdebug");
    return;
  }
  if (!S_ISDIR(st.st_mode)) fail("ERROR: qxdebug is not a directory");
}

std::string dotfile(const char *kind) {
  return str_printf("%s/%u-%s.dot", debug_directory, conflict_counts.num_conflicts_ll, kind);
}

void cs_dot_print(FILE *f, const cs_t *s) { fprintf(f, "%s", string_escape(cs2string(s))); }

void nfa_dot(FILE *f, const uintset_t &accepting) {
  fprintf(f, "digraph {\n");
  fprintf(f, "rankdir=LR;\n");
  unsigned n = nfa_store.nfa_number_of_states;
  // State 0 means "none" and the counter holds the next free number, so the states are 1 to n - 1.
  for (unsigned s = 1; s < n; ++s)
    fprintf(f, "%u [ shape = \"%s\"];\n", s, accepting.contains(s) ? "doublecircle" : "circle");
  for (unsigned s = 1; s < n; ++s) {
    if (unsigned t = get_atrans(s)) {
      if (const cs_t *label = get_action(s)) {
        fprintf(f, "%u -> %u [ label = \"", s, t);
        cs_dot_print(f, label);
        fprintf(f, "\"];\n");
      } else {
        fprintf(f, "%u -> %u;\n", s, t);
      }
    }
    if (unsigned u = get_etrans(s)) fprintf(f, "%u -> %u;\n", s, u);
  }
  fprintf(f, "}\n");
}

// Run bounds are read as bytes, so d must not be compressed: its bounds would then be interval
// indexes.
void dfa_dot(FILE *f, const dfa_t &d) {
  fprintf(f, "digraph {\n");
  fprintf(f, "rankdir=LR;\n");
  for (unsigned s = 1; s < d.num_states; ++s) {
    if (!dfa_is_final(d, s)) {
      fprintf(f, "%u [ label = \"%u\" shape = \"circle\"];\n", s, s);
      continue;
    }
    // A final state 3 with attributes 1 and 2 is labelled "3 (1,2)".
    fprintf(f, "%u [ label = \"%u (", s, s);
    bool first = true;
    for (unsigned a : d.final_attrs.at(s)) {
      fprintf(f, first ? "%u" : ",%u", a);
      first = false;
    }
    fprintf(f, ")\" shape = \"doublecircle\"];\n");
  }
  for (unsigned s = 1; s < d.num_states; ++s) {
    const trans_t *t = dfa_trans(d, s);
    if (!t) continue;
    // Gathers the bytes per target, so that runs 97-99 and 101-102 into state 2 give one edge.
    std::map<unsigned, cs_t *> by_target;
    unsigned from = t->lo;
    for (const trans_run_t &r : t->runs) {
      if (r.target) {
        cs_t *&set = by_target[r.target];
        if (!set) set = cs_empty();
        for (unsigned c = from; c < r.end && c < 256; ++c) cs_insert(set, c);
      }
      // Advances past dead-state runs too, since each run starts where the previous one ended.
      from = r.end;
    }
    for (const auto &e : by_target) {
      fprintf(f, "%u -> %u [ label = \"", s, e.first);
      cs_dot_print(f, e.second);
      fprintf(f, "\"];\n");
    }
  }
  fprintf(f, "}\n");
}

namespace {

// Writes one dump with write(f). A dump that cannot be written is a warning
// naming its file; only without -d, when the debug directory does not exist,
// is the dump left out silently: none was asked for (the "unbounded" dump is
// written where the directory is there).
template <class Write>
void dump(const char *kind, Write write) {
  std::string name = dotfile(kind);
  FILE *f = fopen(name.c_str(), "w");
  if (!f) {
    if (settings.debug || errno != ENOENT)
      warn("could not write the dump %s: %s\n", name.c_str(), strerror(errno));
    return;
  }
  write(f);
  bool failed = ferror(f) != 0;
  // Closing flushes buffered output, so a write error may show up only here.
  if (fclose(f) != 0) failed = true;
  if (failed) warn("could not write the dump %s: %s\n", name.c_str(), strerror(errno));
}

}  // namespace

void dump_nfa(const char *kind, const uintset_t &accepting) {
  dump(kind, [&](FILE *f) { nfa_dot(f, accepting); });
}

void dump_dfa(const char *kind, const dfa_t &d) {
  dump(kind, [&](FILE *f) { dfa_dot(f, d); });
}
