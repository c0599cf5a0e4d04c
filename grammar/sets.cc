// The one-line printing of sets.
#include "grammar/sets.h"

// Prints a set as one line; an empty set gives a bare newline.
void fprint_strset(FILE *f, const symset_t &s) {
  for (const char *name : s) fprintf(f, " %s", name);
  fputc('\n', f);
  flush_message(f);
}

void fprint_uintset(FILE *f, const uintset_t &s) {
  for (unsigned x : s) fprintf(f, " %u", x);
  fputc('\n', f);
  // Leaves the line buffered when f is stderr and stderr is held.
  flush_message(f);
}
