// The frame of the generated parser: the analyses that run first, the sections
// of the output file in order, the names of the parsing functions, fill checks
// and the conflict summary.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "gen/lookahead.h"
#include "gen/parsergen.h"
#include "gen/templates.h"
#include "grammar/graph.h"
#include "grammar/pr.h"
#include "grammar/util.h"

// Writes a parser for a grammar to standard output: gen checks the names, runs the analyses, then
// fills printf templates for the declarations, one function per definition and an optional main.
// The settings pick the target and the fill mode, while the state carries the grammar used for
// decisions, the symbol sets and the numbered byte sets to the code that gen0 writes for each
// rule. That order matters: the state must be filled before gen0 runs, and the byte tables can be
// written only once the functions have numbered their sets.
gen_settings_t gen_settings;
gen_state_t gen_state;

const templates_t dialect_templates{};

const templates_t &target() {
  if (!gen_settings.cxx) return dialect_templates;
  return gen_settings.cxx_plain ? cxx_plain_templates : cxx_templates;
}

void put(const char *tpl, ...) {
  va_list ap, again;
  va_start(ap, tpl);
  va_copy(again, ap);
  char buf[512];
  int n = vsnprintf(buf, sizeof buf, tpl, ap);
  va_end(ap);
  std::string big;
  const char *text = buf;
  if (n >= static_cast<int>(sizeof buf)) {
    big.resize(static_cast<std::size_t>(n));
    vsnprintf(&big[0], big.size() + 1, tpl, again);
    text = big.data();
  }
  va_end(again);
  if (n <= 0) return;
  std::size_t size = static_cast<std::size_t>(n);
  fwrite(text, 1, size, stdout);
  // The line numbers of the generated file, for the directives after user code.
  gen_state.output_lines += static_cast<unsigned long>(std::count(text, text + size, '\n'));
  gen_state.at_line_start = text[size - 1] == '\n';
}

void put_code(const char *tpl, const char *text) {
  const templates_t &t = target();
  auto at = gen_state.code_lines.find(text);
  const char *conversion = strstr(tpl, "%s");
  if (!t.line_directive || at == gen_state.code_lines.end() || !conversion) {
    put(tpl, text);
    return;
  }
  std::string before(tpl, conversion), after(conversion + 2);
  put(before.c_str());
  if (!gen_state.at_line_start) put("\n");
  const code_line_t &from = at->second;
  // File names as the bodies of C strings, as compilers name the standard streams.
  put(t.line_directive, from.line, string_escape(from.file ? from.file : "<stdin>"));
  put("%s\n", text);
  // The directive names the line after its own.
  const char *output = gen_settings.output ? gen_settings.output : "<stdout>";
  put(t.line_directive, gen_state.output_lines + 2, string_escape(output));
  if (!after.empty() && after[0] == '\n') after.erase(0, 1);
  put(after.c_str());
}

const char *set_runs_text(const cs_t *s) {
  std::string res;
  char buf[16];
  for (cs_run_t run : cs2ranges(s)) {
    // A run excludes its upper end, so the last byte is hi - 1: the letters a to z are the run 97
    // to 123 and give \141\172. Three octal digits are the most a C escape takes, so a digit that
    // follows cannot be absorbed into it.
    snprintf(buf, sizeof buf, "\\%03o\\%03o", run.lo, run.hi - 1);
    res += buf;
  }
  return str_copy(res);
}

// Runs over sets of at least this many bytes are tested sixteen bytes at a
// time (qxspan_ranges): a large set tends to make long runs, where the end of a
// run tested byte by byte costs a mispredicted jump; in the short runs of a
// small set (blanks, digits) the jumps are cheaper than the vector's latency.
constexpr unsigned vector_min_bytes = 48;

bool vector_run(const cs_t *s) {
  unsigned members = 0;
  for (cs_run_t run : cs2ranges(s)) members += run.hi - run.lo;
  return members >= vector_min_bytes;
}

const char *set_pairs_text(const cs_t *s) {
  std::string res;
  for (cs_run_t run : cs2ranges(s))
    res += (res.empty() ? "" : ",") + std::to_string(run.lo) + "," + std::to_string(run.hi - 1);
  return str_copy(res);
}

