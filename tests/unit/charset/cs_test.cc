// Character sets against std::bitset<256>, their text, set-to-rule conversion,
// the annotation and minus elimination.
#include "charset/cs.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <string>

#include "driver/driver.h"
#include "grammar/util.h"
#include "unit/charset/rule_shape.h"

namespace {

using bits_t = std::bitset<256>;

// Probes all 256 byte values through cs_member, so comparisons in these tests depend on membership
// alone and not on how cs_t stores it.
bits_t to_bits(const cs_t *s) {
  bits_t res;
  for (unsigned c = 0; c < 256; ++c) res[c] = cs_member(s, c);
  return res;
}

// Inserts members one at a time into a set from cs_empty(), so to_bits(from_bits(b)) == b checks
// cs_insert against cs_member.
cs_t *from_bits(const bits_t &b) {
  cs_t *res = cs_empty();
  for (unsigned c = 0; c < 256; ++c)
    if (b[c]) cs_insert(res, c);
  return res;
}

cs_t *set_of(std::initializer_list<unsigned> members) {
  cs_t *res = cs_empty();
  for (unsigned c : members) cs_insert(res, c);
  return res;
}

// Sets with long runs, isolated members and both ends, not only uniform noise.
bits_t random_bits(std::mt19937 &rng) {
  bits_t res;
  // The four shapes are about half the bytes, about one in sixteen, a single run, and the full set
  // with a few holes.
  switch (rng() % 4) {
    case 0:
      for (unsigned c = 0; c < 256; ++c) res[c] = rng() % 2;
      break;
    case 1:
      for (unsigned c = 0; c < 256; ++c) res[c] = rng() % 16 == 0;
      break;
    case 2: {
      // hi can be 256, so a run can include byte 255. When lo >= hi the loop adds nothing: lo =
      // 200, hi = 100 gives the empty set, which callers must expect.
      unsigned lo = rng() % 256, hi = rng() % 257;
      for (unsigned c = lo; c < hi; ++c) res[c] = true;
      break;
    }
    default:
      res.set();
      // Draws 0 to 3 holes. Zero leaves the full set, and the same byte drawn twice leaves fewer
      // holes than draws.
      for (unsigned i = rng() % 4; i > 0; --i) res[rng() % 256] = false;
  }
  return res;
}

class CharsetTest : public testing::Test {
 protected:
  // Runs before each test because the tests use process-wide state; QueriesBeforeAnnotation, for
  // one, clears settings.print_errors and does not set it back itself.
  void SetUp() override { reset_process_state(); }
};

TEST_F(CharsetTest, OperationsAgreeWithBitset) {
  // The fixed seed makes std::mt19937 give the same sequence on each run, so a failing round can
  // be reproduced.
  std::mt19937 rng(2234);
  for (int round = 0; round < 2000; ++round) {
    bits_t a = random_bits(rng), b = random_bits(rng);
    cs_t *s = from_bits(a);
    const cs_t *t = from_bits(b);
    ASSERT_EQ(to_bits(s), a);
    ASSERT_EQ(is_cs_empty(s), a.none());
    // The right side is a bool, so the result has to compare equal to true or false; a non-zero
    // value other than 1 would fail.
    ASSERT_EQ(cs_equal(s, t), a == b);

    // The set operations write their result into the first operand. Each one gets its own
    // duplicate, so that s still equals a for the next operation and for the bounds and runs
    // below.
    cs_t *u = cs_dup(s);
    cs_union(u, t);
    ASSERT_EQ(to_bits(u), a | b);
    cs_t *i = cs_dup(s);
    cs_intersect(i, t);
    ASSERT_EQ(to_bits(i), a & b);
    cs_t *d = cs_dup(s);
    cs_difference(d, t);
    ASSERT_EQ(to_bits(d), a & ~b);
    // The operands other than the first are left alone, and so is the original
    // of a duplicate.
    ASSERT_EQ(to_bits(s), a);
    ASSERT_EQ(to_bits(t), b);

    cs_bounds_t bounds = cs_bounds(s);
    if (a.none()) {
      // An empty set gives reversed bounds, min 255 and max 0, so a loop from min up to max does
      // not run at all.
      ASSERT_EQ(bounds.min, 255u);
      ASSERT_EQ(bounds.max, 0u);
    } else {
      // The two scans have no limit of their own; they stop because this branch has at least one
      // member. The expected max is the last member itself, unlike the exclusive hi of a run.
      unsigned lo = 0, hi = 255;
      while (!a[lo]) ++lo;
      while (!a[hi]) --hi;
      ASSERT_EQ(bounds.min, lo);
      ASSERT_EQ(bounds.max, hi);
    }

    // The runs cover exactly the members, are maximal and ascend.
    bits_t covered;
    unsigned previous_end = 0;
    bool first = true;
    for (const cs_run_t &run : cs2ranges(s)) {
      // hi is exclusive, so lo < hi says that no run is empty.
      ASSERT_LT(run.lo, run.hi);
      ASSERT_LE(run.hi, 256u);
      // The first run has no predecessor and may start at 0, where 0 > previous_end would fail.
      // For later runs the comparison is strict: (48,58) followed by (58,60) would be one run
      // split in two.
      if (!first) {
        ASSERT_GT(run.lo, previous_end);
      }
      // A run is maximal when the bytes on both sides of it are not members. The guards keep the
      // index in 0 to 255, as lo - 1 would wrap at 0 and a[256] does not exist.
      if (run.lo > 0) {
        ASSERT_FALSE(a[run.lo - 1]);
      }
      if (run.hi < 256) {
        ASSERT_FALSE(a[run.hi]);
      }
      for (unsigned c = run.lo; c < run.hi; ++c) covered[c] = true;
      previous_end = run.hi;
      first = false;
    }
    // The checks above would also pass if a run were missing; comparing the union of the runs with
    // a catches that.
    ASSERT_EQ(covered, a);
  }
}

TEST_F(CharsetTest, ConstructorsAndBytes) {
  EXPECT_EQ(to_bits(cs_empty()), bits_t());
  EXPECT_EQ(to_bits(cs_singleton(0)), bits_t().set(0));
  EXPECT_EQ(to_bits(cs_singleton(255)), bits_t().set(255));
  // Only the low 8 bits of a byte argument count.
  EXPECT_EQ(to_bits(cs_singleton(256 + 'A')), bits_t().set('A'));
  cs_t *s = cs_empty();
  // Insertion and lookup both reduce their argument: 0x1ff is stored as 0xff, and 0x3ff below
  // finds that same byte.
  cs_insert(s, 0x1ff);
  EXPECT_TRUE(cs_member(s, 255));
  EXPECT_TRUE(cs_member(s, 0x3ff));

  // hi is exclusive; 256 reaches the last byte, larger bounds stop there.
  EXPECT_EQ(to_bits(cs_range(48, 58)), to_bits(set_of({48, 49, 50, 51, 52, 53, 54, 55, 56, 57})));
  EXPECT_EQ(to_bits(cs_range(0, 256)), bits_t().set());
  EXPECT_EQ(to_bits(cs_range(250, 100000)), to_bits(set_of({250, 251, 252, 253, 254, 255})));
  // A lower bound at or above the upper one gives the empty set; the bounds are not swapped.
  EXPECT_TRUE(is_cs_empty(cs_range(5, 5)));
  EXPECT_TRUE(is_cs_empty(cs_range(9, 5)));

  // string2cs keeps the bytes as written: no case folding, high bytes included.
  EXPECT_EQ(to_bits(string2cs("aB\xff")), to_bits(set_of({'a', 'B', 0xff})));
  EXPECT_TRUE(is_cs_empty(string2cs("")));
}

TEST_F(CharsetTest, RunsOfAFewSets) {
  auto runs = [](const cs_t *s) {
    std::string res;
    for (const cs_run_t &r : cs2ranges(s)) res += "(" + std::to_string(r.lo) + "," + std::to_string(r.hi) + ")";
    return res;
  };
  // The digits 48 to 57 join into (48,58). 65 stands alone as (65,66), because 58 to 64 are
  // missing.
  EXPECT_EQ(runs(set_of({48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 65})), "(48,58)(65,66)");
  EXPECT_EQ(runs(cs_range(0, 256)), "(0,256)");
  // Runs do not wrap round: 0 and 255 stay two runs.
  EXPECT_EQ(runs(set_of({0, 255})), "(0,1)(255,256)");
  EXPECT_EQ(runs(cs_empty()), "");
}

TEST_F(CharsetTest, TextOfBytesAndSets) {
  // Space, comma and minus are printable but come out in hex. Comma and minus also separate
  // members and mark ranges in the text of a set, so a literal one would be ambiguous. Hex is not
  // padded: 10 is "0xa".
  struct {
    unsigned c;
    const char *text;
  } bytes[] = {
      {'A', "A"}, {'!', "!"}, {'~', "~"}, {' ', "0x20"}, {',', "0x2c"}, {'-', "0x2d"},
      {'\n', "0xa"}, {0, "0x0"}, {0x7f, "0x7f"}, {0x80, "0x80"}, {0xff, "0xff"},
  };
  for (const auto &b : bytes) EXPECT_STREQ(cs_char_escape(b.c), b.text) << b.c;

  // A dash is used from three neighbours on: {0,1,2} is "0x0-0x2", while two neighbours such as A
  // and B are listed as "A,B".
  struct {
    cs_t *set;
    const char *text;
  } sets[] = {
      {cs_empty(), "<EMPTY>"},
      {cs_range('A', 'Z' + 1), "A-Z"},
      {set_of({'A', 'B'}), "A,B"},
      {set_of({44, 45}), "0x2c,0x2d"},
      {set_of({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}), "0-9,a-f"},
      {cs_range(0, 256), "0x0-0xff"},
      {set_of({0, 1, 2}), "0x0-0x2"},
      {set_of({10, 13}), "0xa,0xd"},
      {set_of({32, 33}), "0x20,!"},
      {set_of({'x'}), "x"},
      {set_of({9, 10, 13, 32}), "0x9,0xa,0xd,0x20"},
      {set_of({'a', 'c', 'd', 'e', 255}), "a,c-e,0xff"},
  };
  for (const auto &s : sets) EXPECT_STREQ(cs2string(s.set), s.text);

  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  cs_print(f, set_of({'a', 'b', 'c'}));
  // buf and len are only dependable after the stream is flushed or closed, so this comes before
  // they are read. The buffer then belongs to the caller, who frees it.
  fclose(f);
  EXPECT_EQ(std::string(buf, len), "a-c");
  free(buf);
}

// Every node of a rule built by cs2rule carries the set of what it matches.
void expect_annotated_with_its_language(rule_t r) {
  // Null means not yet annotated and not_cs means not a set; either would make the comparisons
  // below meaningless. A failed ASSERT leaves only this call, and the calling level goes on.
  ASSERT_TRUE(r->charset && r->charset != not_cs);
  if (r->kind() == rule_kind::CharRange) {
    // The rule's hi is inclusive and that of cs_range exclusive, hence the + 1: CharRange(48,57)
    // is compared with cs_range(48, 58).
    EXPECT_EQ(to_bits(r->charset), to_bits(cs_range(r->k->lo, r->k->hi + 1)));
    return;
  }
  ASSERT_EQ(r->kind(), rule_kind::Alt);
  ASSERT_EQ(r->k->left->kind(), rule_kind::CharRange) << "alternations nest to the right";
  expect_annotated_with_its_language(r->k->left);
  expect_annotated_with_its_language(r->k->right);
  // The union is taken on a copy, since cs_union would otherwise change the left operand's own
  // annotation.
  cs_t *both = cs_dup(r->k->left->charset);
  cs_union(both, r->k->right->charset);
  EXPECT_EQ(to_bits(r->charset), to_bits(both));
}

TEST_F(CharsetTest, SetToRuleShapes) {
  struct {
    cs_t *set;
    const char *shape;
  } cases[] = {
      {set_of({'q'}), "CharRange(113,113)"},
      {cs_range(0, 256), "CharRange(0,255)"},
      {set_of({'A', 'a'}), "Alt(CharRange(65,65),CharRange(97,97))"},
      {set_of({1, 3, 5}), "Alt(CharRange(1,1),Alt(CharRange(3,3),CharRange(5,5)))"},
      {set_of({0, 1, 2, 200, 255}), "Alt(CharRange(0,2),Alt(CharRange(200,200),CharRange(255,255)))"},
  };
  for (const auto &c : cases) {
    rule_t r = cs2rule(c.set);
    EXPECT_EQ(rule_shape(r), c.shape);
    expect_annotated_with_its_language(r);
    EXPECT_EQ(to_bits(r->charset), to_bits(c.set));
    EXPECT_NE(r->charset, c.set) << "the annotation is a fresh set";
  }
  std::mt19937 rng(5234);
  for (int round = 0; round < 200; ++round) {
    bits_t b = random_bits(rng);
    // random_bits can return the empty set, for which cs2rule reports an internal error;
    // EmptySetToRuleMatchesNothing covers that case.
    if (b.none()) continue;
    rule_t r = cs2rule(from_bits(b));
    expect_annotated_with_its_language(r);
    EXPECT_EQ(to_bits(r->charset), b);
  }
}

TEST_F(CharsetTest, EmptySetToRuleMatchesNothing) {
  testing::internal::CaptureStderr();
  rule_t r = cs2rule(cs_empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Internal error: cs2rule called on empty character set\n");
  // No byte c satisfies 1 <= c <= 0, so the reversed range matches nothing. It is still annotated
  // as a set, an empty one, which the next two checks tell apart from a rule that is no set.
  EXPECT_EQ(rule_shape(r), "CharRange(1,0)");
  EXPECT_TRUE(is_cs(r));
  EXPECT_TRUE(is_cs_empty(rule2cs(r)));
}

TEST_F(CharsetTest, CharRangeConstructorAnnotates) {
  rule_t r = cs_CHARRANGE(48, 57);
  EXPECT_EQ(rule_shape(r), "CharRange(48,57)");
  EXPECT_EQ(to_bits(rule2cs(r)), to_bits(cs_range(48, 58)));
  EXPECT_EQ(r->action, nullptr);
}

TEST_F(CharsetTest, QueriesBeforeAnnotation) {
  rule_t r = LIT("x");
  testing::internal::CaptureStderr();
  // An unannotated rule counts as not a set, and rule2cs answers with an empty set, not a null
  // pointer. Each query reports its own error.
  EXPECT_EQ(is_cs(r), 0);
  EXPECT_TRUE(is_cs_empty(rule2cs(r)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Internal error: is_cs called before cs_annot\n"
            "Internal error: rule2cs called before cs_annot\n");
  // Quiet while error output is off, with the same results.
  settings.print_errors = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(is_cs(r), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------------------
// Annotation and minus elimination on grammars built with the constructors.

definition_t def(const char *name, rule_t r) { return make_definition(name, r); }

// Keeps the order of the definitions, which shapes() and the g->head and g->tail accesses below
// rely on.
grammar_t grammar_of(std::initializer_list<definition_t> defs) {
  list_builder<definition_t> res;
  for (definition_t d : defs) res.push_back(d);
  return res.list();
}

rule_t alpha_rule() { return ALT({CHARRANGE(65, 90), CHARRANGE(97, 122)}); }

// What minus elimination leaves of each definition, and what it says.
struct elim_case {
  const char *what;
  grammar_t g;
  const char *shapes;  // "name=shape;" per definition
  // The whole text expected on standard error; "" requires silence.
  const char *err;
};

std::string shapes(grammar_t g) {
  std::string res;
  for (definition_t d : each(g)) res += std::string(d->name) + "=" + rule_shape(d->rule) + ";";
  return res;
}

TEST_F(CharsetTest, MinusElimination) {
  // All grammars are built before the first capture starts, so only output of minus_elim is
  // compared. In the nested case, LIT("q") removes both 81 and 113, which splits 65-90 into 65-80
  // and 82-90, and 97-122 into 97-112 and 114-122.
  elim_case cases[] = {
      {"a set definition becomes its ranges, and so does a reference to one",
       grammar_of({def("ALPHA", alpha_rule()), def("x", SYMB("ALPHA"))}),
       "ALPHA=Alt(CharRange(65,90),CharRange(97,122));x=Alt(CharRange(65,90),CharRange(97,122));", ""},
      {"a one-letter literal is both cases; other one-byte literals are one byte",
       grammar_of({def("c", LIT("a")), def("d", LIT("-")), def("e", LIT("ab")), def("f", LIT(""))}),
       "c=Alt(CharRange(65,65),CharRange(97,97));d=CharRange(45,45);e=Lit(\"ab\");f=Lit(\"\");", ""},
      {"a difference of sets",
       grammar_of({def("v", MINUS(CHARRANGE(0, 255), CHARRANGE(65, 90)))}),
       "v=Alt(CharRange(0,64),CharRange(91,255));", ""},
      {"only the difference inside a sequence is rewritten",
       grammar_of({def("w", SEQ({SYMB("x"), MINUS(CHARRANGE(97, 122), LIT("q")), SYMB("y")}))}),
       "w=Seq(Seq(Symb(x),Alt(CharRange(97,112),CharRange(114,122))),Symb(y));",
       "Warning: the following symbols are undefined: x y\n"},
      {"exactly one repetition is the body; more is not a set",
       grammar_of({def("e", STAR(1, Num(1), CHARRANGE(48, 57))), def("h", HASH(1, Num(1), LIT("z"))),
                   def("s", STAR(1, Num(2), CHARRANGE(48, 57)))}),
       "e=CharRange(48,57);h=Alt(CharRange(90,90),CharRange(122,122));s=Star(1,2,CharRange(48,57));", ""},
      {"ranges above 255 are cut; a reversed range is the empty set",
       grammar_of({def("hi", CHARRANGE(250, 1000)), def("m", MINUS(CHARRANGE(0, 255), CHARRANGE(9, 3)))}),
       "hi=CharRange(250,255);m=CharRange(0,255);", ""},
      {"a difference of non-sets stays, with a warning",
       grammar_of({def("n", MINUS(SYMB("u"), LIT("ab")))}), "n=Minus(Symb(u),Lit(\"ab\"));",
       "Warning: the following symbols are undefined: u\n"
       "Warning: Minus is applied to non-character sets\n"},
      {"a difference of sets inside a difference of non-sets is still eliminated",
       grammar_of({def("n", MINUS(MINUS(alpha_rule(), LIT("q")), LIT("ab")))}),
       "n=Minus(Alt(CharRange(65,80),Alt(CharRange(82,90),Alt(CharRange(97,112),CharRange(114,122)))),"
       "Lit(\"ab\"));",
       "Warning: Minus is applied to non-character sets\n"},
      {"an empty difference matches nothing, not the empty string",
       grammar_of({def("z", SEQ({LIT("ab"), MINUS(alpha_rule(), alpha_rule())}))}),
       "z=Seq(Lit(\"ab\"),CharRange(1,0));", "Internal error: cs2rule called on empty character set\n"},
      {"prose, options and counted repetitions are not sets",
       grammar_of({def("p", PROSE("text")), def("o", OPT(LIT("x"))), def("r", RCOUNT("n", LIT("x")))}),
       "p=Prose(text);o=Opt(Lit(\"x\"));r=Rcount(n,Lit(\"x\"));", ""},
      {"a later definition of the same name is eliminated too",
       grammar_of({def("d", LIT("ab")), def("d", SEQ({LIT("ab"), MINUS(CHARRANGE(48, 57), LIT("5"))}))}),
       "d=Lit(\"ab\");d=Seq(Lit(\"ab\"),Alt(CharRange(48,52),CharRange(54,57)));", ""},
  };
  for (const elim_case &c : cases) {
    testing::internal::CaptureStderr();
    // The grammar comes straight from the constructors, with no cs_annot call before it.
    minus_elim(c.g);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
    EXPECT_EQ(shapes(c.g), c.shapes) << c.what;
  }
}

TEST_F(CharsetTest, EliminationKeepsActionAndBinding) {
  rule_t r = copy_rule(CHARRANGE(65, 90));
  r->action = "act";
  r->binding = "v";
  grammar_t g = grammar_of({def("d", r)});
  minus_elim(g);
  EXPECT_EQ(g->head->rule, r) << "the rule is changed in place";
  EXPECT_EQ(rule_shape(r), "CharRange(65,90)");
  EXPECT_STREQ(r->action, "act");
  EXPECT_STREQ(r->binding, "v");

  // LIT("0") is byte 48, so 48-57 shrinks to 49-57.
  rule_t m = copy_rule(MINUS(CHARRANGE(48, 57), LIT("0")));
  m->action = "m";
  rule_t seq = SEQ({LIT("ab"), m});
  minus_elim(grammar_of({def("e", seq)}));
  // The grammar itself was a temporary; the result is visible through seq because rules are
  // rewritten in place.
  EXPECT_EQ(rule_shape(seq), "Seq(Lit(\"ab\"),CharRange(49,57))");
  EXPECT_STREQ(m->action, "m");
}

TEST_F(CharsetTest, RecursionIsNotASet) {
  // a = "x" b. b = a.: whichever is met first, the recursive reference warns once.
  grammar_t g = grammar_of({def("a", SEQ({LIT("x"), SYMB("b")})), def("b", SYMB("a"))});
  testing::internal::CaptureStderr();
  cs_annot(g);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err == "Warning: Recursion on symbol a\n" || err == "Warning: Recursion on symbol b\n") << err;
  for (definition_t d : each(g)) EXPECT_FALSE(is_cs(d->rule)) << d->name;

  // A definition that refers to itself.
  grammar_t self = grammar_of({def("s", ALT({LIT("x"), SYMB("s")}))});
  testing::internal::CaptureStderr();
  cs_annot(self);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Recursion on symbol s\n");
  // Recursion is not solved as an equation: although "x" is the only base case, the whole
  // alternation is marked as no set.
  EXPECT_EQ(self->head->rule->charset, not_cs);
}

TEST_F(CharsetTest, BoxesAreShared) {
  // The rules are kept in variables because the checks below compare the addresses of their
  // annotations, not just the contents.
  rule_t digit = CHARRANGE(48, 57);
  rule_t ref = SYMB("DIGIT");
  rule_t once = STAR(1, Num(1), SYMB("DIGIT"));
  rule_t undefined = SYMB("nowhere");
  rule_t seq = SEQ({LIT("x"), LIT("y")});
  grammar_t g = grammar_of({def("DIGIT", digit), def("d", ref), def("o", once), def("u", undefined),
                            def("q", seq)});
  testing::internal::CaptureStderr();
  cs_annot(g);
  EXPECT_EQ(ref->charset, digit->charset) << "a reference shares its definition's box";
  EXPECT_EQ(once->charset, once->k->body->charset) << "1*1 shares its body's box";
  EXPECT_EQ(undefined->charset, not_cs);
  EXPECT_EQ(seq->charset, not_cs);
  EXPECT_EQ(rule2cs(digit), digit->charset) << "rule2cs gives the set itself";
  EXPECT_NE(rule2cs(seq), not_cs) << "never the marker, which must stay empty";
  // The marker is itself an empty set, so it can be recognised only by address; is_cs_empty cannot
  // tell it from a real empty set.
  EXPECT_TRUE(is_cs_empty(not_cs));

  // A second annotation stores fresh boxes with the same sets.
  cs_t *old = digit->charset;
  cs_annot(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: the following symbols are undefined: nowhere\n"
            "Warning: the following symbols are undefined: nowhere\n");
  EXPECT_NE(digit->charset, old);
  EXPECT_TRUE(cs_equal(digit->charset, old));
  EXPECT_EQ(ref->charset, digit->charset);

  // cs_annot_rule returns the set, or nothing.
  EXPECT_TRUE(cs_equal(cs_annot_rule(g, SYMB("DIGIT")), old));
  // q is a sequence. The answer here is a null pointer, where the annotation of such a rule would
  // hold not_cs.
  EXPECT_EQ(cs_annot_rule(g, SYMB("q")), nullptr);
}

TEST_F(CharsetTest, AnnotationIgnoresActionsAndArguments) {
  rule_t lit = copy_rule(LIT("k"));
  lit->action = "a";
  lit->predicate = "p";
  rule_t arg = SYMB_args("K", "1");
  grammar_t g = grammar_of({def("K", lit), def("r", ALT({arg, LIT("%")}))});
  cs_annot(g);
  EXPECT_EQ(to_bits(rule2cs(lit)), to_bits(set_of({'k', 'K'})));
  // g->tail->head is the second definition, r. Its set joins both cases of k, reached through the
  // reference with an argument, with '%'.
  EXPECT_EQ(to_bits(rule2cs(g->tail->head->rule)), to_bits(set_of({'k', 'K', '%'})));
}

TEST_F(CharsetTest, EvaluationAgreesWithAnnotationAndChangesNothing) {
  // The grammars cover references and a difference, recursion through a sequence, mutual recursion
  // of alternations, an undefined symbol, and a name defined twice.
  grammar_t grammars[] = {
      grammar_of({def("ALPHA", alpha_rule()), def("x", SYMB("ALPHA")), def("v", MINUS(SYMB("x"), LIT("q")))}),
      grammar_of({def("a", SEQ({LIT("x"), SYMB("b")})), def("b", SYMB("a")), def("c", ALT({SYMB("b"), LIT("y")}))}),
      grammar_of({def("p", ALT({LIT("p"), SYMB("q")})), def("q", ALT({LIT("q"), SYMB("p")}))}),
      grammar_of({def("n", MINUS(SYMB("u"), LIT("ab"))), def("o", STAR(1, Num(1), MINUS(CHARRANGE(0, 255), LIT("o"))))}),
      grammar_of({def("d", LIT("ab")), def("d", CHARRANGE(1, 2)), def("e", SYMB("d"))}),
  };
  for (grammar_t g : grammars) {
    cs_evaluator_t eval(g);
    std::vector<const cs_t *> evaluated;
    testing::internal::CaptureStderr();
    // The pointers are used after later rule_set calls, so earlier results must stay valid while
    // eval lives. This loop has to precede cs_annot, or the null check on charset below would
    // fail.
    for (definition_t d : each(g)) evaluated.push_back(eval.rule_set(d->rule));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (definition_t d : each(g)) EXPECT_EQ(d->rule->charset, nullptr) << d->name;

    testing::internal::CaptureStderr();
    cs_annot(g);
    // Ends the capture and drops the warnings cs_annot may give. It cannot be left out, as gtest
    // allows only one stderr capture at a time.
    testing::internal::GetCapturedStderr();
    std::size_t i = 0;
    for (definition_t d : each(g)) {
      // i moves in step with the definitions, in the order in which evaluated was filled.
      const cs_t *e = evaluated[i++];
      // A null result must coincide with a rule that is not a set; the contents are compared only
      // when there is one.
      ASSERT_EQ(e != nullptr, is_cs(d->rule)) << d->name;
      if (e) {
        EXPECT_TRUE(cs_equal(e, rule2cs(d->rule))) << d->name;
      }
    }
  }
}

}  // namespace
