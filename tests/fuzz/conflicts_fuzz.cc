// libFuzzer target for the conflict check. The bytes are a grammar text; after
// minus elimination the conflict report runs over it, with its output swallowed,
// and must end without a crash, a hang or undefined behaviour (a failure the
// tool reports, tolvar_error, is allowed). Then, for the alternatives of every
// definition, the automaton the unfolded view builds must be the one the NFA
// store gives, state for state, wherever the expanded NFA is small enough to
// build, with expansion on and off. Built and run by scripts/fuzz-conflicts.sh,
// outside the normal build.
#define GC_THREADS
#include <gc/gc.h>

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "automata/fa.h"
#include "automata/internal.h"
#include "charset/cs.h"
#include "conflicts/conflicts.h"
#include "driver/driver.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "unit/automata/fa_text.h"

namespace {

FILE *real_stderr = nullptr;

constexpr std::uint64_t compare_limit = 20000;  // NFA states built in the store
constexpr int decisions_per_input = 12;

dfa_t from_store(nfa_grammar_cache_t &c, const std::vector<rule_t> &roots, bool expand) {
  stored_t s = store_roots(c, roots, expand, true);
  return nfa_distinguish(s.entries, s.accepting, s.bounds);
}

// The store and the unfolded view agree on the automata of g's choices.
void compare_views(grammar_t g) {
  reset_globals();
  grammar_t checked = append(g, follow_grammar(g));
  init_recursive(checked);
  nfa_grammar_cache_t &c = nfa_grammar(checked, recursive_symbols(checked));
  int decisions = 0;
  for (definition_t d : each(g)) {
    if (d->rule->kind() != rule_kind::Alt) continue;
    if (++decisions > decisions_per_input) return;
    std::vector<rule_t> roots;
    rule_t rc = SYMB(follow_symbol(d->name));
    for (rule_t a : each(alt2rules(d->rule))) roots.push_back(SEQ({a, rc}));
    if (nfa_bad_minus(c, roots, d->name).written) continue;
    for (bool expand : {true, false}) {
      if (nfa_expansion(c, roots, expand).states > compare_limit) continue;
      dfa_t stored = from_store(c, roots, expand);
      dfa_t unfolded;
      try {
        unfolded = unfold_distinguish(c, roots, expand, 1u << 22, 0);
      } catch (const unfold_budget_exceeded &) {
        continue;
      }
      if (dfa_text(stored) != dfa_text(unfolded)) {
        fprintf(real_stderr, "the unfolded view differs from the store in %s (expand %d)\nstore:    %s\nunfolded: %s\n",
                d->name, expand, dfa_text(stored).c_str(), dfa_text(unfolded).c_str());
        abort();
      }
    }
  }
}

struct input_t {
  std::string text;
};

void *run(void *p) {
  const input_t *in = static_cast<const input_t *>(p);
  reset_process_state();
  try {
    read_result_t r = parse_string(in->text.c_str(), read_options_t{});
    grammar_t g = r.grammar;
    if (g) {
      minus_elim(g);
      report_conflicts(g);
      compare_views(g);
    }
  } catch (const tolvar_error &) {
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  GC_INIT();
  // The sanitizer's operator new replaces the collector's, so standard
  // containers are not scanned: no collection runs during a run, and the heap
  // is collected between runs, when the process state holds nothing.
  GC_disable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  input_t in{std::string(reinterpret_cast<const char *>(data), size)};
  // Output of the report is not looked at; only the run is.
  char *out = nullptr, *err = nullptr;
  std::size_t out_len = 0, err_len = 0;
  real_stderr = stderr;
  FILE *saved_out = stdout;
  stdout = open_memstream(&out, &out_len);
  stderr = open_memstream(&err, &err_len);
  if (!stdout || !stderr) abort();
  // Rules nest as deeply as the text makes them, and the passes over them
  // recurse: the tool runs its work on a thread with a large stack, and so does
  // this target.
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, std::size_t(256) << 20) != 0 ||
      pthread_create(&thread, &attr, run, &in) != 0)
    abort();
  pthread_join(thread, nullptr);
  fclose(stdout);
  fclose(stderr);
  stdout = saved_out;
  stderr = real_stderr;
  free(out);
  free(err);
  reset_process_state();
  if (GC_get_heap_size() - GC_get_free_bytes() > (std::size_t(256) << 20)) {
    GC_enable();
    GC_gcollect();
    GC_disable();
  }
  return 0;
}
