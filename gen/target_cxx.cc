// The templates of the C++ target ("-cpp"): standard C++17 over the runtime
// header qxbuf.h, compiling without warnings under -Wall -Wextra.
//
// Where the text differs from the dialect's, and why:
// - a failure calls QXFAIL with the bytes that would have been accepted, and
//   reads test the byte before consuming it, so that the error names the byte
//   where parsing stopped; an automaton that accepts nothing fails at the byte
//   where its lookahead stopped (QXSTOP records it);
// - saves, restores and bindings are function calls and C++ declarations;
// - a function reports its match to the buffer's listener at its end; one
//   with a result type, which returns through an action, reports it as it
//   returns (qxrule_event), since the return skips the end;
// - the functions of symbols the grammar uses but does not define are
//   declared, so that the file compiles and they can be written by hand;
// - labels no jump reaches are left out, case bodies have braces of their own
//   (a jump to a case label may not cross a declaration), and labels end in an
//   empty statement instead of an expression.
#include "gen/templates.h"

namespace {

templates_t cxx() {
  templates_t t;
  t.includes = "#include <cstdio>\n#include <cstdlib>\n#include <cstring>\n#include <string>\n";
  t.save_macros =
      "#define QXSAVE qxsave(qxb)\n"
      "#define QXRESTORE(x) qxrestore(qxb,(x))\n"
      "#define QXFAIL(s) qxfail(qxb,s,sizeof(s)-1)\n"
      "#define QXSTOP(n,s) do { qxfar = QXPOSN; qxfarset = s; qxfarlen = sizeof(s)-1; goto fin##n; } "
      "while (0)\n";
  t.exception = "";
  t.decl = "%s(qxbuf_t *qxb%s%s);\n";
  t.head = "%s(qxbuf_t *qxb%s%s) {\n";
  t.decl_undefined = "void %s(qxbuf_t *qxb);\n";
  t.entry =
      "static constexpr const char *QXname = \"%s\";\n"
      "const unsigned long QXq = qxb->listener ? QXPOSN : 0;\n";
  t.debug_line = "  if (qxb->listener) qxb->listener->rule(QXname,QXq,QXPOSN);\n";
  t.entry_typed = "qxrule_event qxevent(qxb,\"%s\");\n";
  t.debug_line_typed = "";
  t.main_args =
      "int main(int argc, char **argv) {\n"
      "  struct : qxlistener {\n"
      "    void rule(const char *name, unsigned long begin, unsigned long end) override {\n"
      "      printf(\"[%%lx,%%lx):%%s\\n\",begin,end,name);\n"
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
      "    unsigned long n = e.offset;\n"
      "    if (n<60) for (unsigned long i = 0; i < n; i++) printf(\" \");\n"
      "    printf(\"^ failed at position %%lu (0x%%lx), line %%lu, column %%lu: %%s, expected %%s\\n\","
      "n,n,e.line,e.column,e.what(),e.expected_text().c_str());\n"
      "    return 1;\n"
      "  }\n"
      "  return 0;\n"
      "}\n";

  t.bind_semvalue = "[[maybe_unused]] auto %s = ";
  t.bind_save = "auto save%d = QXSAVE;\n";
  t.bind_substring =
      "unsigned char *qxr%d = QXRESTORE(save%d);\n"
      "[[maybe_unused]] std::string %s((const char *)qxr%d,QXCURSOR-qxr%d);\n";
  t.lit_open = "{ [[maybe_unused]] int c;\n";
  t.lit_read = "  c = *QXCURSOR;\n";
  t.lit_test_case = "  if (c!=%d&&c!=%d) QXFAIL(\"%s\");\n  ++QXCURSOR;\n";
  t.lit_test = "  if (c!=%d) QXFAIL(\"%s\");\n  ++QXCURSOR;\n";
  t.range_one = "if (int(*QXCURSOR) != %u) QXFAIL(\"%s\");\n++QXCURSOR;\n";
  t.range = "{ int c = *QXCURSOR;\n  if (!(%u <= c && c <= %u)) QXFAIL(\"%s\");\n  ++QXCURSOR;\n}\n";
  t.range_empty = "QXFAIL(\"\");\n";
  t.peek = "[[maybe_unused]] int c = *QXCURSOR;\n";
  t.fail_else = "else QXFAIL(\"%s\");\n";
  t.alt_fail = "QXFAIL(\"%s\");\n";
  t.loop_label = "A%d:;\n";
  t.loop_start = "const unsigned long qxp%d = QXPOSN;\n";
  t.fail_always = "QXFAIL(\"%s\");\n";
  t.dfa_block_open =
      "{ int qxaccept = 0; unsigned long qxfar = QXPOSN; const char *qxfarset = \"\"; "
      "unsigned long qxfarlen = 0;\n";
  t.dfa_save = "{ auto save = QXSAVE;\n";
  t.case_1 = "case 1: {\n";
  t.case_2 = "case 2: {\n";
  t.case_break = "  } break;\n";
  t.case_n = "case %u: {\n";
  t.case_n_break = "} break;\n";
  t.case_goto = "  goto A%d; }\n";
  t.switch_default = "default: qxb->fail_at(qxfar,qxfarset,qxfarlen,\"parse error\");\n";

  t.dfa_enter_unused = "  ++QXCURSOR;\n";
  t.dfa_stop = "  QXSTOP(%u,\"%s\");\n";
  t.dfa_read_unused = "";
  t.dfa_read_stop = "  QXSTOP(%u,\"%s\");\n";
  t.dfa_close = "}\ntheend%u:;\n";
  return t;
}

}  // namespace

const templates_t cxx_templates = cxx();
