// libFuzzer target for the whole command line: the bytes give a choice of
// options and the text of a grammar or an RFC (and, after a NUL byte, a second
// file for -compare and -externals), and tolvar_main runs on them in process,
// as the tool would: extraction, every check, the printed form, the DOT
// writers, the term grammar, TARN and the parser generator, with the automata
// wherever those use them. A run must end with exit status 0 or 1 and never
// crash, overflow, hang or leave undefined behaviour; a printed grammar must
// read back and print the same again; and no phase may meet a rule that has not
// been annotated. Built and run by scripts/fuzz-cli.sh, outside the normal build.
#define GC_THREADS
#include <gc/gc.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "grammar/util.h"
#include "reader/parse.h"
#include "support/grammar_text.h"

namespace {

// The results of the options a run can choose.
enum result_t {
  print, extract, depend, graph, termgrammar, tarn, gen, gen_cpp, check_all,
  check_undefined, check_multiple, check_empty, check_left_recursion, check_right_recursion,
  check_white_edges, check_firstfollow, check_conflicts, check_whitespace, check_unreferenced,
  compare, extract_prose, num_results
};

const char *const check_options[] = {
    "-check-undefined",       "-check-multiple",    "-check-empty",
    "-check-left-recursion",  "-check-right-recursion", "-check-white-edges",
    "-check-firstfollow",     "-check-conflicts",   "-check-whitespace",
    "-check-unreferenced"};

bool is_name_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
bool is_name_char(unsigned char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-';
}

// Up to eight distinct names that look like symbols of the text, for the options
// that take symbols; "a" when there are none.
std::vector<std::string> names_in(const std::string &text) {
  std::vector<std::string> res;
  for (std::size_t i = 0; i < text.size() && res.size() < 8;) {
    if (!is_name_start(static_cast<unsigned char>(text[i])) ||
        (i > 0 && is_name_char(static_cast<unsigned char>(text[i - 1])))) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && is_name_char(static_cast<unsigned char>(text[j]))) ++j;
    std::string name = text.substr(i, j - i);
    i = j;
    if (name == "WS_ON" || name == "WS_OFF" || name == "RE_ON" || name == "RE_OFF") continue;
    bool seen = false;
    for (const std::string &n : res) seen |= n == name;
    if (!seen) res.push_back(name);
  }
  if (res.empty()) res.push_back("a");
  return res;
}

// About how many pieces of code the generator writes for r: it writes the code
// of a repetition's body once for each required and each optional occurrence,
// and that of a list's element twice, so nesting multiplies. Inputs that make
// the generator write more than a budget are given another result: their output
// is as large as the grammar asks, and writing it is no fault.
double code_size(rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb: case rule_kind::Lit: case rule_kind::CharRange: case rule_kind::Prose:
      return 1;
    case rule_kind::Opt: case rule_kind::Rcount:
      return 1 + code_size(k->body);
    case rule_kind::Seq: case rule_kind::Alt: case rule_kind::Minus:
      return code_size(k->left) + code_size(k->right);
    case rule_kind::Star: case rule_kind::Hash: {
      double copies = double(k->min) + (k->max.infinity ? 1.0 : double(k->max.n)) + 1;
      if (k->kind == rule_kind::Hash) copies *= 2;
      return copies * code_size(k->body);
    }
  }
  return 1;
}

bool generator_budget(const std::string &text) {
  read_options_t quiet;
  quiet.print_errors = 0;
  double total = 0;
  try {
    for (definition_t d : each(parse_string(text.c_str(), quiet).grammar)) total += code_size(d->rule);
  } catch (const tolvar_error &) {
    // The reader's stacks overflow: the run fails before the generator.
  }
  return total < 1e5;
}

struct run_t {
  std::vector<std::string> args;
  int status = 1;
  std::string out, err;
};

// The standard streams of the fuzzer, while a run writes to memory instead.
FILE *real_stdout, *real_stderr;
// The folder of the input files (libFuzzer's own paths are relative, so the
// process stays where it was started).
std::string folder;

void *run_tool(void *p) {
  run_t *r = static_cast<run_t *>(p);
  char *out = nullptr, *err = nullptr;
  std::size_t out_len = 0, err_len = 0;
  stdout = open_memstream(&out, &out_len);
  stderr = open_memstream(&err, &err_len);
  if (!stdout || !stderr) abort();
  std::vector<char *> argv;
  for (std::string &a : r->args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  try {
    r->status = tolvar_main(static_cast<int>(argv.size() - 1), argv.data());
  } catch (const tolvar_error &) {
    r->status = 1;
  } catch (const std::bad_alloc &) {
    r->status = 1;
  }
  fclose(stdout);
  fclose(stderr);
  stdout = real_stdout;
  stderr = real_stderr;
  r->out.assign(out, out_len);
  r->err.assign(err, err_len);
  free(out);
  free(err);
  return nullptr;
}

// Runs the tool on a thread with a stack as large as the tool's own, since rules
// nest as deeply as the input makes them.
void run_in_process(run_t &r) {
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, std::size_t(1) << 30) != 0 ||
      pthread_create(&thread, &attr, run_tool, &r) != 0)
    abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

