// The text templates of the generated parser.
//
// The generator decides what to write in one code path (gen/frame.cc,
// gen/rules.cc, gen/dfacode.cc); every piece of text it writes is one of these
// templates, written with printf, so %% becomes % and the arguments named
// beside each slot fill its conversions. The values given here are those of the
// default target, the safe C-like dialect; the C++ target (gen/target_cxx.cc)
// replaces the slots whose text differs. Both targets take the same arguments
// for a slot in the same order, and a target may leave trailing arguments
// unused: the dialect ignores the accepted-byte sets ("set" below) that the C++
// target puts into its failure calls. A set argument is the body of a C string
// literal holding the set as pairs of bytes lo, hi (set_runs_text).
#ifndef TOLVAR_GEN_TEMPLATES_H
#define TOLVAR_GEN_TEMPLATES_H

#include "charset/cs.h"

struct templates_t {
  // The frame.
  // The first line: version, grammar file, options (none in the dialect).
  const char *header = "";
  // Before each function: its definition in printed form, made safe for a
  // comment (none in the dialect).
  const char *function_comment = "";
  // Where the user's code comes from and where the generated code goes on: a
  // line and a file name as the body of a C string (nullptr: no directives).
  const char *line_directive = nullptr;
  // The standard headers, then the buffer header.
  const char *includes =
      "#include <buffer.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
      "#include \"qxbuf.h\"\n";
  const char *macros =                                   // the same in every target
      "#define QXLIMIT qxb->lim\n"
      "#define QXCURSOR qxb->cur\n"
      "#define QXFILL(n) (qxfill(qxb,(n)))\n"
      "#define QXPOSN ((qxb->cur-qxb->bot)+qxb->discarded)\n"
      "#define QXMARKER qxb->mark\n";
  const char *save_macros =
      "#define QXSAVE ({ let x = 0; qxb->save_count++; if (qxb->save) x = qxb->cur-qxb->save; "
      "else qxb->save = qxb->cur; x; })\n"
      "#define QXRESTORE(x) ({ let p = qxb->save+x; if (--qxb->save_count == 0) qxb->save=NULL; "
      "p; })\n";
  // Macros of the fast paths (see the slots at the end), after save_macros.
  const char *fast_macros = "";
  const char *exception =
      "int qxdebug = 0;\ndatatype exn { Parse_error };\n"
      "datatype exn.Parse_error Parse_error_val = Parse_error;\n";
  const char *text_block = "%s\n";                       // the block
  const char *namespace_open = "";                       // namespace (the C++ target's)
  const char *namespace_close = "";                      // namespace
  const char *decl_void = "void ";
  const char *decl_type = "%s ";                         // result type
  const char *decl = "%s(qxbuf_t @qxb%s%s);\n";          // function, "," or "", parameters
  const char *head = "%s(qxbuf_t @qxb%s%s) {\n";         // the same
  const char *decl_undefined = "";                       // function of an undefined symbol
  // Before the declaration and head of every function (none in the dialect).
  // The C++ target makes each a template of internal linkage on whether rule
  // events are reported, and gives the start symbol's function an entry point
  // that chooses by the buffer's listener. A start symbol with parameters, which
  // has no such entry point, is a plain function that reports events (its body
  // starts with plain_entry).
  const char *function_prefix = "";
  const char *plain_entry = "";
  const char *start_decl = "";                           // function
  const char *start_decl_typed = "";                     // result type, function
  const char *start_entry = "";                          // function three times
  const char *start_entry_typed = "";                    // result type, function three times
  // The function's start: the input position at entry (the dialect keeps it
  // for the debug line), given the definition's name as the body of a C string
  // literal; the same for a definition with a result type, whose function
  // returns through an action.
  const char *entry = "let QXq = QXPOSN;\n";          // name
  const char *entry_typed = "let QXq = QXPOSN;\n";    // name
  // The span the function matched, named as the definition is; here the name
  // is the body of a C string that is a printf format, with a % doubled.
  // Nesting, in the functions of recursive definitions only (see runtime/qxbuf.h):
  // one more level after the entry, one less before the debug line; and around a
  // call of such a function that has a result type, which returns through an
  // action, the caller's depth kept and put back.
  const char *depth_enter =
      "if (++qxb->depth > qxb->depth_limit && qxb->depth_limit) throw &Parse_error_val;\n";
  const char *depth_leave = "--qxb->depth;\n";
  const char *depth_keep = "let QXd%d = qxb->depth;\n";      // N
  const char *depth_restore = "qxb->depth = QXd%d;\n";       // N
  const char *debug_line = "  if (qxdebug) printf(\"[%%x,%%x):%s\\n\",QXq,QXPOSN);\n";
  const char *debug_line_typed = "  if (qxdebug) printf(\"[%%x,%%x):%s\\n\",QXq,QXPOSN);\n";
  const char *close = "}\n";
  const char *main_args =
      "int main(int argc, char ??argv) {\n"
      "  while ((argc--)>1) {\n"
      "    if (strcmp(*(++argv),\"-d\") == 0) qxdebug++;\n"
      "    else { fprintf(stderr,\"Unrecognized option: %%s\\n\",*argv); exit(1); }\n"
      "  }\n";
  const char *main_buffer = "  qxbuf_t @qxb = fd2qxbuf(0); // read from stdin\n";
  const char *main_try = "  try {\n";
  const char *main_call = "    %s(qxb);\n";              // start function
  const char *main_tail =
      "    //let n = QXPOSN;\n"
      "    //if (n<60) for (int i = 0; i < n; i++) printf(\"^\");\n"
      "    //printf(\" accepted %%d (0x%%x) characters\\n\",n,n);\n"
      "  }\n"
      "  catch {\n"
      "  case &Parse_error:\n"
      "    let n = QXPOSN;\n"
      "    if (n<60) for (int i = 0; i < n; i++) printf(\" \");\n"
      "    printf(\"^ failed at position %%d (0x%%x)\\n\",n,n);\n"
      "    break;\n"
      "  }\n"
      "  return 0;\n"
      "}\n";
  const char *fill = "  if ((QXLIMIT - QXCURSOR) < %u) QXFILL(%u);\n";  // n, n

