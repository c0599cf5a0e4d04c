// The templates of the C++ target ("-cpp"): standard C++17 over the runtime
// header qxbuf.h, compiling without warnings under -Wall -Wextra -Wshadow
// -Wconversion.
//
// Where the text differs from the dialect's, and why:
// - the buffer header is included as qxbuf.h or as tolvar/qxbuf.h, whichever
//   the include path holds, so that a parser compiles both against the source
//   tree's runtime/ and against an installed include folder;
// - a failure calls QXFAIL with the bytes that would have been accepted, and
//   reads test the byte before consuming it, so that the error names the byte
//   where parsing stopped; an automaton that accepts nothing fails at the byte
//   where its lookahead stopped (QXSTOP records it);
// - saves, restores and bindings are function calls and C++ declarations;
// - a function of a recursive definition counts its level of nesting with an
//   object (qxdepth) that gives it back however the function is left, by its
//   end, an action's return or a failure;
// - a function reports its match to the buffer's listener at its end; one
//   with a result type, which returns through an action, reports it as it
//   returns (qxrule_event), since the return skips the end;
// - the functions of symbols the grammar uses but does not define are
//   declared, so that the file compiles and they can be written by hand;
// - labels no jump reaches are left out, case bodies have braces of their own
//   (a jump to a case label may not cross a declaration), and labels end in an
//   empty statement instead of an expression;
// - the byte a test looks at and the state of a lookahead are variables of the
//   function, declared at its entry, so that the code of a rule nested in
//   another's hides no name, and positions are unsigned;
// - the default main shows where a parse failed: the line, a caret under the
//   byte and the message of qxparse_error.
#include "gen/templates.h"

