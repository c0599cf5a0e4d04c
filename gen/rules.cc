// The code of each rule kind: bindings and actions, the one-byte decisions, the
// lookahead-automaton blocks, loops, lists and counted repetitions, and the
// conflict reports of the generator.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "gen/lookahead.h"
#include "gen/parsergen.h"
#include "gen/templates.h"
#include "grammar/pr.h"
#include "grammar/util.h"

// note [fast paths]
// The C++ target writes some constructs in a faster form that leaves the
// parser as it is: the same language, the same failures (offset and accepted
// bytes), the same rule events, and fill checks that ask for input where the
// plain form would need it (a fill the plain form makes only to have bytes
// ready, which cannot fail, may be left out). "-cpp-plain" writes the plain
// form, which the tests run beside the fast one.
// - Runs. A loop whose round, on a byte b, takes the repeated rule, and whose
//   rule then consumes b alone and returns (a byte set, a one-byte literal, a
//   call of a definition that is such a rule, an alternation decided by b with
//   such an alternative), goes round once per byte of that set. The run
//   consumes such bytes, testing them through a byte table, and asks for input
//   only when the buffer has no more; the round after the run meets the byte
//   that ended it. Where the way to the byte passes a call, only the functions
//   that report no events take the run, since a call reports one. A run never
//   takes byte 0, so it stops at the end of the input, where the buffer holds
//   bytes 0 and the plain form's fills decide what happens.
//   A run over a large set tests sixteen bytes at a time (vector_run).
// - Runs in automata: a state with transitions back to itself consumes the run
//   of those bytes the same way before it reads on.
// - Jumps from lookahead: where an automaton knows its answer (it enters a
//   final state without transitions, or stops in a final state), it goes back
//   to where it began and on to the chosen case, without its mark and switch.
// - The cursor in a register: a function without a result type and without
//   actions takes the cursor as an argument and returns where it stopped, so
//   that a call does not go through the buffer (gen/frame.cc).
// - Small functions that call no other, and sequences of calls of those
//   called in one or two places, are inlined into their callers (see note
//   [inlined functions] in gen/frame.cc).
// - The decision after a run: a run that calls no function ends at a byte it
//   does not take, so the decision that follows it does not test the run's
//   bytes, and where every other byte leaves the loop (whitespace that may
//   also follow the loop, decided by an automaton at its first byte), the
//   loop is the run alone. A run of a small set first tests the byte at the
//   cursor, as such runs are often empty.

namespace {

grammar_t checking() { return gen_state.checking_conflicts_grammar; }

// Up to this many required occurrences of a repetition, and this many optional
// occurrences of a bounded one, are written one after another, each with the
// exact number of occurrences still allowed as what may follow it (and, for an
// optional one, decided with it); more, such as the 998 bytes of a mail line,
// are written as a loop that counts them, so that the code of the repeated rule
// is written once.
constexpr number_t max_unrolled = 16;

// note [written copies]
// Written out, a repetition writes the code of its element once per required
// and per optional occurrence (and once more for its loop), and a list once
// more than its separated part. Nested inside one another these multiply:
// *10(*10(*10"a")) wrote the code of "a" 1,000 times with 1,110 automata (28
// s), eight nested 2#3 lists 3^8 times (40 MB of code). So a repetition or list
// whose element holds code that is itself written several times (copies()) is
// written out only while no code inside it is written more than max_copies
// times in all; past that, the code of its element is written once, in a loop
// that counts the occurrences (one loop for the required and the optional
// ones, see gen_counted), deciding each further occurrence as an unbounded
// repetition would, as the loops past max_unrolled do. The code then grows with
// the depth of the nesting, not with the product of the bounds. A repetition
// of an element without such code is written out as before, and so are those
// that nest no deeper than max_copies allows, as all those of the RFC grammars
// do. The separator of a list counts once: its code is small and holds no
// element.
constexpr number_t max_copies = 16;

// The number of times the written-out code of a repetition from m to max
// occurrences writes the code of its element: each required and optional
// occurrence, or one loop for more than max_unrolled of either.
number_t unrolled_writes(number_t m, repeat_t max) {
  number_t required = m <= max_unrolled ? m : 1;
  if (max.infinity) return required + 1;
  number_t optional = max.n - m;
  return required + (optional <= max_unrolled ? optional : 1);
}

number_t copies(rule_t r);

// Whether a repetition of x from m to max occurrences (m no more than a finite
// max), a list when list is set, is written out; *res is then how many times
// the code of any one rule inside it is written at most, else that of x alone.
// The separated elements of a list written out, Seq(commas(), y), count as y.
bool written_out(rule_t x, bool list, number_t m, repeat_t max, number_t *res) {
  if (!list && x->kind() == rule_kind::Seq && x->k->left == commas()) x = x->k->right;
  number_t element = copies(x), writes;
  if (list) {
    // The first element, then the separated ones from m - 1 (or 0) on.
    number_t rest_min = m == 0 ? 0 : m - 1;
    writes = max.infinity  ? 1 + unrolled_writes(rest_min, max)
             : max.n <= 1  ? 1
                           : 1 + unrolled_writes(rest_min, Num(max.n - 1));
  } else {
    writes = unrolled_writes(m, max);
  }
  if (element == 1 || writes <= 1 || writes * element <= max_copies) {
    *res = std::max<number_t>(1, writes * element);
    return true;
  }
  *res = element;
  return false;
}

// The largest number of times the code of any one rule inside r is written in
// r's code (see note [written copies]); kept by kind node.
number_t copies(rule_t r) {
  const kind_t *k = r->k;
  auto kept = gen_state.copies.find(k);
  if (kept != gen_state.copies.end()) return kept->second;
  number_t res = 1;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Minus:
      return 1;
    case rule_kind::Opt:
    case rule_kind::Rcount:
      res = copies(k->body);
      break;
    case rule_kind::Seq:
    case rule_kind::Alt:
      res = std::max(copies(k->left), copies(k->right));
      break;
    case rule_kind::Star:
    case rule_kind::Hash: {
      bool nothing = !k->max.infinity && (k->max.n == 0 || k->min > k->max.n);
      if (!nothing) written_out(k->body, k->kind == rule_kind::Hash, k->min, k->max, &res);
      break;
    }
  }
  gen_state.copies.emplace(k, res);
  return res;
}