  // Rule code.
  const char *bind_semvalue = "let %s = ";               // variable; the call ends the line
  const char *bind_save = "let save%d = QXSAVE;\n";      // N
  const char *bind_substring =                           // N, N, variable, N, N
      "unsigned char ?@nozeroterm qxr%d = QXRESTORE(save%d);\n"
      "let %s = substring((const char ?@nozeroterm)qxr%d,0,QXCURSOR-qxr%d);\n";
  const char *action_open = "";                          // before an action
  const char *action = "%s\n";                           // the action
  const char *call = "%s(qxb%s%s);\n";                   // function, "," or "", arguments
  const char *call_undefined = "%s(qxb%s%s);\n";  // the same, of an undefined symbol or a
                                                  // start function with parameters
  const char *lit_open = "{ int c;\n";
  const char *lit_read = "  c = *QXCURSOR++;\n";
  const char *lit_test_case = "  if (c!=%d&&c!=%d) throw &Parse_error_val;\n";  // lower, upper; set
  const char *lit_test = "  if (c!=%d) throw &Parse_error_val;\n";              // byte; set
  const char *lit_close = "}\n";
  const char *range_one = "if (*QXCURSOR++ != %u) throw &Parse_error_val;\n";   // byte; set
  const char *range =                                                             // lo, hi; set
      "{ int c = *QXCURSOR++;\n  if (!(%u <= c && c <= %u)) throw &Parse_error_val;\n}\n";
  const char *range_empty =                                                       // lo > hi; set
      "{ int c = *QXCURSOR++;\n  if (!(%u <= c && c <= %u)) throw &Parse_error_val;\n}\n";
  const char *decision_open = "{\n";
  const char *peek = "int c = *QXCURSOR;\n";
  // A test of c against a set: cs_open; per run cs_or and either the byte and
  // cs_eq, or cs_lparen, lo, cs_le, hi and cs_rparen; then cs_close.
  const char *cs_open = "if (0";
  const char *cs_or = "||";
  const char *cs_eq = "==c";
  const char *cs_lparen = "(";
  const char *cs_le = "<=c&&c<";
  const char *cs_rparen = ")";
  const char *cs_close = ") {\n";
  // Byte tables, where a target has them (nullptr: none): a set of two or more
  // runs is tested as one bit of a table of 256 bytes, eight sets a table
  // (gen_state.tables), and the transitions of an automaton state are tested
  // per target state, the runs of each joined into one set. The tables are
  // declared before the first text block and written at the end of the file.
  const char *cs_table = nullptr;        // table, bit: the whole test of c
  const char *dfa_test_table = nullptr;  // table, bit; then dfa_goto
  const char *tables_decl = "";
  const char *tables_open = "";          // the number of tables
  const char *table_open = "{";          // one table: 256 bytes
  const char *table_byte = "%u,";
  const char *table_close = "},\n";
  const char *tables_close = "";
  const char *block_close = "}\n";
  const char *else_ = "else ";
  const char *fail_else = "else throw &Parse_error_val;\n";  // set
  const char *alt_else = "else\n";
  const char *alt_fail = "throw &Parse_error_val;\n";        // set
  const char *predicate = "if (%s) {\n";                     // the predicate
  const char *rcount_open =                                  // count; depth
      "{\nunsigned int bounds = %s;\nunsigned int count;\nfor (count = 0; count < bounds; count++) {\n";
  const char *rcount_close = "}\n}\n";
  const char *loop_label = "A%d: 0;\n";                      // label
  const char *loop_goto = "  goto A%d;\n";                   // label
  const char *count_loop_open =                              // N, N, N, count, N
      "{\nunsigned long long qxn%d;\nfor (qxn%d = 0; qxn%d < %lluULL; qxn%d++) {\n";
  const char *count_loop_close = "}\n}\n";
  const char *count_open = "{ unsigned long long qxmore%d = %lluULL;\n";  // N, occurrences allowed
  const char *count_test = "if (qxmore%d-- == 0) goto A%d;\n";  // N, exit label
  // While occurrences are still required: one less, and on to the next.
  const char *need_test = "if (qxmore%d != 0) { qxmore%d--; goto A%d; }\n";  // N, N, label
  const char *loop_start = "let qxp%d = QXPOSN;\n";          // N
  const char *loop_guard = "  if (QXPOSN == qxp%d) goto A%d;\n";  // N, exit label
  const char *fail_always = "throw &Parse_error_val;\n";     // set (empty)
  const char *comment = "/* %s */\n";                        // text without "*/" or "/*"
  const char *dfa_block_open = "{ int qxaccept = 0;\n";
  const char *dfa_save = "{ let save = QXSAVE;\n";
  const char *dfa_restore = "QXCURSOR = QXRESTORE(save);\n}\n";
  const char *switch_open = "switch (qxaccept) {\n";
  const char *case_1 = "case 1:\n";                          // Opt and Star
  const char *case_2 = "case 2:\n";
  const char *case_break = "  break;\n";                     // Opt
  const char *case_n = "case %u:\n";                         // Alt: alternative
  const char *case_n_break = "break;\n";
  const char *case_goto = "  goto A%d;\n";                   // Star: label
  const char *switch_default = "default: throw &Parse_error_val;\n";
  const char *switch_close = "}\n}\n";