namespace {

// The working variables of every parsing function, declared once at its entry
// so that the code of a rule nested in another's declares nothing that hides
// an outer name: the byte a test looks at, and the state of a lookahead (the
// alternative chosen, the end of the longest accepted lookahead, and where and
// on what bytes it stopped). Every use is preceded by an assignment in the
// same block.
#define FUNCTION_LOCALS                          \
  "[[maybe_unused]] int qxch, qxaccept;\n"        \
  "[[maybe_unused]] unsigned char *qxm, *qxfar;\n" \
  "[[maybe_unused]] const char *qxfarset;\n"      \
  "[[maybe_unused]] unsigned long qxfarlen;\n"

templates_t cxx() {
  templates_t t;
  // A qxbuf.h beside the parser or on the include path wins over an installed
  // tolvar/qxbuf.h, so a program built against a copy of the runtime gets that
  // copy even where another version is installed.
  t.includes =
      "#include <cstdio>\n#include <cstdlib>\n#include <cstring>\n#include <string>\n"
      "#if __has_include(\"qxbuf.h\")\n#include \"qxbuf.h\"\n"
      "#else\n#include <tolvar/qxbuf.h>\n#endif\n";
  // Positions are unsigned: the distance from bot is never negative.
  t.macros =
      "#define QXLIMIT qxb->lim\n"
      "#define QXCURSOR qxb->cur\n"
      "#define QXFILL(n) (qxfill(qxb,(n)))\n"
      "#define QXPOSN (static_cast<unsigned long>(qxb->cur-qxb->bot)+qxb->discarded)\n"
      "#define QXMARKER qxb->mark\n";
  t.save_macros =
      "#define QXSAVE qxsave(qxb)\n"
      "#define QXRESTORE(x) qxrestore(qxb,(x))\n"
      "#define QXFAIL(s) qxfail(qxb,s,sizeof(s)-1)\n"
      // The parsing functions keep the cursor in qxc and the limit in qxl.
      "#define QXPOS (static_cast<unsigned long>(qxc-qxb->bot)+qxb->discarded)\n"
      "#define QXNEED(n) do { if (qxl - qxc < (n)) { qxc = qxrefill(qxb,qxc,(n)); qxl = qxb->lim; } } "
      "while (0)\n"
      "#define QXNEEDLA(n) do { if (qxl - qxc < (n)) { "
      "unsigned char *qxk = qxrefill_keeping(qxb,save,qxc,(n)); "
      "qxc = qxk + (qxc - save); qxm = qxk + (qxm - save); save = qxk; qxl = qxb->lim; } } while (0)\n"
      "#define QXREJECT(s) qxfail(qxb,qxc,s,sizeof(s)-1)\n"
      "#define QXSTOP(n,s) do { qxfar = qxc; qxfarset = s; qxfarlen = sizeof(s)-1; goto fin##n; } "
      "while (0)\n"
      "#define QXARG (qxb->cur = qxc, qxb)\n"
      "#define QXBACK (qxc = qxb->cur, qxl = qxb->lim)\n"
      // A counted repetition; k, its depth among those of the function, keeps
      // the names of nested ones apart.
      "#define QXTIMES(n,k) for (unsigned int qxcount##k = 0, qxbounds##k = "
      "static_cast<unsigned int>(n); qxcount##k < qxbounds##k; qxcount##k++)\n";
  t.exception = "";
  t.namespace_open = "namespace %s {\n";
  t.namespace_close = "}  // namespace %s\n";
  t.decl = "%s(qxbuf_t *qxb%s%s);\n";
  t.head = "%s(qxbuf_t *qxb%s%s) {\n";
  t.decl_undefined = "void %s(qxbuf_t *qxb);\n";
  t.function_prefix = "template <bool QXev> static inline ";
  t.plain_entry = "static constexpr bool QXev = true;\n";
  t.start_decl = "void %s(qxbuf_t *qxb);\n";
  t.start_decl_typed = "%s %s(qxbuf_t *qxb);\n";
  t.start_entry =
      "void %s(qxbuf_t *qxb) { if (qxb->listener) %s<true>(qxb); else %s<false>(qxb); }\n";
  t.start_entry_typed =
      "%s %s(qxbuf_t *qxb) { return qxb->listener ? %s<true>(qxb) : %s<false>(qxb); }\n";
  t.entry =
      "static constexpr const char *QXname = \"%s\";\n"
      "unsigned char *qxc = qxb->cur;\n"
      "[[maybe_unused]] unsigned char *qxl = qxb->lim;\n"
      "const unsigned long QXq = QXev && qxb->listener ? QXPOS : 0;\n" FUNCTION_LOCALS;
  t.debug_line =
      "  qxb->cur = qxc;\n"
      "  if (QXev && qxb->listener) qxb->listener->rule(QXname,QXq,QXPOS);\n";
  t.entry_typed =
      "qxrule_event qxevent(QXev ? qxb : nullptr,\"%s\");\n"
      "unsigned char *qxc = qxb->cur;\n"
      "[[maybe_unused]] unsigned char *qxl = qxb->lim;\n" FUNCTION_LOCALS;
  t.debug_line_typed = "";
  t.depth_enter = "const qxdepth qxlevel(qxb);\n";
  t.depth_leave = "";
  t.depth_keep = "";
  t.depth_restore = "";
  t.main_args =
      "int main(int argc, char **argv) {\n"
      "  struct : qxlistener {\n"
      "    void rule(const char *name, unsigned long begin, unsigned long end) override {\n"
      "      printf(\"[0x%%lx,0x%%lx):%%s\\n\",begin,end,name);\n"
      "    }\n"
      "  } debug;\n"
      "  bool qxdebug = false;\n"
      "  while ((argc--)>1) {\n"
      "    if (strcmp(*(++argv),\"-d\") == 0) qxdebug = true;\n"
      "    else { fprintf(stderr,\"Unrecognized option: %%s\\n\",*argv); exit(1); }\n"
      "  }\n";
  t.main_buffer =
      "  qxbuf_t *qxb = fd2qxbuf(0); // read from stdin\n"
      "  if (qxdebug) qxb->listener = &debug;\n";
  t.main_tail =
      "    qxfinish(qxb);\n"
      "  }\n"
      "  catch (const qxparse_error &e) {\n"
      "    fputs(e.excerpt.c_str(),stdout);\n"
      "    printf(\"failed at position %%lu (0x%%lx), line %%lu, column %%lu: %%s\\n\","
      "e.offset,e.offset,e.line,e.column,e.what());\n"
      "    return 1;\n"
      "  }\n"
      "  return 0;\n"
      "}\n";
  t.fill = "  QXNEED(%u);\n";

  t.bind_semvalue = "[[maybe_unused]] auto %s = ";
  t.bind_save = "auto save%d = qxsave(qxb,qxc);\n";
  t.bind_substring =
      "unsigned char *qxr%d = QXRESTORE(save%d);\n"
      "[[maybe_unused]] std::string %s((const char *)qxr%d,static_cast<std::size_t>(qxc-qxr%d));\n";
  t.action = "qxb->cur = qxc;\n%s\n";
  t.call = "%s<QXev>(QXARG%s%s);\nQXBACK;\n";
  t.call_undefined = "%s(QXARG%s%s);\nQXBACK;\n";
  t.lit_open = "{\n";
  t.lit_read = "  qxch = *qxc;\n";
  t.lit_test_case = "  if (qxch!=%d&&qxch!=%d) QXREJECT(\"%s\");\n  ++qxc;\n";
  t.lit_test = "  if (qxch!=%d) QXREJECT(\"%s\");\n  ++qxc;\n";
  t.range_one = "if (int(*qxc) != %u) QXREJECT(\"%s\");\n++qxc;\n";
  t.range = "{ qxch = *qxc;\n  if (!(%u <= qxch && qxch <= %u)) QXREJECT(\"%s\");\n  ++qxc;\n}\n";
  t.range_empty = "QXREJECT(\"\");\n";
  t.peek = "qxch = *qxc;\n";
  t.cs_eq = "==qxch";
  t.cs_le = "<=qxch&&qxch<";
  t.cs_table = "if (qxcs[%u][qxch]&%u) {\n";
  t.dfa_test_table = "  if (qxcs[%u][qxch]&%u) goto L%u_%u;\n";
  t.tables_decl = "namespace { [[maybe_unused]] extern const unsigned char qxcs[][256]; }\n";
  t.tables_open = "namespace {\n[[maybe_unused]] const unsigned char qxcs[%u][256] = {\n";
  t.tables_close = "};\n}\n";
  t.fail_else = "else QXREJECT(\"%s\");\n";
  t.alt_fail = "QXREJECT(\"%s\");\n";
  t.predicate = "if ((qxb->cur = qxc, (%s))) {\n";
  t.rcount_open = "{\nqxb->cur = qxc;\nQXTIMES((%s),%d) {\n";
  t.loop_label = "A%d:;\n";
  t.loop_start = "const unsigned long qxp%d = QXPOS;\n";
  t.loop_guard = "  if (QXPOS == qxp%d) goto A%d;\n";
  t.fail_always = "QXREJECT(\"%s\");\n";
  t.dfa_block_open = "{ qxaccept = 0; qxm = qxfar = qxc; qxfarset = \"\"; qxfarlen = 0;\n";
  t.dfa_save = "{ unsigned char *save = qxc;\n";
  t.dfa_restore = "qxc = save;\n}\n";
  t.case_1 = "case 1: {\n";
  t.case_2 = "case 2: {\n";
  t.case_break = "  } break;\n";
  t.case_n = "case %u: {\n";
  t.case_n_break = "} break;\n";
  t.case_goto = "  goto A%d; }\n";
  t.switch_default = "default: qxfail_at(qxb,qxfar,qxfarset,qxfarlen);\n";

  t.dfa_fin = "fin%u: qxc = qxm;\ngoto theend%u;\n";
  t.dfa_enter = "L%u_%u:\n  ++qxc;\n";
  t.dfa_enter_unused = "  ++qxc;\n";
  t.dfa_accept = "  qxaccept = %u;\n  qxm = qxc;\n";
  t.dfa_stop = "  QXSTOP(%u,\"%s\");\n";
  t.dfa_read_unused = "";
  t.dfa_fill = "  QXNEEDLA(%u);\n";
  t.dfa_read_open = "{ qxch = *qxc;\n";
  t.dfa_test_eq = "==qxch) ";
  t.dfa_test_le = "<=qxch&&qxch<";
  t.dfa_read_stop = "  QXSTOP(%u,\"%s\");\n";
  t.dfa_close = "}\ntheend%u:;\n";
  return t;
}

}  // namespace

const templates_t cxx_templates = cxx();