// note [first of contexts]
// Every decision asks for FIRST of a rule followed by its right context, and
// the contexts grow out of each other: Seq(b, q) for the left side of a
// sequence, Seq(Star(0, n, x), q) inside a loop. Walking the whole context for
// each decision made n nested repetitions cost n^3 (650 of them: a second,
// 80% of the time). FIRST of a context that is a sequence is therefore kept by
// its kind node, which never changes: FIRST(Seq(a, b)) is FIRST(a), with
// FIRST(b) when a can be empty, so a context costs its new operand and the
// kept FIRST of the context it extends, as the first() of the whole would
// give.

// FIRST of the right context q, added to s. The sequences down from q to a kept
// one are worked out from the innermost out, so that a long chain of them costs
// no deep recursion.
void add_context_first(cs_t *s, rule_t q) {
  struct step_t {
    const kind_t *k;
    bool left_empty;
  };
  std::vector<step_t> chain;
  cs_t rest{};  // FIRST of what follows the innermost sequence of chain
  for (rule_t r = q;;) {
    const kind_t *k = r->k;
    if (k->kind != rule_kind::Seq) {
      first(checking(), &rest, r);
      break;
    }
    auto kept = gen_state.context_firsts.find(k);
    if (kept != gen_state.context_firsts.end()) {
      rest = kept->second;
      break;
    }
    bool left_empty = empty_rule(checking(), k->left);
    chain.push_back({k, left_empty});
    if (!left_empty) break;
    r = k->right;
  }
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    cs_t f{};
    first(checking(), &f, step->k->left);
    if (step->left_empty) cs_union(&f, &rest);
    rest = f;
    gen_state.context_firsts.emplace(step->k, f);
  }
  cs_union(s, &rest);
}

// FIRST of x followed by the right context y.
cs_t *first_of(rule_t x, rule_t y) {
  cs_t *s = cs_empty();
  first(checking(), s, x);
  if (empty_rule(checking(), x)) add_context_first(s, y);
  return s;
}

cs_t *cs_union_of(const cs_t *a, const cs_t *b) {
  cs_t *s = cs_dup(a);
  cs_union(s, b);
  return s;
}

cs_t *cs_intersection_of(const cs_t *a, const cs_t *b) {
  cs_t *s = cs_dup(a);
  cs_intersect(s, b);
  return s;
}

// "Fill 1": one fill check for the byte a decision looks at, in either mode.
void fill_1() {
  gen_fill_constant(1);
  gen_lazyfill(1);
}

