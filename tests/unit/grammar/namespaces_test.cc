// Renaming and namespaces: what is renamed, what keeps its name, and what the
// rebuilt rules keep.
#include "grammar/namespaces.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

// SetUp runs before each test, so process-wide settings changed by one test cannot alter the
// result of the next.
class NamespacesTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

std::string text(grammar_t g) { return show(g); }

// Works on a copy, so the rule passed in stays unannotated. Both fields are overwritten: a null
// action, as in the call with "w", leaves the copy without one.
rule_t annotated(rule_t r, const char *binding, const char *action) {
  rule_t res = copy_rule(r);
  res->binding = binding;
  res->action = action;
  return res;
}

TEST_F(NamespacesTest, Rename) {
  // The two entries overlap on purpose. With single lookups a becomes b and b becomes c; if the
  // result were looked up again, a would end as c too.
  rename_map_t map{{"a", "b"}, {"b", "c"}};
  // Every name is looked up once: mappings do not chain. Annotations, argument
  // texts, counts and attributes stay as they were.
  rule_t r = SEQ({annotated(SYMB("a"), "v", "act"), CHARRANGE(120, 120), SYMB_args("x", "a"),
                  RCOUNT("a", SYMB("a")), OPT(SYMB("b")), HASH(1, Num(2), SYMB("a")),
                  MINUS(SYMB("a"), LIT("a")), STAR(0, Infinity(), annotated(ALT({SYMB("b"), PROSE("a")}), "w", nullptr))});
  attrs_t attrs;
  attrs.ws = 1;
  attrs.params = "a";
  // Names of definitions are mapped like references: a is printed as b and b as c, while z, which
  // has no entry, stays. The parameter text "a" still prints as @(a), and ws set to 1 shows as the
  // dot in ".=".
  grammar_t g = grammar_of({make_definition("a", r, attrs), def("b", SYMB("a")), def("z", LIT(""))});
  EXPECT_EQ(text(rename_grammar(g, map)),
            "b @(a) .= b$v{act} %d120 x@(a) @repeat(a)b [c] 1#2b (((b)-(\"a\"))) *((c|<a>)$w).\n"
            "c = b.\n"
            "z = \"\".\n");
  // The input grammar is unchanged.
  EXPECT_EQ(text(g).substr(0, 8), "a @(a) .");
}

TEST_F(NamespacesTest, NamespaceTest) {
  // The result is compared with exactly 1, so any other nonzero value would fail here.
  EXPECT_EQ(is_namespaced("a:b"), 1);
  EXPECT_EQ(is_namespaced("ab"), 0);
  // Null means that there is no colon at all. A colon with nothing after it gives an empty string
  // instead, so callers must tell the two apart. The cut is at the first colon: p:q:r gives q:r.
  EXPECT_EQ(strip_namespace("ab"), nullptr);
  EXPECT_STREQ(strip_namespace("p:q:r"), "q:r");
  EXPECT_STREQ(strip_namespace(":"), "");
}