// Distinct names can give one identifier, as a-b and a_b do; refuse_ambiguous_names catches this
// for defined names. A leading digit is kept, which is valid only because p_id puts a prefix
// before it.
const char *make_c_identifier0(const char *name) {
  std::string res(name);
  for (char &c : res) {
    bool keep = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return str_copy(res);
}

void gen_uint(unsigned c) {
  // The range test comes first so that isprint sees only values it is defined for; the exclusive
  // end of a run can be 256, which is written as a number.
  if (c > 0x7E || !isprint(static_cast<int>(c)))
    printf("%u", c);
  else if (c == '\\' || c == '\'')
    printf("'\\%c'", c);
  else
    printf("'%c'", c);
}

bool cxx_namespace_name(const char *s) {
  static const char *const keywords[] = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
      "case", "catch", "char", "char16_t", "char32_t", "class", "compl", "const", "const_cast",
      "constexpr", "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast",
      "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
      "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
      "reinterpret_cast", "return", "short", "signed", "sizeof", "static", "static_assert",
      "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
      "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
      "volatile", "wchar_t", "while", "xor", "xor_eq"};
  auto letter = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const char *p = s;
  for (;;) {
    const char *begin = p;
    // This also rejects an empty component, so the empty string, "::a" and "a::" all fail here.
    if (!letter(*p)) return false;
    while (letter(*p) || (*p >= '0' && *p <= '9')) ++p;
    std::string id(begin, p);
    // Keywords are compared with whole components: "a::int" is refused while "a::integer" passes.
    for (const char *k : keywords)
      if (id == k) return false;
    if (*p == '\0') return true;
    // The second character is read only when the first is a colon, so the test never looks past
    // the terminating zero.
    if (p[0] != ':' || p[1] != ':') return false;
    p += 2;
  }
}

const char *p_id(const char *name) { return str_printf("p_%s", make_c_identifier0(name)); }

// note [fill amounts]
// The right context of a rule grows by one operand at each step into a
// sequence (Seq(b, q) for the left side a of Seq(a, b)), and the code after
// each call asks for the fill amount of its right context. Walking the whole
// context each time made a sequence of n calls cost n^2 (10^5 symbols: a
// minute). The amount of a sequence, alternation or option is therefore kept
// by its kind node, which never changes: a context's amount is then its new
// operand's plus the kept amount of the context it extends. The table holds
// the nodes, so none is reclaimed and reused while its amount is kept.
namespace {

// The fill amount of a sequence, alternation or option, kept by its kind node.
unsigned kept_fill_amount(const kind_t *k) {
  auto kept = gen_state.fill_amounts.find(k);
  if (kept != gen_state.fill_amounts.end()) return kept->second;
  unsigned res;
  if (k->kind == rule_kind::Opt) {
    res = fill_amount(k->body);
  } else if (k->kind == rule_kind::Seq) {
    res = fill_amount(k->left) + fill_amount(k->right);
  } else {
    unsigned a = fill_amount(k->left), b = fill_amount(k->right);
    res = a > b ? a : b;
  }
  gen_state.fill_amounts.emplace(k, res);
  return res;
}

}  // namespace

unsigned fill_amount(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Lit:
      return static_cast<unsigned>(strlen(k->text));
    case rule_kind::CharRange:
    case rule_kind::Minus:
      return 1;
    case rule_kind::Opt:
    case rule_kind::Seq:
    case rule_kind::Alt:
      return kept_fill_amount(k);
    case rule_kind::Symb:
    case rule_kind::Prose:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return 0;
  }
  TOLVAR_CHECK(!"unknown rule kind");
  return 0;
}

// The counterpart of gen_lazyfill: for the same nonzero n exactly one of the two writes a check,
// so a caller that needs the byte in either mode calls both.
void gen_fill_constant(unsigned n) {
  if (!gen_settings.lazyfill && n != 0) put(target().fill, n, n);
}

void gen_lazyfill(unsigned n) {
  if (gen_settings.lazyfill && n != 0) put(target().fill, n, n);
}

void gen_fill(rule_t r) { gen_fill_constant(fill_amount(r)); }