// The conflict report on standard error; alternatives are listed for Alt and
// Star (alts nullptr for Opt).
void report_conflict(const char *word, const cs_t *on, rule_t r, rule_t q,
                     const std::vector<rule_t> *alts) {
  conflict_counts.num_conflicts_ll++;
  pr_stderr("%s\n", std::string(72, '*').c_str());
  pr_stderr("Conflict %u\n", conflict_counts.num_conflicts_ll);
  pr_stderr("LL(1) conflict on character(s) %s in %s\n  ", cs2string(on), word);
  pr_rule(stderr, SEQ({r, q}), &gen_state.printed);
  if (alts) {
    if (strcmp(word, "Star") == 0) pr_stderr("\n");
    for (std::size_t i = 0; i < alts->size(); ++i) {
      pr_stderr(strcmp(word, "Star") == 0 && i == 0 ? "Alternative %zu: " : "\nAlternative %zu: ",
                i + 1);
      pr_rule(stderr, (*alts)[i], &gen_state.printed);
    }
    pr_stderr("\nRight context: ");
    pr_rule(stderr, q, &gen_state.printed);
  }
  pr_stderr("\n");
}

// Reports the conflict on the bytes on (listing alts unless r is an option) and
// returns the automaton deciding between alts, given that q follows; nullptr
// when none can be built. With "-local" the right context is left out: the
// last alternative of an option or a loop (the way out) becomes q itself.
// Standard error is held meanwhile, unless -d shows the construction as it
// goes: the report prints rules a token at a time and the automaton adds its
// decisions, which then reach standard error in large blocks, all before the
// automaton's code goes to standard output.
const dfa_t *conflict_dfa(const char *word, const cs_t *on, rule_t r, rule_t q,
                          std::vector<rule_t> alts, bool way_out_last) {
  stderr_held_t held(!settings.debug);
  report_conflict(word, on, r, q, strcmp(word, "Opt") == 0 ? nullptr : &alts);
  rule_t rc = q;
  if (gen_settings.local_lookahead) {
    pr_stderr("Ignoring right context.\n");
    if (way_out_last) alts.back() = q;
    rc = LIT("");
  }
  return gen_lookahead_dfa(alts, rc);
}

// What the code of a rule does on the byte that comes next, as far as a run
// can use it: bytes holds the bytes that it consumes alone before it returns,
// doing nothing else; through_call says whether the way to one of them passes
// a call of another function.
struct one_byte_t {
  cs_t *bytes = cs_empty();
  bool through_call = false;
};

