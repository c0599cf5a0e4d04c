// The analysis cache.
#include "analysis/analyze.h"

globals_t globals;
conflict_counts_t conflict_counts;

void reset_globals() { globals = globals_t{}; }

cs_t *cs_table_find(const cs_table_t &t, const char *name) {
  auto it = t.find(name);
  return it == t.end() ? nullptr : it->second;
}