TEST_F(NamespacesTest, AddAndRemoveNamespaces) {
  struct {
    const char *what;
    grammar_t in;
    const char *namespaced;    // after namespace_grammar with m
    const char *unnamespaced;  // after unnamespace_grammar of the input
  } cases[] = {
      {"undefined c keeps its name",
       grammar_of({def("a", SEQ({SYMB("b"), SYMB("c")})), def("b", CHARRANGE(120, 120))}),
       "m:a = m:b c.\nm:b = %d120.\n", "a = b c.\nb = %d120.\n"},
      {"an already namespaced definition keeps its name; references follow",
       grammar_of({def("x:a", SYMB("b")), def("b", CHARRANGE(49, 49))}),
       "x:a = m:b.\nm:b = %d49.\n", "a = b.\nb = %d49.\n"},
      {"two namespaces stripping to one name both stay",
       grammar_of({def("m:a", CHARRANGE(49, 49)), def("n:a", CHARRANGE(50, 50))}),
       "m:a = %d49.\nn:a = %d50.\n", "m:a = %d49.\nn:a = %d50.\n"},
      {"a local name already defined blocks stripping",
       grammar_of({def("m:a", CHARRANGE(49, 49)), def("a", CHARRANGE(50, 50))}),
       "m:a = %d49.\nm:a = %d50.\n", "m:a = %d49.\na = %d50.\n"},
      {"a local name referenced but undefined blocks stripping",
       grammar_of({def("m:a", SYMB("a"))}), "m:a = a.\n", "m:a = a.\n"},
      {"one symbol defined twice keeps its namespace",
       grammar_of({def("m:a", LIT("1")), def("m:a", LIT("2")), def("m:b", SYMB("m:a"))}),
       "m:a = \"1\".\nm:a = \"2\".\nm:b = m:a.\n", "m:a = \"1\".\nm:a = \"2\".\nb = m:a.\n"},
      {"only the first colon is taken off", grammar_of({def("p:q:r", CHARRANGE(49, 49))}),
       "p:q:r = %d49.\n", "q:r = %d49.\n"},
      {"a local name that would not read back as a name is not stripped",
       grammar_of({def("m:", LIT("1")), def("n:9", LIT("2")), def("o:-x", LIT("3")), def("p::q", LIT("4"))}),
       "m: = \"1\".\nn:9 = \"2\".\no:-x = \"3\".\np::q = \"4\".\n",
       "m: = \"1\".\nn:9 = \"2\".\no:-x = \"3\".\n:q = \"4\".\n"},
      {"a directive word reads back as the directive, not as a name, so it is not stripped",
       grammar_of({def("m:WS_ON", LIT("1")), def("n:RE_OFF", SYMB("m:WS_ON")), def("o:WS_ONE", LIT("2"))}),
       "m:WS_ON = \"1\".\nn:RE_OFF = m:WS_ON.\no:WS_ONE = \"2\".\n",
       "m:WS_ON = \"1\".\nn:RE_OFF = m:WS_ON.\nWS_ONE = \"2\".\n"},
      {"undefined namespaced references keep their namespace",
       grammar_of({def("m:a", SYMB("k:z"))}), "m:a = k:z.\n", "a = k:z.\n"},
  };
  // Both functions get the same input grammar, so the first must not change it. If it renamed in
  // place, the row defining m:a and a would reach the second call as two definitions of m:a.
  for (const auto &c : cases) {
    // A name gets the prefix when the grammar defines it and it has no colon yet. Clashes are not
    // avoided: the row defining m:a and a yields two definitions of m:a.
    EXPECT_EQ(text(namespace_grammar("m", c.in)), c.namespaced) << c.what;
    // Stripping must not merge two symbols or yield a name the reader would not take. So n:9
    // stays, whereas p::q becomes :q, since a name may begin with a colon.
    EXPECT_EQ(text(unnamespace_grammar(c.in)), c.unnamespaced) << c.what;
  }
}

// readable_name agrees with the reader: a name is readable exactly when a
// definition written with it reads back as one definition of that name.
TEST_F(NamespacesTest, ReadableNamesAreTheReadersNames) {
  // The list holds both readable and unreadable names without saying which is which; the expected
  // answer comes from the reader in each pass.
  for (const char *name : {"a", "_", ":", "a:b", "::x", "a-b-", "x9", "WS_ONE", "", "a b", "<x>",
                           "1x", "-a", "a.b", "a=b", "WS_ON", "RE_OFF", "a\"", "a;b", "a@b", "\xC3\xA9"}) {
    // Unreadable names are expected here, so the reader is told not to print errors about them.
    read_options_t quiet;
    quiet.print_errors = 0;
    grammar_t g = parse_string((std::string(name) + " = x.").c_str(), quiet).grammar;
    // The length is tested first, so head is used only when there is exactly one definition. The
    // name is compared as well, because text can read back as a definition with another name.
    bool reads_back = length(g) == 1 && std::string(g->head->name) == name;
    EXPECT_EQ(readable_name(name) != 0, reads_back) << '"' << name << '"';
  }
}

}  // namespace
