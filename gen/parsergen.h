// The recursive-descent parser generator: the frame of the generated file, the
// code of each rule kind, and lookahead automata written as code.
//
// gen writes, on standard output, a parser with one function per definition
// (p_id of its name) that recognizes the definition's rule at the cursor of a
// buffer record (runtime/qxbuf.h describes the buffer and what the generated
// code relies on). Each choice the rule makes (an option, an alternation, one
// more round of a repetition) is decided in one of three ways:
// - one byte of lookahead, when the FIRST sets of the ways forward, each
//   followed by its right context, are disjoint;
// - a lookahead automaton (automata/fa.h) written as labelled code, when they
//   overlap: an LL(1) conflict, which is also reported on standard error;
// - the predicates of an alternation, when one of its alternatives has one.
// The right context of a rule is a rule for what may follow it: it is never
// written as code, it only enters the decisions. At the top of a function it is
// the symbol FOLLOW_N of the follow grammar, whose start-symbol definition also
// admits the end of input, a byte 0 or 1 (eof_follow_grammar). The follow sets
// of the definitions the start symbol reaches come from those definitions only,
// so that definitions the parser cannot reach change none of its decisions (see
// note [reachable follow] in gen/frame.cc).
//
// Rules without parsing code, prose and set differences of operands that are not
// both character sets, are written as code that fails where it stands, after a
// comment saying what stood there, with a warning naming each definition that
// holds one.
//
// Nesting: the function of a definition on a cycle of the grammar (one that can
// call itself again) counts its depth in the buffer while it runs, and fails the
// parse past the buffer's depth_limit; other functions count nothing (see
// runtime/qxbuf.h).
//
// Two targets: the safe C-like dialect (the default) and standard C++17
// ("-cpp"). One code path decides what to write; the targets differ only in
// the text of their templates (gen/templates.h), so both write the same
// functions, decisions, automata and fill checks. The C++ target also writes
// fast paths where its templates have them (see note [fast paths] in
// gen/rules.cc): runs of byte sets in loops and lookahead, jumps from lookahead
// to the chosen case, the cursor kept in a register across calls, small
// functions inlined, and no test after a run of the bytes it took. They leave the language, every failure (offset and
// accepted bytes), the rule events and the fills that can fail as they are;
// "-cpp-plain" writes the C++ target without them, which the tests run beside.
//
// Repetitions: up to 16 required and 16 optional occurrences are written one
// after another, each decided with the exact number of occurrences still
// allowed as what may follow it; more are counted in a loop. Nested ones
// multiply: a repetition or list whose element holds code written several
// times is written out only while no code inside it is written more than 16
// times, and past that its element's code is written once, in a loop that
// counts the occurrences (see note [written copies] in gen/rules.cc), so that
// the code grows with the depth of the nesting, not with the product of the
// bounds.
//
// Fill checks: without "-lazyfill" a function asks for input once at entry,
// after each call and at each loop head, for as many bytes as the code up to the
// next call or loop may read (fill_amount); inside an automaton only the key
// states ask, for the longest run of bytes up to the next key state (see note
// [key states] in gen/dfacode.cc). With "-lazyfill" every read asks for exactly
// the bytes it reads.
#ifndef TOLVAR_GEN_PARSERGEN_H
#define TOLVAR_GEN_PARSERGEN_H

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "charset/cs.h"
#include "grammar/bnf.h"
#include "grammar/pr.h"
#include "grammar/sets.h"

struct dfa_t;  // automata/fa.h

// What the command line chooses about the generated parser. Set before gen
// runs; reset by assignment of a fresh gen_settings_t.
struct gen_settings_t {
  int cxx = 0;              // "-cpp": write standard C++17
  // "-cpp-plain": the C++ target without its fast paths, each decision and
  // read written as the rule says (what the fast paths are checked against).
  int cxx_plain = 0;
  int print_main = 1;       // "-no-main" clears
  int lazyfill = 0;         // "-lazyfill"
  int local_lookahead = 0;  // "-local": decisions without the right context
  // "-cpp-namespace": the C++ namespace that holds the parser (nullptr: none),
  // a name that cxx_namespace_name accepts.
  const char *cxx_namespace = nullptr;
  // What the C++ target's header comment names: the grammar file (nullptr:
  // standard input) and the command-line words that shaped the parser
  // (nullptr: "-gen START").
  const char *source = nullptr;
  const char *options = nullptr;
  // The name the C++ target's #line directives give the generated file: the
  // file it is written to ("-o"); nullptr for standard output.
  const char *output = nullptr;
};
extern gen_settings_t gen_settings;