unsigned cs_table_number(const cs_t *s) {
  std::string key(reinterpret_cast<const char *>(s->bits), sizeof s->bits);
  auto res = gen_state.table_number.emplace(key, static_cast<unsigned>(gen_state.tables.size()));
  if (res.second) gen_state.tables.push_back(*s);
  return res.first->second;
}

bool cs_tabled(const cs_t *s, const char *slot, unsigned *number) {
  if (!slot || cs2ranges(s).size() < 2) return false;
  *number = cs_table_number(s);
  return true;
}

void gen_cs(const cs_t *s) {
  const templates_t &t = target();
  unsigned number;
  if (cs_tabled(s, t.cs_table, &number)) {
    // Eight sets share a table, one bit each: set 10 is tested in table 1 with mask 4.
    // write_tables must lay the bits out the same way.
    put(t.cs_table, number / 8, 1u << (number % 8));
    return;
  }
  put(t.cs_open);
  // An empty set adds no run, which leaves a test that never holds.
  for (cs_run_t run : cs2ranges(s)) {
    put(t.cs_or);
    if (run.hi == run.lo + 1) {
      gen_uint(run.lo);
      put(t.cs_eq);
    } else {
      put(t.cs_lparen);
      gen_uint(run.lo);
      put(t.cs_le);
      gen_uint(run.hi);
      put(t.cs_rparen);
    }
  }
  put(t.cs_close);
}

grammar_t eof_follow_grammar(grammar_t g, const char *start) {
  grammar_t res = follow_grammar(g);
  const char *name = follow_symbol(start);
  for (list_t<definition_t> c = res; c; c = c->tail) {
    if (strcmp(c->head->name, name) != 0) continue;
    definition_t d = c->head;
    // Without the end bytes in this right context, an option at the end of the start rule would
    // find the end of input in neither of its FIRST sets and fail instead of being skipped.
    c->head = make_definition(d->name, ALT({CHARRANGE(0, 1), d->rule}), d->attrs);
    break;
  }
  return res;
}

