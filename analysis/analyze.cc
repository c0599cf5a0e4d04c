// The analysis cache.
#include "analysis/analyze.h"

#include "grammar/util.h"

// Holds the state the analyses share, and the helpers that search their tables or end the run on a
// wrong lookup.
globals_t globals;
conflict_counts_t conflict_counts;
analysis_warned_t analysis_warned;

// Conflict counts and the record of given warnings survive this.
void reset_globals() { globals = globals_t{}; }

void cache_mismatch(const char *what, bool absent) {
  if (absent) fail("internal error: %s is looked up before it was computed", what);
  fail("internal error: the analysis cache holds %s of another grammar", what);
}

cs_t *cs_table_find(const cs_table_t &t, const char *name) {
  auto it = t.find(name);
  return it == t.end() ? nullptr : it->second;
}