void write_file(const char *name, const std::string &text) {
  FILE *f = fopen(name, "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) abort();
}

[[noreturn]] void fault(const char *what, const run_t &r, const std::string &detail) {
  fprintf(real_stderr, "%s\n--- command:", what);
  for (const std::string &a : r.args) fprintf(real_stderr, " '%s'", a.c_str());
  fprintf(real_stderr, "\n--- exit status %d\n--- stderr\n%s--- detail\n%s\n", r.status,
          r.err.c_str(), detail.c_str());
  abort();
}

bool contains(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

// The printed grammar p1 must read back without a syntax error and print as
// p1 again.
void check_reads_back(const run_t &r) {
  read_options_t fresh;
  fresh.print_errors = 0;
  read_result_t again = parse_string(r.out.c_str(), fresh);
  if (again.error.line)
    fault("the printed grammar does not read back", r,
          r.out + "--- stops at line " + std::to_string(again.error.line));
  std::string p2 = show(again.grammar);
  if (p2 != r.out) fault("the printed grammar prints differently once read", r, r.out + "---\n" + p2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  GC_INIT();
  // The sanitizer's operator new replaces the collector's, so standard
  // containers are not scanned: no collection runs during a run, and the heap
  // is collected between runs, when the process state holds nothing (see the
  // end of LLVMFuzzerTestOneInput).
  GC_disable();
  real_stdout = stdout;
  real_stderr = stderr;
  char dir[] = "/tmp/tolvar-cli-fuzz-XXXXXX";
  if (!mkdtemp(dir)) abort();
  folder = dir;
  atexit([] {
    for (const char *file : {"/in.abnf", "/two.abnf"}) remove((folder + file).c_str());
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  unsigned result = data[0] % num_results, flags = data[1], transforms = data[2], pick = data[3];
  std::string text(reinterpret_cast<const char *>(data) + 4, size - 4);
  std::string second = text;
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    second = text.substr(nul + 1);
    text.resize(nul);
  }
  if ((result == gen || result == gen_cpp) && !(generator_budget(text) && generator_budget(second)))
    result = print;
  const std::string in = folder + "/in.abnf", two = folder + "/two.abnf";
  write_file(in.c_str(), text);
  write_file(two.c_str(), second);
  std::vector<std::string> names = names_in(text);
  auto name = [&](unsigned i) { return names[i % names.size()]; };

  run_t r;
  std::vector<std::string> &a = r.args;
  a.push_back("tolvar");
  bool automata = false;
  switch (result) {
    case print: break;
    case extract: a.push_back("-extract"); break;
    case depend: a.push_back("-depend"); break;
    case graph: a.push_back("-graph"); break;
    case termgrammar: a.push_back("-termgrammar"); break;
    case tarn: a.push_back("-tarn"); break;
    case gen:
    case gen_cpp:
      a.insert(a.end(), {"-gen", name(pick)});
      if (result == gen_cpp) a.push_back("-cpp");
      if (pick & 0x10) a.push_back("-local");
      if (pick & 0x20) a.push_back("-no-expand");
      if (pick & 0x40) a.push_back("-lazyfill");
      if (pick & 0x80) a.push_back("-no-main");
      automata = true;
      break;
    case check_all:
      a.push_back("-check");
      if (pick & 0x01) a.push_back("-Werror");
      automata = true;
      break;
    case compare: a.push_back("-compare"); break;
    case extract_prose: a.push_back("-extract-prose"); break;
    default:
      a.push_back(check_options[result - check_undefined]);
      automata = result == check_conflicts;
  }
  if (flags & 0x01) a.push_back("-utf8");
  if (flags & 0x02) a.push_back("-unnamespace");
  if (flags & 0x04) a.push_back("-ws-on");
  if (flags & 0x08) a.push_back("-re-on");
  if (flags & 0x10) a.push_back("-sort");
  if (flags & 0x20) a.push_back(flags & 0x10 ? "-tsort" : "-isort");
  // Debug output writes automaton dumps into a folder; spare the disk.
  if ((flags & 0x40) && !automata) a.insert(a.end(), {"-d", "-d", "-d"});
  if (transforms & 0x01) a.insert(a.end(), {"-rename", name(pick), "r-" + name(pick + 1)});
  if (transforms & 0x02) a.insert(a.end(), {"-namespace", "ns"});
  a.push_back(in);
  if (result == compare) a.push_back(two);
  // The list options last: every plain argument after one joins its list.
  if (transforms & 0x04) a.insert(a.end(), {"-subset", name(pick), name(pick >> 2)});
  if (transforms & 0x08) a.insert(a.end(), {"-omit", name(pick >> 1)});
  if (transforms & 0x10) a.insert(a.end(), {"-nows", name(pick >> 3)});
  if (transforms & 0x20) a.insert(a.end(), {"-ws", name(pick >> 4), "-re", name(pick >> 5)});
  if (transforms & 0x40) a.insert(a.end(), {"-nore", name(pick >> 6)});
  if ((transforms & 0x80) && result != compare) a.insert(a.end(), {"-externals", two});

  run_in_process(r);
  if (r.status != 0 && r.status != 1) fault("exit status other than 0 and 1", r, "");
  // Warnings quote the text (names, prose), so a text holding the message could
  // pass for it.
  bool quoted = contains(text, "cs_annot") || contains(second, "cs_annot");
  for (const char *unannotated : {"\nInternal error: is_cs called before cs_annot\n",
                                  "\nInternal error: rule2cs called before cs_annot\n"})
    if (!quoted && contains("\n" + r.err, unannotated))
      fault("a rule was used before annotation", r, "");
  bool printed_grammar = result == print || result == extract || result == termgrammar;
  if (printed_grammar && r.status == 0) check_reads_back(r);

  reset_process_state();
  // A collection scans the sanitizers' large static data too, so it runs only
  // once the runs have left a fair amount of garbage.
  if (GC_get_heap_size() - GC_get_free_bytes() > (std::size_t(256) << 20)) {
    GC_enable();
    GC_gcollect();
    GC_disable();
  }
  return 0;
}
