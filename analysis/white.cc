// White edges and whitespace levels.
#include <vector>

#include "analysis/analyze.h"
#include "grammar/graph.h"
#include "grammar/util.h"

namespace {

// Whether FIRST or LAST of name, as the table holds it, meets the set s.
bool meets(const cs_table_t &table, const char *name, const cs_t *s) {
  // A name the table doesn't hold counts as not meeting s, so it lands in no list built from this
  // test.
  const cs_t *t = cs_table_find(table, name);
  if (!t) return false;
  // cs_intersect writes into its first argument, so it works on a copy; passing t would shrink the
  // FIRST or LAST set stored in the table.
  cs_t both = *t;
  cs_intersect(&both, s);
  return !is_cs_empty(&both);
}

void print_names(const symset_t &names) {
  for (const char *name : names) eprintf("%s\n", name);
}

}  // namespace

// FIRST and LAST are initialised ahead of the early return because report_white_edges reads both
// tables straight after this call, even when the symbol set was filled before.
void init_white_edge_symbols(grammar_t g) {
  init_firstt(g);
  init_lastt(g);
  if (globals.white_edge_symbols.filled_for(g)) return;
  const cs_table_t &firstt = globals.firstt.of(g), &lastt = globals.lastt.of(g);
  cs_t *white = string2cs(" \t\r\n");
  std::vector<const char *> names;
  for (definition_t d : each(g))
    if (meets(firstt, d->name, white) || meets(lastt, d->name, white)) names.push_back(d->name);
  globals.white_edge_symbols.fill(g, symset_t::from_vector(std::move(names)));
}

void report_white_edges(grammar_t g) {
  init_white_edge_symbols(g);
  const cs_table_t &firstt = globals.firstt.of(g), &lastt = globals.lastt.of(g);
  // The report looks for the space alone, while init_white_edge_symbols also takes tab, carriage
  // return and newline. A symbol that can start with a tab but has no space at either edge is in
  // the global set and in none of the three lists here.
  cs_t *space = cs_singleton(' ');
  std::vector<const char *> left, right, both;
  for (definition_t d : each(g)) {
    bool l = meets(firstt, d->name, space), r = meets(lastt, d->name, space);
    if (l && r)
      both.push_back(d->name);
    else if (l)
      left.push_back(d->name);
    else if (r)
      right.push_back(d->name);
  }
  symset_t only_left = symset_t::from_vector(std::move(left));
  symset_t only_right = symset_t::from_vector(std::move(right));
  symset_t left_and_right = symset_t::from_vector(std::move(both));
  if (only_left.empty()) {
    eprintf("No symbols have only left white edges.\n");
  } else {
    eprintf("%d symbols have white edges:\n", static_cast<int>(only_left.size()));
    print_names(only_left);
  }
  if (only_right.empty()) {
    eprintf("No symbols have only right white edges.\n");
  } else {
    eprintf("%d symbols have only right white edges:\n", static_cast<int>(only_right.size()));
    print_names(only_right);
  }
  if (left_and_right.empty()) {
    eprintf("No symbols have left and right white edges.\n");
  } else {
    eprintf("%d symbols have left and right white edges:\n", static_cast<int>(left_and_right.size()));
    print_names(left_and_right);
  }
}

// Sorts symbols into levels by direct reference. If A satisfies do_ws and refers to B, and B
// refers to C, then A is level 2, B level 1 and C level 0, as the step from A is not repeated from
// B.
void report_whitespace(grammar_t g) {
  std::vector<const char *> ws_names, all_names;
  symset_t used_by_ws;
  for (definition_t d : each(g)) {
    all_names.push_back(d->name);
    if (do_ws(d)) {
      ws_names.push_back(d->name);
      used_by_ws |= freevars_rule(d->rule);
    }
  }
  symset_t level2 = symset_t::from_vector(std::move(ws_names));
  // Level 2 is taken out here, so a do_ws symbol used by another one stays at level 2; the
  // subtraction below then leaves the levels disjoint.
  symset_t level1 = used_by_ws - level2;
  symset_t level0 = symset_t::from_vector(std::move(all_names)) - level2 - level1;
  eprintf("******** WHITESPACE ANALYSIS\n");
  eprintf("Level 2 symbols:");
  fprint_strset(stderr, level2);
  eprintf("Level 1 symbols:");
  fprint_strset(stderr, level1);
  eprintf("Level 0 symbols:");
  fprint_strset(stderr, level0);
  // Warns of references that go up a level: from 0 to 1 or 2, and from 1 to 2. Level 2 definitions
  // may refer to anything, so they have no branch.
  for (definition_t d : each(g)) {
    symset_t refs = freevars_rule(d->rule);
    if (level0.contains(d->name)) {
      symset_t up1 = refs & level1, up2 = refs & level2;
      if (!up1.empty()) {
        warn("Level 0 symbol %s is defined in terms of these level 1 symbols:", d->name);
        fprint_strset(stderr, up1);
      }
      if (!up2.empty()) {
        warn("Level 0 symbol %s is defined in terms of these level 2 symbols:", d->name);
        fprint_strset(stderr, up2);
      }
    } else if (level1.contains(d->name)) {
      symset_t up2 = refs & level2;
      if (!up2.empty()) {
        warn("Level 1 symbol %s is defined in terms of these level 2 symbols:", d->name);
        fprint_strset(stderr, up2);
      }
    }
  }
}