  // Lookahead automata; n is the automaton's number, s and t are states.
  const char *dfa_open = "{\n";
  const char *dfa_start = "goto M%u_1;\n";                   // n
  const char *dfa_start_stop = "goto fin%u;\n";              // n, when state 1 reads nothing
  const char *dfa_fin = "fin%u: QXCURSOR = QXMARKER;\ngoto theend%u;\n";  // n, n
  const char *dfa_enter = "L%u_%u:\n  ++QXCURSOR;\n";        // n, s: a state entered by a transition
  const char *dfa_enter_unused = "L%u_%u:\n  ++QXCURSOR;\n"; // n, s: one that no transition enters
  const char *dfa_accept = "  qxaccept = %u;\n  QXMARKER = QXCURSOR;\n";  // alternative
  const char *dfa_stop = "  goto fin%u;\n";                  // n; set: a state without transitions
  const char *dfa_read_label = "M%u_%u:\n";                  // n, s: the start state's reading code
  const char *dfa_read_unused = "M%u_%u:\n";                 // n, s: any other state's
  const char *dfa_fill = "  if ((QXLIMIT - QXCURSOR) < %u) QXFILL(%u);\n";  // n, n: a key state's
  const char *dfa_read_open = "{ int c = *QXCURSOR;\n";
  // A test of c: dfa_test_open; either the byte and dfa_test_eq, or lo,
  // dfa_test_le, hi and dfa_test_rparen; then dfa_goto.
  const char *dfa_test_open = "  if (";
  const char *dfa_test_eq = "==c) ";
  const char *dfa_test_le = "<=c&&c<";
  const char *dfa_test_rparen = ") ";
  const char *dfa_goto = "goto L%u_%u;\n";                   // n, t
  const char *dfa_read_stop = "  goto fin%u;\n";             // n; set of the bytes with a transition
  const char *dfa_read_close = "}\n";
  const char *dfa_close = "}\ntheend%u: 0;\n";               // n