namespace {

// A parser has one function per name: refuses a grammar that defines a name
// twice, or two names that become one function name. Returns whether it refused.
bool refuse_ambiguous_names(grammar_t g) {
  std::map<const char *, int, name_less> count;
  for (definition_t d : each(g)) ++count[d->name];
  bool refused = false;
  for (const auto &entry : count) {
    // Both loops run to the end before the function returns, so the user sees all the clashes at
    // once.
    if (entry.second < 2) continue;
    pr_stderr("Error: %s has several definitions; a parser needs one definition of it "
              "(-check-multiple lists them; -omit or an edit of the grammar resolves it)\n",
              entry.first);
    refused = true;
  }
  std::map<std::string, const char *> function_of;
  for (const auto &entry : count) {
    // The first name keeps the function, and later ones are reported against it: a-b, a.b and a_b
    // give two errors. The loop goes over distinct names, so one defined twice does not clash with
    // itself.
    auto res = function_of.emplace(p_id(entry.first), entry.first);
    if (res.second) continue;
    pr_stderr("Error: %s and %s both become the function %s; a parser needs distinct "
              "function names (-rename or an edit of the grammar resolves it)\n",
              res.first->second, entry.first, res.first->first.c_str());
    refused = true;
  }
  return refused;
}

// The name as the body of a C string literal, and with every % doubled when
// that string is a printf format.
const char *c_string_text(const char *name, bool format) {
  std::string res;
  for (const char *p = string_escape(name); *p; ++p) {
    res += *p;
    // Doubling is for the generated program, whose own printf reads the text: 100% becomes 100%%.
    // The put that writes it here passes it as an argument and leaves it alone.
    if (*p == '%' && format) res += '%';
  }
  return str_copy(res);
}

// Whether d is the start symbol's definition and has parameters: the C++
// target writes it as a plain function with external linkage (it has no entry
// point of its own), where others are templates of internal linkage.
bool plain(definition_t d, const char *start) {
  return d->attrs.params && strcmp(d->name, start) == 0;
}

// Whether d's function passes the cursor (templates_t::cursor_head).
bool passes_cursor(const templates_t &t, definition_t d, const char *start) {
  if (!t.cursor_head || d->attrs.result_type || plain(d, start)) return false;
  std::vector<rule_t> todo{d->rule};
  while (!todo.empty()) {
    rule_t x = todo.back();
    todo.pop_back();
    if (x->action) return false;
    for (rule_t c : children(x)) todo.push_back(c);
  }
  return true;
}

// note [inlined functions]
// A call costs more than the work of many functions: the registers saved and
// restored, the cursor and limit passed back, and the fills and decisions on
// either side that the compiler cannot merge. So the C++ target asks the
// compiler to write some functions into their callers
// (templates_t::leaf_prefix): small functions that call no other (at most
// max_leaf_nodes nodes), and sequences of literals, ranges and calls of those
// that make no decision of their own and are called in at most
// max_sequence_calls places (JSON's separators and brackets, with the
// whitespace on either side). A plain start function is never inlined.
// The size of a function's code is not known before it is written (an
// automaton can make a few nodes into pages of code), so nothing that decides
// is inlined in more places than the leaves are: inlining every function that
// stays within 32 nodes with its inlined callees, or those called in one or
// two places, made the parsers of the mail and SIP grammars up to twice as
// large and their compile times up to twice as long, for 2% on JSON.
constexpr int max_leaf_nodes = 16;
constexpr unsigned max_sequence_calls = 2;

// Whether d's rule calls no function and has at most max_leaf_nodes nodes.
bool leaf(definition_t d) {
  std::vector<rule_t> todo{d->rule};
  int nodes = 0;
  while (!todo.empty()) {
    rule_t x = todo.back();
    todo.pop_back();
    if (x->kind() == rule_kind::Symb || ++nodes > max_leaf_nodes) return false;
    for (rule_t c : children(x)) todo.push_back(c);
  }
  return true;
}

// Whether r is a sequence of literals, ranges and calls of the leaves among
// the definitions of g (leaves, by name), without actions or bindings.
bool leaf_sequence(rule_t r, const std::set<std::string> &leaves) {
  if (r->action || r->binding || r->predicate) return false;
  switch (r->kind()) {
    case rule_kind::Seq:
      return leaf_sequence(r->k->left, leaves) && leaf_sequence(r->k->right, leaves);
    case rule_kind::Lit:
    case rule_kind::CharRange:
      return true;
    case rule_kind::Symb:
      return !r->k->args && leaves.count(r->k->name);
    default:
      return false;
  }
}

// How many calls of each function the code of g's definitions holds, by name:
// a call inside a repetition whose body is written more than once (a list, or
// a repetition other than *x) counts twice, which is all that matters here.
std::map<std::string, unsigned> call_counts(grammar_t g) {
  std::map<std::string, unsigned> res;
  for (definition_t d : each(g)) {
    std::vector<std::pair<rule_t, unsigned>> todo{{d->rule, 1}};
    while (!todo.empty()) {
      auto [x, times] = todo.back();
      todo.pop_back();
      const kind_t *k = x->k;
      if (k->kind == rule_kind::Symb) res[k->name] += times;
      bool once = k->kind != rule_kind::Hash &&
                  (k->kind != rule_kind::Star || (k->min == 0 && k->max.infinity));
      for (rule_t c : children(x)) todo.push_back({c, once ? times : 2});
    }
  }
  return res;
}

// The definitions of g whose functions are written into their callers (see
// note [inlined functions]).
symset_t inlined_functions(const templates_t &t, grammar_t g, const char *start) {
  std::vector<const char *> res;
  if (!t.leaf_prefix) return symset_t::from_vector(res);
  std::set<std::string> leaves;
  for (definition_t d : each(g))
    if (!plain(d, start) && leaf(d)) leaves.insert(d->name);
  std::map<std::string, unsigned> calls = call_counts(g);
  for (definition_t d : each(g)) {
    if (plain(d, start)) continue;
    auto called = calls.find(d->name);
    bool few = called == calls.end() || called->second <= max_sequence_calls;
    if (leaves.count(d->name) || (few && leaf_sequence(d->rule, leaves)))
      res.push_back(d->name);
  }
  return symset_t::from_vector(res);
}

// The head of d's function with tpl, or with cursor when it passes the cursor.
void write_head(const templates_t &t, definition_t d, const char *tpl, const char *cursor,
                const char *start) {
  bool passes = gen_state.cursor_symbs.contains(d->name);
  if (gen_state.inlined_symbs.contains(d->name))
    put(t.leaf_prefix);
  else if (!plain(d, start))
    put(t.function_prefix);
  if (d->attrs.result_type)
    put(t.decl_type, d->attrs.result_type);
  else
    put(passes ? t.cursor_type : t.decl_void);
  const char *params = d->attrs.params;
  put(passes ? cursor : tpl, p_id(d->name), params ? "," : "", params ? params : "");
}

// The parsing functions that the grammar calls but does not define (their
// names used without arguments, and not the name of a defined function): a
// user may write them by hand, so the C++ target declares them.
std::vector<const char *> undefined_functions(grammar_t g) {
  std::set<std::string> defined, with_args;
  for (definition_t d : each(g)) defined.insert(p_id(d->name));
  for (definition_t d : each(g)) {
    std::vector<rule_t> todo{d->rule};
    while (!todo.empty()) {
      rule_t x = todo.back();
      todo.pop_back();
      // One use with arguments anywhere excludes the name, even if other uses have none, since the
      // parameter types cannot be told from a call.
      if (x->kind() == rule_kind::Symb && x->k->args) with_args.insert(x->k->name);
      for (rule_t c : children(x)) todo.push_back(c);
    }
  }
  std::vector<const char *> res;
  // The comparison is by function name, so an undefined a-b is not declared when a_b is defined.
  for (const char *name : freevars(g))
    if (!with_args.count(name) && !defined.count(p_id(name))) res.push_back(name);
  return res;
}

// A parser starts at its start symbol's function: refuses a start symbol that
// g does not define, naming a definition that differs only in letter case
// (ABNF names ignore case; this tool's do not). Returns whether it refused.
bool refuse_undefined_start(grammar_t g, const char *start) {
  const char *like = nullptr;
  for (definition_t d : each(g)) {
    if (strcmp(d->name, start) == 0) return false;
    if (!like && strcasecmp(d->name, start) == 0) like = d->name;
  }
  if (like)
    pr_stderr("Error: %s has no definition (did you mean %s?)\n", start, like);
  else
    pr_stderr("Error: %s has no definition\n", start);
  return true;
}

// note [reachable follow]
// The parser's decisions must not depend on definitions it cannot reach: a
// definition the start symbol never reaches would add the contexts of its uses
// to the follow sets of the symbols it uses, adding conflicts and deciding them
// against input the parser should take. So the follow grammar is that of the
// definitions the start symbol reaches (those -subset START keeps), with the end
// of input after the start symbol. The functions of the other definitions are
// still written, since a program may call them; their decisions take their
// follow sets from the whole grammar as before: the follow definition of a
// symbol used only outside the reached part comes from the whole grammar's
// follow grammar. Its contexts lie in definitions that are not reached either,
// so no follow definition of the reached part is ever mixed with theirs. FIRST
// sets, empty strings and recursion are the same in the whole grammar, as a
// reached definition reaches only reached ones: the functions of the reached
// part are those that -subset START gives, but for the numbers of labels and
// byte tables. Such a function decides for the start symbol's parse also where
// an unreached function calls it.

// The follow grammar of the parser for g from start: see note [reachable
// follow].
grammar_t parser_follow_grammar(grammar_t g, const char *start) {
  list_t<const char *> roots = cons(start, static_cast<list_t<const char *>>(nullptr));
  grammar_t reached = reverse(get_reachable(g, roots));
  if (length(reached) == length(g)) return eof_follow_grammar(g, start);
  grammar_t res = eof_follow_grammar(reached, start);
  std::set<const char *, name_less> names;
  for (definition_t d : each(res)) names.insert(d->name);
  list_builder<definition_t> rest;
  for (definition_t d : each(follow_grammar(g)))
    if (!names.count(d->name)) rest.push_back(d);
  return append(res, rest.list());
}

// Warns about every left-recursive definition of g: its function can call
// itself before it reads a byte, and then does so until the nesting limit
// stops the parse (see runtime/qxbuf.h).
void warn_left_recursion(grammar_t g, grammar_t checking) {
  edge_graph_t left = edge_graph(checking, true);
  index_components_t c = index_scc(left.g);
  std::set<const char *, name_less> warned;
  for (definition_t d : each(g)) {
    auto it = left.index.find(d->name);
    if (it == left.index.end() || !c.cyclic[c.comp[it->second]] || !warned.insert(d->name).second)
      continue;
    warn("%s is left-recursive: its parsing function can call itself before reading a byte, "
         "and does so until the parse fails at the nesting limit\n",
         d->name);
  }
}

// The byte tables of the sets gen_state.tables holds: bit i % 8 of byte c of
// table i / 8 says whether c is in set i. None when no test uses one (their
// declaration stands alone then).
void write_tables(const templates_t &t) {
  const std::vector<cs_t> &sets = gen_state.tables;
  if (sets.empty()) return;
  // Rounded up, so nine sets need two tables; the unused bits of the last one stay 0.
  std::size_t count = (sets.size() + 7) / 8;
  put(t.tables_open, static_cast<unsigned>(count));
  for (std::size_t table = 0; table < count; ++table) {
    put(t.table_open);
    for (unsigned c = 0; c < 256; ++c) {
      unsigned byte = 0;
      for (std::size_t i = table * 8; i < sets.size() && i < table * 8 + 8; ++i)
        if (cs_member(&sets[i], c)) byte |= 1u << (i % 8);
      put(t.table_byte, byte);
    }
    put(t.table_close);
  }
  put(t.tables_close);
}

void write_summary() {
  const conflict_counts_t &c = conflict_counts;
  pr_stderr("%s\n", std::string(72, '*').c_str());
  pr_stderr("SUMMARY\n\n");
  if (c.num_conflicts_ll == 1)
    pr_stderr("There was 1 LL(1) conflict\n");
  else
    pr_stderr("There were %u LL(1) conflicts\n", c.num_conflicts_ll);
  if (c.num_conflicts_dfa == 0) {
    pr_stderr("There were no conflicts for the lookahead dfas\n");
    return;
  }
  if (c.num_conflicts_dfa == 1)
    pr_stderr("There was 1 conflict in the dfas\n");
  else
    pr_stderr("There were %u conflicts in the dfas\n", c.num_conflicts_dfa);
  if (c.num_conflicts_resolved == 1)
    pr_stderr("  1 was resolved\n");
  else
    pr_stderr("  %u were resolved\n", c.num_conflicts_resolved);
  if (c.num_conflicts_unresolved == 1)
    pr_stderr("  1 was unresolved\n");
  else
    pr_stderr("  %u were unresolved\n", c.num_conflicts_unresolved);
  if (c.num_conflicts_unbounded == 1)
    pr_stderr("  1 instance might require unbounded lookahead\n");
  else
    pr_stderr("  %u instances might require unbounded lookahead\n", c.num_conflicts_unbounded);
  // Unlike the counts above, this one is left out when it is zero.
  if (c.num_conflicts_change_order == 1)
    pr_stderr("  1 conflict was out of order\n");
  else if (c.num_conflicts_change_order > 1)
    pr_stderr("  %u conflicts were out of order\n", c.num_conflicts_change_order);
}

}  // namespace