// The generator's process-wide state. Numbers drawn from scope and dfa_num are
// unique in the whole generated file; they are never reset.
struct gen_state_t {
  symset_t semvalue_symbs;         // definitions with a result type; rebuilt by gen
  symset_t defined_symbs;          // the names the grammar defines; rebuilt by gen
  // The defined names on a cycle of the grammar, whose functions count their
  // nesting (see runtime/qxbuf.h); rebuilt by gen.
  symset_t nesting_symbs;
  // The definitions whose functions the C++ target asks the compiler to write
  // into their callers (see note [inlined functions] in gen/frame.cc); rebuilt
  // by gen.
  symset_t inlined_symbs;
  std::map<std::string, definition_t> definitions;  // the same: their definitions
  symset_t cursor_symbs;  // the definitions whose functions pass the cursor
                          // (templates_t::cursor_head); rebuilt by gen
  const char *plain_start = nullptr;  // the start symbol when its function is no
                                      // template (templates_t::function_prefix)
  // The grammar followed by the parser's follow grammar (note [reachable follow]
  // in gen/frame.cc).
  grammar_t checking_conflicts_grammar = nullptr;
  const char *definition = nullptr;  // the definition whose function is written
  // The definitions warned about for holding code that always fails, each named
  // once for each kind of rule without parsing code: its name, a 0 byte, the kind.
  std::set<std::string> warned_failing;
  int scope = 0;                   // fresh numbers: saved positions, loop labels
  int rcount_depth = 0;            // counted repetitions open where code is written
  unsigned dfa_num = 1;            // the number of the next automaton written
  // Where the user's code stands in the grammar files, by its text (see
  // code_line_t in grammar/bnf.h); set by gen.
  std::unordered_map<const char *, code_line_t> code_lines;
  // The line feeds written so far, and whether the last byte written was one.
  unsigned long output_lines = 0;
  bool at_line_start = true;
  std::vector<cs_t> tables;        // the sets tested through byte tables, by number
  std::map<std::string, unsigned> table_number;  // their 32 bytes: their number
  // The fill amounts of the sequences, alternations and options met so far, by
  // kind node (see note [fill amounts] in gen/frame.cc).
  std::unordered_map<const kind_t *, unsigned> fill_amounts;
  // FIRST of the right contexts that are sequences, by kind node (see note
  // [first of contexts] in gen/rules.cc).
  std::unordered_map<const kind_t *, cs_t> context_firsts;
  // How many times the code of a rule's parts is written at most, by kind node
  // (see note [written copies] in gen/rules.cc).
  std::unordered_map<const kind_t *, number_t> copies;
  // The printed texts of the rules in conflict reports: each report prints its
  // right context, which holds those of the reports before it.
  printed_texts_t printed;
};
extern gen_state_t gen_state;

// Writes the parser for g with start symbol start to standard output, with the
// first text block before the declarations and the others after them; the
// conflict summary goes to standard error. The C++ target opens the file with
// a comment naming the tool, its version, the grammar file and the options,
// writes above each function the definition it parses, and puts the user's
// code (actions, predicates, text blocks) whose place code_lines knows between
// #line directives, so that a compiler's message about it names the grammar
// file's line, and the generated file's own lines after it. With gen_settings.cxx_namespace
// everything from the declarations to the last function stands in that
// namespace: the first text block (which may hold includes) and the default
// main stand outside it. Returns 0; or, having written nothing, 1 after an
// "Error: " line: for a start symbol g does not define (naming a definition
// whose name differs only in letter case), or one for each name that two
// definitions share and for each pair of defined names that make the same
// function name, or for a namespace asked for without the C++ target.
int gen(grammar_t g, const char *start, list_t<const char *> textblobs,
        list_t<code_line_t> code_lines = nullptr);

// The follow grammar of g with the end of input, the byte range 0-1, as the
// first alternative of the start symbol's follow definition (unchanged when
// start is neither defined nor used).
grammar_t eof_follow_grammar(grammar_t g, const char *start);

// Writes c to standard output as a byte constant of the generated code: the
// character in single quotes when it is printable ASCII (a backslash before
// "\\" and "'"), else its decimal value.
void gen_uint(unsigned c);

// Whether s names a C++ namespace: identifiers (an ASCII letter or "_", then
// letters, digits and "_"; no keyword) joined by "::", as in "a" or "a::b".
bool cxx_namespace_name(const char *s);

// "p_" and make_c_identifier0 of the name: the parsing function of a symbol.
const char *p_id(const char *name);
// A copy of name in which every byte other than "_", an ASCII letter or a digit
// is "_".
const char *make_c_identifier0(const char *name);

// The number of input bytes the code of r may read before it calls another
// function or enters a loop: a literal's length, 1 for a range or a difference,
// the larger branch of an alternation, the sum of a sequence, an option's body;
// 0 for symbols, prose and repetitions. Annotations do not count.
unsigned fill_amount(rule_t r);
// Fill checks. gen_fill asks for fill_amount(r) bytes and gen_fill_constant for
// n, both only without "-lazyfill"; gen_lazyfill asks for n only with it.
// Nothing is written for 0 bytes.
void gen_fill(rule_t r);
void gen_fill_constant(unsigned n);
void gen_lazyfill(unsigned n);
// Writes the opening of a test of the variable c against s: "if (0" and, per
// maximal run, "||" with the byte and "==c" or the range "(lo<=c&&c<hi)", then
// ") {\n".
void gen_cs(const cs_t *s);
// The number of s among the sets of the byte tables (added when new).
unsigned cs_table_number(const cs_t *s);
// Whether the target tests s through a byte table (see templates_t::cs_table),
// and then cs_table_number of s.
bool cs_tabled(const cs_t *s, const char *slot, unsigned *number);

// Writes the code of r, given that q may follow it, in the function of
// gen_state.definition.
void gen0(rule_t r, rule_t q);

// What dfa_generate2 wrote: the automaton's number, and the alternatives to
// whose cases it jumps directly once it knows the answer (the target's
// dfa_direct slots), which the caller labels.
struct dfa_code_t {
  unsigned number;
  uintset_t direct;
};
// Writes the automaton as labelled code that reads ahead from the cursor, sets
// qxaccept to the alternative of the last final state it passed (0 for none)
// and leaves the cursor after the longest accepted lookahead; increases
// gen_state.dfa_num.
dfa_code_t dfa_generate2(const dfa_t *d);
// The fill table of d: per state (0 .. num_states - 1) the bytes its code asks
// to be buffered before it reads, 0 for none.
std::vector<unsigned> fill_table(const dfa_t *d);

#endif