  // Fast paths, where a target has them (nullptr: none). They leave what the
  // parser accepts, where and how it fails and the fills it asks for as the
  // code without them has them; see note [fast paths] in gen/rules.cc.
  // A run: the loop goes round once per byte of a set that one round consumes
  // alone; the run consumes them all, testing them through a byte table.
  const char *run = nullptr;         // table, bit
  const char *run_noev = nullptr;    // table, bit: a run through calls, which the
                                     // functions that report events make
  // The same for a large set (vector_run): the ranges too (set_pairs_text).
  const char *run_ranges = nullptr;       // table, bit, ranges
  const char *run_ranges_noev = nullptr;  // table, bit, ranges
  const char *dfa_run = nullptr;     // table, bit: a state's run of bytes that lead
                                     // back to it
  const char *dfa_run_ranges = nullptr;  // table, bit, ranges: the same of a large set
  // Cases jumped to: where the automaton knows its answer, the transition (in
  // place of dfa_goto) or the stop of a final state (in place of
  // dfa_read_stop) goes back to where the lookahead began and on to the case
  // of that alternative, labelled with case_direct before its case label.
  const char *dfa_direct = nullptr;       // n, alternative
  const char *dfa_read_direct = nullptr;  // n, alternative
  const char *case_direct = nullptr;      // n, alternative
  // Functions that take the cursor and return where they stop, so that it
  // stays in a register across calls: those without a result type whose rules
  // hold no action (an action may read the buffer's cursor or return). They
  // keep the buffer's cursor unchanged; a failure stores it as it throws.
  const char *cursor_type = nullptr;   // in place of decl_void
  const char *cursor_decl = nullptr;   // as decl
  const char *cursor_head = nullptr;   // as head
  const char *cursor_entry = nullptr;  // as entry
  const char *cursor_exit = nullptr;   // as debug_line
  const char *cursor_depth_enter = nullptr;  // as depth_enter
  const char *cursor_call = nullptr;   // as call
  const char *cursor_start_entry = nullptr;  // as start_entry
  // In place of function_prefix for a small function that calls no other: the
  // compiler is asked to write it into its callers.
  const char *leaf_prefix = nullptr;
};

// The default target.
extern const templates_t dialect_templates;
// Standard C++17 with the runtime header qxbuf.h ("-cpp").
extern const templates_t cxx_templates;
// The same without the fast paths ("-cpp-plain"): every slot that only a fast
// path uses is nullptr.
extern const templates_t cxx_plain_templates;

// The templates of the target being written (gen_settings.cxx and cxx_plain
// choose).
const templates_t &target();
// Writes a template to standard output with printf and its arguments.
void put(const char *tpl, ...);
// Writes tpl, whose one conversion is %s, with the user's code text for it.
// Where the target has line directives and gen_state.code_lines knows the
// text, the text stands on lines of its own after a directive naming its line
// in the grammar file, and a directive after it gives the generated file its
// own line numbers back.
void put_code(const char *tpl, const char *text);
// The body of a C string literal holding the runs of s as byte pairs lo, hi
// (both inclusive), each byte an octal escape: the set argument of a template.
const char *set_runs_text(const cs_t *s);
// Whether a run over s is tested sixteen bytes at a time (s is large: the
// run_ranges slots), and the runs of s as the decimal bytes lo,hi,... of each
// pair (both inclusive), their ranges argument.
bool vector_run(const cs_t *s);
const char *set_pairs_text(const cs_t *s);

#endif