int gen(grammar_t g, const char *start, list_t<const char *> textblobs,
        list_t<code_line_t> code_lines) {
  const char *ns = gen_settings.cxx_namespace;
  if (ns && !gen_settings.cxx) {
    fflush(stdout);
    pr_stderr("Error: -cpp-namespace puts the C++ parser in a namespace: it needs -cpp\n");
    return 1;
  }
  if (refuse_undefined_start(g, start) || refuse_ambiguous_names(g)) return 1;
  const templates_t &t = target();
  // Taken before anything is read: every parse reverses the list in place.
  std::vector<const char *> blocks;
  for (const char *b : each(textblobs)) blocks.push_back(b);

  reset_globals();
  debugprint(1, "Computing follow grammar... ");
  grammar_t follow = parser_follow_grammar(g, start);
  debugprint(1, "done\n");
  if (settings.debug > 1) {
    pr_stderr("The follow grammar:\n");
    pr_definitions(stderr, follow);
    fflush(stderr);
  }
  for (const code_line_t &c : each(code_lines)) gen_state.code_lines.emplace(c.text, c);
  grammar_t checking = append(g, follow);
  gen_state.checking_conflicts_grammar = checking;
  init_recursive(checking);
  init_firstt(checking);
  init_maybe_empty(checking);
  warn_left_recursion(g, checking);

  put(t.header, TOLVAR_VERSION,
      comment_text(gen_settings.source ? gen_settings.source : "standard input", true),
      comment_text(gen_settings.options ? gen_settings.options : str_printf("-gen %s", start),
                   true));
  put(t.includes);
  put(t.macros);
  put(t.save_macros);
  put(t.fast_macros);
  put(t.exception);
  if (!blocks.empty()) put_code(t.text_block, blocks[0]);
  if (ns) put(t.namespace_open, ns);
  put(t.tables_decl);

  std::vector<const char *> semvalue, defined, cursor;
  definition_t start_def = nullptr;
  gen_state.definitions.clear();
  for (definition_t d : each(g))
    if (passes_cursor(t, d, start)) cursor.push_back(d->name);
  gen_state.cursor_symbs = symset_t::from_vector(cursor);
  for (definition_t d : each(g)) {
    gen_state.definitions.emplace(d->name, d);
    if (d->attrs.result_type) semvalue.push_back(d->name);
    defined.push_back(d->name);
    if (strcmp(d->name, start) == 0) start_def = d;
  }
  gen_state.semvalue_symbs = symset_t::from_vector(semvalue);
  gen_state.defined_symbs = symset_t::from_vector(defined);
  gen_state.nesting_symbs = recursive_symbols(checking) & gen_state.defined_symbs;
  gen_state.inlined_symbs = inlined_functions(t, g, start);
  for (definition_t d : each(g)) write_head(t, d, t.decl, t.cursor_decl, start);
  // The start symbol's entry point, when its function is a template.
  bool entry_point = start_def && !plain(start_def, start) && *t.function_prefix;
  gen_state.plain_start = start_def && plain(start_def, start) ? start : nullptr;
  if (entry_point && start_def->attrs.result_type)
    put(t.start_decl_typed, start_def->attrs.result_type, p_id(start));
  else if (entry_point)
    put(t.start_decl, p_id(start));
  for (const char *name : undefined_functions(g)) put(t.decl_undefined, p_id(name));
  for (std::size_t i = 1; i < blocks.size(); ++i) put_code(t.text_block, blocks[i]);

  for (definition_t d : each(g)) {
    gen_state.definition = d->name;
    put(t.function_comment, comment_text(definition2string(d), true));
    write_head(t, d, t.head, t.cursor_head, start);
    if (plain(d, start)) put(t.plain_entry);
    bool typed = d->attrs.result_type != nullptr;
    bool passes = gen_state.cursor_symbs.contains(d->name);
    put(typed ? t.entry_typed : passes ? t.cursor_entry : t.entry, c_string_text(d->name, false));
    bool nesting = gen_state.nesting_symbs.contains(d->name);
    if (nesting) put(passes ? t.cursor_depth_enter : t.depth_enter);
    gen_fill(d->rule);
    gen0(d->rule, SYMB(follow_symbol(d->name)));
    if (nesting) put(t.depth_leave);
    put(typed ? t.debug_line_typed : passes ? t.cursor_exit : t.debug_line,
        c_string_text(d->name, true));
    put(t.close);
  }
  if (entry_point && start_def->attrs.result_type)
    put(t.start_entry_typed, start_def->attrs.result_type, p_id(start), p_id(start), p_id(start));
  else if (entry_point)
    put(gen_state.cursor_symbs.contains(start) ? t.cursor_start_entry : t.start_entry, p_id(start),
        p_id(start), p_id(start));
  if (t.cs_table) write_tables(t);
  if (ns) put(t.namespace_close, ns);

  if (gen_settings.print_main) {
    put(t.main_args);
    put(t.main_buffer);
    put(t.main_try);
    put(t.main_call, ns ? str_printf("%s::%s", ns, p_id(start)) : p_id(start));
    put(t.main_tail);
  }
  fflush(stdout);
  stderr_held_t held(!settings.debug);
  if (conflict_counts.num_conflicts_ll != 0) write_summary();
  nfa_report_repeats();
  return 0;
}