// one_byte_t of r given that q follows; calls holds the definitions whose rules
// are being looked at (a definition met again gives nothing).
one_byte_t one_byte(rule_t r, rule_t q, std::vector<const char *> &calls) {
  one_byte_t res;
  const kind_t *k = r->k;
  if (r->action || r->binding) return res;
  switch (k->kind) {
    case rule_kind::Lit: {
      if (strlen(k->text) != 1) return res;
      unsigned x = static_cast<unsigned char>(k->text[0]);
      cs_insert(res.bytes, x);
      if ((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z')) {
        cs_insert(res.bytes, x | 0x20);
        cs_insert(res.bytes, x & ~0x20u);
      }
      return res;
    }
    case rule_kind::CharRange:
      if (k->lo <= k->hi && k->lo < 256)
        res.bytes = cs_range(static_cast<unsigned>(k->lo),
                             static_cast<unsigned>(std::min<number_t>(k->hi, 255)) + 1);
      return res;
    case rule_kind::Symb: {
      // A call: of a function written here, with no arguments, that returns no
      // value, counts no nesting and is no plain start function.
      auto it = gen_state.definitions.find(k->name);
      if (k->args || it == gen_state.definitions.end() ||
          gen_state.nesting_symbs.contains(k->name))
        return res;
      definition_t d = it->second;
      if (d->attrs.params || d->attrs.result_type ||
          (gen_state.plain_start && strcmp(k->name, gen_state.plain_start) == 0))
        return res;
      for (const char *c : calls)
        if (strcmp(c, k->name) == 0) return res;
      calls.push_back(k->name);
      res = one_byte(d->rule, SYMB(follow_symbol(k->name)), calls);
      calls.pop_back();
      res.through_call = true;
      return res;
    }
    case rule_kind::Alt: {
      // Decided by one byte, as gen_alt writes it: the first alternative whose
      // FIRST set holds the byte.
      std::vector<rule_t> alts;
      for (rule_t a : each(alt2rules(r))) {
        if (a->predicate) return res;
        alts.push_back(a);
      }
      cs_t *seen = cs_empty();
      std::vector<cs_t *> firsts;
      for (rule_t a : alts) {
        cs_t *f = first_of(a, q);
        if (!is_cs_empty(cs_intersection_of(f, seen))) return one_byte_t{};
        cs_union(seen, f);
        firsts.push_back(f);
      }
      for (std::size_t i = 0; i < alts.size(); ++i) {
        one_byte_t a = one_byte(alts[i], q, calls);
        cs_intersect(a.bytes, firsts[i]);
        if (is_cs_empty(a.bytes)) continue;
        cs_union(res.bytes, a.bytes);
        res.through_call = res.through_call || a.through_call;
      }
      return res;
    }
    case rule_kind::Seq:
      // The empty literal writes no code.
      if (k->right->kind() == rule_kind::Lit && !*k->right->k->text && !k->right->action &&
          !k->right->binding)
        return one_byte(k->left, q, calls);
      return res;
    case rule_kind::Prose:
    case rule_kind::Minus:
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return res;
  }
  TOLVAR_CHECK(!"unknown rule kind");
  return res;
}

// The bytes on which d, reading the first of them, chooses alternative k at
// once, without reading further.
cs_t *first_byte_choice(const dfa_t *d, unsigned k) {
  cs_t *res = cs_empty();
  auto stops = [&](unsigned s) {
    const trans_t *rec = dfa_trans(*d, s);
    if (!rec) return true;
    for (const trans_run_t &run : rec->runs)
      if (run.target != 0) return false;
    return true;
  };
  bool start_chooses = dfa_is_final(*d, 1) && dfa_attrs(*d, 1).smallest() == k;
  for (unsigned c = 0; c < 256; ++c) {
    unsigned t = dfa_step(*d, 1, c);
    bool chooses = t == 0 || !dfa_trans(*d, 1)
                       ? start_chooses
                       : stops(t) && (dfa_is_final(*d, t) ? dfa_attrs(*d, t).smallest() == k
                                                           : start_chooses);
    if (chooses) cs_insert(res, c);
  }
  return res;
}

// The bytes a run at the head of a loop that takes x (with rest following it)
// on the bytes of take consumes (see note [fast paths]): none when there is no
// run.
one_byte_t run_bytes(rule_t x, rule_t rest, const cs_t *take) {
  std::vector<const char *> calls;
  one_byte_t res = one_byte(x, rest, calls);
  cs_intersect(res.bytes, take);
  cs_difference(res.bytes, cs_singleton(0));
  return res;
}

// The run of run_bytes, when there is one.
void write_run(const one_byte_t &run) {
  const templates_t &t = target();
  if (is_cs_empty(run.bytes)) return;
  unsigned number = cs_table_number(run.bytes);
  if (vector_run(run.bytes))
    put(run.through_call ? t.run_ranges_noev : t.run_ranges, number / 8, 1u << (number % 8),
        set_pairs_text(run.bytes));
  else
    put(run.through_call ? t.run_noev : t.run, number / 8, 1u << (number % 8));
}

// The automaton block: d's code, then a switch with the cases write_cases writes.
template <class Cases>
void automaton_block(const dfa_t *d, Cases write_cases) {
  const templates_t &t = target();
  put(t.dfa_block_open);
  put(t.dfa_save);
  dfa_code_t code = dfa_generate2(d);
  put(t.dfa_restore);
  put(t.switch_open);
  // write_cases calls this before it writes case k.
  auto before_case = [&](unsigned k) {
    if (code.direct.contains(k)) put(t.case_direct, code.number, k);
  };
  write_cases(before_case);
  put(t.switch_default);
  put(t.switch_close);
}

// Whether a call of the function of the symbol r keeps the caller's depth and
// puts it back after the call: the function nests and has a result type, so it
// returns through an action, past its own giving back (see runtime/qxbuf.h).
bool keeps_depth(rule_t r) {
  const char *name = r->k->name;
  return gen_state.nesting_symbs.contains(name) && gen_state.semvalue_symbs.contains(name);
}

// The call of r's function; depth is the number of the caller's kept depth, or
// -1.
void gen_symb(rule_t r, rule_t q, int depth) {
  const kind_t *k = r->k;
  const templates_t &t = target();
  bool templated = gen_state.defined_symbs.contains(k->name) &&
                   !(gen_state.plain_start && strcmp(k->name, gen_state.plain_start) == 0);
  const char *call = !templated                                ? t.call_undefined
                     : gen_state.cursor_symbs.contains(k->name) ? t.cursor_call
                                                                : t.call;
  put(call, p_id(k->name), k->args ? "," : "", k->args ? k->args : "");
  if (depth >= 0) put(t.depth_restore, depth);
  gen_fill(q);
}

void gen_lit(rule_t r) {
  const templates_t &t = target();
  const char *text = r->k->text;
  put(t.lit_open);
  gen_lazyfill(static_cast<unsigned>(strlen(text)));
  for (const char *p = text; *p; ++p) {
    unsigned x = static_cast<unsigned char>(*p);
    put(t.lit_read);
    bool letter = (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z');
    if (letter) {
      unsigned lower = x | 0x20, upper = x & ~0x20u;
      cs_t *s = cs_singleton(lower);
      cs_insert(s, upper);
      put(t.lit_test_case, lower, upper, set_runs_text(s));
    } else {
      put(t.lit_test, x, set_runs_text(cs_singleton(x)));
    }
  }
  put(t.lit_close);
}

void gen_charrange(rule_t r) {
  const templates_t &t = target();
  // A code above an unsigned integer matches no byte, as UINT_MAX does.
  unsigned lo = static_cast<unsigned>(std::min<number_t>(r->k->lo, UINT_MAX));
  unsigned hi = static_cast<unsigned>(std::min<number_t>(r->k->hi, UINT_MAX));
  gen_lazyfill(1);
  const char *set = set_runs_text(cs_range(lo, hi < 256 ? hi + 1 : 256));
  if (lo == hi)
    put(t.range_one, lo, set);
  else if (lo > hi)  // reversed: matches nothing
    put(t.range_empty, lo, hi, set);
  else
    put(t.range, lo, hi, set);
}

// The option r, decided against q; write_body writes the code of its body.
template <class Body>
void gen_opt(rule_t r, rule_t q, Body write_body) {
  const templates_t &t = target();
  rule_t x = r->k->body;
  cs_t *f1 = first_of(x, q);
  cs_t *f2 = first_of(LIT(""), q);
  cs_t *both = cs_intersection_of(f1, f2);
  const dfa_t *d = nullptr;
  if (!is_cs_empty(both)) {
    d = conflict_dfa("Opt", both, r, q, {x, LIT("")}, true);
  }
  if (d) {
    automaton_block(d, [&](auto before_case) {
      before_case(1);
      put(t.case_1);
      write_body();
      put(t.case_break);
      before_case(2);
      put(t.case_2);
      put(t.case_break);
    });
    return;
  }
  // One byte decides; without an automaton for a conflict, the option is taken
  // on every byte it can begin with.
  put(t.decision_open);
  fill_1();
  put(t.peek);
  gen_cs(f1);
  write_body();
  put(t.block_close);
  put(t.else_);
  gen_cs(f2);
  put(t.block_close);
  put(t.fail_else, set_runs_text(cs_union_of(f1, f2)));
  put(t.block_close);
}

void gen_opt(rule_t r, rule_t q) {
  gen_opt(r, q, [&] { gen0(r->k->body, q); });
}

void gen_alt(rule_t r, rule_t q) {
  const templates_t &t = target();
  std::vector<rule_t> alts;
  for (rule_t a : each(alt2rules(r))) alts.push_back(a);
  std::vector<cs_t *> firsts;
  cs_t *seen = cs_empty(), *conflict = cs_empty();
  bool predicated = false;
  for (rule_t a : alts) {
    cs_t *f = first_of(a, q);
    firsts.push_back(f);
    cs_union(conflict, cs_intersection_of(f, seen));
    cs_union(seen, f);
    if (a->predicate) predicated = true;
  }
  if (predicated) {
    put(t.decision_open);
    for (rule_t a : alts) {
      put_code(t.predicate, a->predicate ? a->predicate : "1");
      gen0(a, q);
      put(t.block_close);
      put(t.alt_else);
    }
    put(t.alt_fail, set_runs_text(seen));
    put(t.block_close);
    return;
  }
  const dfa_t *d = nullptr;
  if (!is_cs_empty(conflict)) {
    d = conflict_dfa("Alt", conflict, r, q, alts, false);
  }
  if (d) {
    automaton_block(d, [&](auto before_case) {
      for (std::size_t i = 0; i < alts.size(); ++i) {
        before_case(static_cast<unsigned>(i + 1));
        put(t.case_n, static_cast<unsigned>(i + 1));
        gen0(alts[i], q);
        put(t.case_n_break);
      }
    });
    return;
  }
  // One byte decides: the first alternative whose set holds it.
  put(t.decision_open);
  fill_1();
  put(t.peek);
  for (std::size_t i = 0; i < alts.size(); ++i) {
    gen_cs(firsts[i]);
    gen0(alts[i], q);
    put(t.block_close);
    put(t.alt_else);
  }
  put(t.alt_fail, set_runs_text(seen));
  put(t.block_close);
}

void gen_rcount(rule_t r, rule_t q) {
  const templates_t &t = target();
  // The depth among the counted repetitions of the function, which the C++
  // target's loop variables carry.
  put(t.rcount_open, r->k->count, gen_state.rcount_depth++);
  gen_fill(r->k->body);
  gen0(r->k->body, LIT(""));
  --gen_state.rcount_depth;
  put(t.rcount_close);
  gen_fill(q);
}

// One more occurrence of x, or leave: the loop of an unbounded repetition (more
// is x* again) or one of the optional occurrences of a bounded one (more is up
// to more_max further occurrences). r is the whole repetition, for the conflict
// report. Taking x goes on at again, or after the code when again is -1;
// leaving jumps to out. head says that this is the head of the loop of an
// unbounded repetition, whose label again it writes, and whose rounds may start
// with a run (see note [fast paths]); not where each round is counted. With
// write_x false the decision only jumps: the code of x stands at again (see
// gen_counted), and no round starts with a run.
void gen_more(rule_t r, rule_t x, repeat_t more_max, rule_t q, int again, int out, bool head,
              bool write_x = true) {
  const templates_t &t = target();
  repeat_t after = more_max.infinity ? more_max : Num(more_max.n - 1);
  rule_t rest = SEQ({STAR(0, after, x), q});
  rule_t one_or_more = STAR(1, more_max, x);
  cs_t *f1 = first_of(one_or_more, q);
  cs_t *f2 = first_of(LIT(""), q);
  cs_t *both = cs_intersection_of(f1, f2);
  // A body that can match nothing would loop for ever once it does: a round
  // that consumed nothing ends the loop, which leaves what it matched the same.
  // The round starts after the run, if there is one.
  bool runs = head && write_x && t.run;
  bool run_alone = false;
  int guard = -1;
  auto start_guard = [&] {
    if (!write_x || again < 0 || run_alone || !empty_rule(checking(), x)) return;
    guard = gen_state.scope++;
    put(t.loop_start, guard);
  };
  if (head && !runs) put(t.loop_label, again);
  if (!runs) start_guard();
  const dfa_t *d = nullptr;
  std::vector<rule_t> alts{one_or_more, LIT("")};
  if (!is_cs_empty(both)) {
    d = conflict_dfa("Star", both, r, q, alts, true);
  }
  // The run depends on the decision, which is found first (its conflict report
  // comes earlier). A run that calls no function always ends at a byte it does
  // not take, so the decision after it need not test its bytes; where every
  // other byte leaves the loop, the loop is the run alone.
  one_byte_t run;
  if (runs) run = run_bytes(x, rest, d ? first_byte_choice(d, 1) : f1);
  cs_t *take_bytes = f1;
  if (!run.through_call && !is_cs_empty(run.bytes)) {
    if (d) {
      cs_t *others = cs_range(0, 256);
      cs_difference(others, run.bytes);
      cs_difference(others, first_byte_choice(d, 2));
      run_alone = is_cs_empty(others);
    } else {
      take_bytes = cs_dup(f1);
      cs_difference(take_bytes, run.bytes);
      run_alone = is_cs_empty(take_bytes);
    }
  }
  if (runs) {
    if (!run_alone) put(t.loop_label, again);
    write_run(run);
    start_guard();
  }
  auto take = [&] {
    if (!write_x) return;
    gen0(x, rest);
    if (guard >= 0) put(t.loop_guard, guard, out);
  };
  if (d && run_alone) {
    put(t.loop_goto, out);
    return;
  }
  if (d) {
    automaton_block(d, [&](auto before_case) {
      before_case(1);
      put(t.case_1);
      if (write_x) gen_fill(x);
      take();
      if (again >= 0)
        put(t.case_goto, again);
      else
        put(t.case_break);
      before_case(2);
      put(t.case_2);
      put(t.case_goto, out);
    });
    return;
  }
  put(t.decision_open);
  if (write_x && !run_alone) gen_fill(x);
  fill_1();
  put(t.peek);
  if (!run_alone) {
    gen_cs(take_bytes);
    take();
    if (again >= 0) put(t.loop_goto, again);
    put(t.block_close);
    put(t.else_);
  }
  gen_cs(f2);
  put(t.loop_goto, out);
  put(t.block_close);
  put(t.fail_else, set_runs_text(cs_union_of(f1, f2)));
  put(t.block_close);
}

// The repetition r of x from m (1 or more) to max occurrences, each after the
// first preceded by sep for a list (nullptr for none), with the code of x
// written once (see note [written copies]): a counter of the occurrences still
// required sends each round on to the next, then a counter of those still
// allowed and a decision, as for an unbounded repetition, between one more and
// leaving. The code of x has as right context up to all the occurrences still
// allowed.
void gen_counted(rule_t r, rule_t x, rule_t sep, number_t m, repeat_t max, rule_t q) {
  const templates_t &t = target();
  rule_t element = sep ? SEQ({sep, x}) : x;
  rule_t after_x = SEQ({STAR(0, max.infinity ? max : Num(max.n - 1), element), q});
  bool optional = max.infinity || max.n > m;
  int again = gen_state.scope++, out = gen_state.scope++;
  int next = sep ? gen_state.scope++ : again;
  int need = -1, more = -1, guard = -1;
  if (m > 1) {
    need = gen_state.scope++;
    put(t.count_open, need, static_cast<unsigned long long>(m - 1));
  }
  if (!max.infinity && max.n > m) {
    more = gen_state.scope++;
    put(t.count_open, more, static_cast<unsigned long long>(max.n - m));
  }
  put(t.loop_label, again);
  // A round that matched nothing ends the optional occurrences, as in a loop.
  if (!sep && optional && empty_rule(checking(), x)) {
    guard = gen_state.scope++;
    put(t.loop_start, guard);
  }
  gen_fill(x);
  gen0(x, after_x);
  if (need >= 0) put(t.need_test, need, need, next);
  if (optional) {
    if (guard >= 0) put(t.loop_guard, guard, out);
    if (more >= 0) put(t.count_test, more, out);
    gen_more(r, element, Infinity(), q, next, out, false, false);
  } else {
    put(t.loop_goto, out);
  }
  if (sep) {
    put(t.loop_label, next);
    gen_fill(sep);
    gen0(sep, SEQ({x, after_x}));
    put(t.loop_goto, again);
  }
  put(t.loop_label, out);
  if (more >= 0) put(t.block_close);
  if (need >= 0) put(t.block_close);
  gen_fill(q);
}

void gen_star(rule_t r, rule_t q) {
  const templates_t &t = target();
  const kind_t *k = r->k;
  rule_t x = k->body;
  number_t m = k->min;
  repeat_t max = k->max;
  if (!max.infinity && max.n == 0) {
    gen_fill(q);
    return;
  }
  if (!max.infinity && m > max.n) {
    // Matches nothing: every input that reaches it is rejected here.
    put(t.fail_always, set_runs_text(cs_empty()));
    return;
  }
  number_t writes;
  bool unrolled = written_out(x, false, m, max, &writes);
  if (!unrolled && m >= 1 && (max.infinity || max.n > m)) {
    gen_counted(r, x, nullptr, m, max, q);
    return;
  }
  if (m <= max_unrolled && unrolled) {
    for (number_t j = m, n = max.n; j >= 1; --j, --n) {
      gen_fill(x);
      repeat_t rest_max = max.infinity ? max : Num(n - 1);
      gen0(x, SEQ({STAR(j - 1, rest_max, x), q}));
    }
  } else if (m > 0) {
    // Many required occurrences: a loop that counts them, each followed by up
    // to all the others.
    int count = gen_state.scope++;
    put(t.count_loop_open, count, count, count, static_cast<unsigned long long>(m), count);
    gen_fill(x);
    gen0(x, SEQ({STAR(0, max.infinity ? max : Num(max.n - 1), x), q}));
    put(t.count_loop_close);
  }
  if (max.infinity) {
    int again = gen_state.scope, out = gen_state.scope + 1;
    gen_state.scope += 2;
    gen_more(r, x, max, q, again, out, true);
    put(t.loop_label, out);
  } else if (max.n - m > max_unrolled || (!unrolled && max.n > m)) {
    // Many optional occurrences: a loop that counts them, deciding each as an
    // unbounded repetition would (x may follow x any number of times), so that
    // the code of x and its automata are written once.
    int again = gen_state.scope, out = gen_state.scope + 1, count = gen_state.scope + 2;
    gen_state.scope += 3;
    put(t.count_open, count, static_cast<unsigned long long>(max.n - m));
    put(t.loop_label, again);
    put(t.count_test, count, out);
    gen_more(r, x, Infinity(), q, again, out, false);
    put(t.block_close);
    put(t.loop_label, out);
  } else if (max.n > m) {
    // The optional occurrences: a row of decisions, each taking one more x or
    // leaving the whole row for the common exit.
    int out = gen_state.scope++;
    for (number_t more = max.n - m; more >= 1; --more) gen_more(r, x, Num(more), q, -1, out, false);
    put(t.loop_label, out);
  }
  gen_fill(q);
}

void gen_hash(rule_t r, rule_t q) {
  const kind_t *k = r->k;
  rule_t x = k->body;
  number_t m = k->min;
  repeat_t max = k->max;
  auto more = [&](number_t min, repeat_t mx) { return STAR(min, mx, SEQ({commas(), x})); };
  number_t writes;
  bool contradictory = !max.infinity && m > max.n;
  if (!contradictory && !written_out(x, true, m, max, &writes)) {
    // The code of x written once (0#0 and 0#1 write it once anyway).
    if (m >= 1) {
      gen_counted(r, x, commas(), m, max, q);
      return;
    }
    gen_fill(x);
    rule_t list = OPT(SEQ({x, more(0, max.infinity ? max : Num(max.n - 1))}));
    gen_opt(list, q, [&] { gen_counted(r, x, commas(), 1, max, q); });
    return;
  }
  if (m == 0) {
    if (max.infinity) {
      gen_fill(x);
      gen0(OPT(SEQ({x, more(0, Infinity())})), q);
    } else if (max.n == 0) {
      gen0(LIT(""), q);
      gen_fill(q);
    } else if (max.n == 1) {
      gen_fill(x);
      gen0(OPT(x), q);
      gen_fill(q);
    } else {
      gen_fill(x);
      gen0(OPT(SEQ({x, more(0, Num(max.n - 1))})), q);
    }
    return;
  }
  if (!max.infinity && m > max.n) {
    // More elements than the list may hold: matches nothing.
    put(target().fail_always, set_runs_text(cs_empty()));
    return;
  }
  gen_fill(x);
  gen0(SEQ({x, more(m - 1, max.infinity ? max : Num(max.n - 1))}), q);
}

// A rule that has no parsing code (what), with what it is in a comment: the
// parser fails where it stands, and the definition holding it is named once.
void gen_failing(const char *comment, const char *what) {
  const templates_t &t = target();
  put(t.comment, comment_text(comment, true));
  put(t.fail_always, set_runs_text(cs_empty()));
  const char *name = gen_state.definition;
  if (!name || !gen_state.warned_failing.insert(std::string(name) + '\0' + what).second) return;
  warn("%s holds %s, which has no parsing code: its parser fails there until it is replaced "
       "by a rule\n",
       name, what);
}

}  // namespace

void gen0(rule_t r, rule_t q) {
  const templates_t &t = target();
  const kind_t *k = r->k;
  bool semvalue = r->binding && k->kind == rule_kind::Symb &&
                  gen_state.semvalue_symbs.contains(k->name);
  int depth = -1;
  if (k->kind == rule_kind::Symb && keeps_depth(r)) {
    depth = gen_state.scope++;
    put(t.depth_keep, depth);
  }
  int n = -1;
  if (r->binding) {
    if (semvalue) {
      put(t.bind_semvalue, r->binding);
    } else {
      n = gen_state.scope++;
      put(t.bind_save, n);
    }
  }
  switch (k->kind) {
    case rule_kind::Symb: gen_symb(r, q, depth); break;
    case rule_kind::Lit: gen_lit(r); break;
    case rule_kind::CharRange: gen_charrange(r); break;
    case rule_kind::Prose: gen_failing(str_printf("<%s>", k->text), "prose"); break;
    case rule_kind::Minus:
      gen_failing("a difference of operands that are not both character sets",
                  "a difference of operands that are not both character sets");
      break;
    case rule_kind::Seq:
      gen0(k->left, SEQ({k->right, q}));
      gen0(k->right, q);
      break;
    case rule_kind::Opt: gen_opt(r, q); break;
    case rule_kind::Alt: gen_alt(r, q); break;
    case rule_kind::Rcount: gen_rcount(r, q); break;
    case rule_kind::Star: gen_star(r, q); break;
    case rule_kind::Hash: gen_hash(r, q); break;
  }
  if (r->binding && !semvalue) put(t.bind_substring, n, n, r->binding, n, n);
  if (r->action) {
    put(t.action_open);
    put_code(t.action, r->action);
  }
}
