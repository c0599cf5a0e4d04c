// The command line and the fixed sequence of phases.
//
// The whole command line is scanned into settings and the driver's own lists
// before anything is read. Then one grammar passes through the phases in a fixed
// order, each phase returning the grammar the next one uses, and exactly one
// result is written to standard output.
#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "automata/fa.h"
#include "charset/cs.h"
#include "conflicts/conflicts.h"
#include "gen/parsergen.h"
#include "grammar/bnf.h"
#include "grammar/graph.h"
#include "grammar/namespaces.h"
#include "grammar/pr.h"
#include "grammar/util.h"
#include "outputs/tarn.h"
#include "outputs/termgrammar.h"
#include "reader/parse.h"
#include "rfc/corerules.h"
#include "rfc/extract.h"
#include "rfc/prose.h"

void reset_process_state() {
  settings = settings_t{};
  extract_state = extract_state_t{};
  prose_state = prose_state_t{};
  core_state = core_state_t{};
  reset_globals();
  analysis_warned = analysis_warned_t{};
  conflict_counts = conflict_counts_t{};
  nfa_store = nfa_store_t{};
  automata_state = automata_state_t{};
  model_cache = model_cache_t{};
  gen_settings = gen_settings_t{};
  gen_state = gen_state_t{};
  tarn_state = tarn_state_t{};
}

namespace {

using names_t = list_t<const char *>;

// The list that a plain argument joins: the input files until a list option
// chooses another one.
enum class arg_mode_t : unsigned char {
  input_files,
  subset_roots,     // "-subset"
  omit_set,         // "-omit"
  nowslist,         // "-nows"
  wslist,           // "-ws"
  norelist,         // "-nore"
  relist,           // "-re"
  externals_files,  // "-externals"
};

// note [checks]
// The checks, one row each: X(id, option, usage description or nullptr for an
// option the usage text does not list, report, stage, count, finding). The rows
// are in the order of the usage text; the reports run by stage, and within a
// stage in row order. Everything else about the checks (their flags, their
// option rows, "-check", the test for any check, the runner, what -Werror
// counts) is expanded from these lists.
//
// TOLVAR_CHECKS are the checks "-check" turns on; TOLVAR_MORE_CHECKS run only
// when their own option asks, and their option rows stand after the others.
//
// count counts what the check finds that -Werror turns into exit status 1, and
// finding names one of them; both are nullptr for the checks that describe the
// grammar (empty strings, right recursion, white edges, FIRST and FOLLOW,
// whitespace levels) rather than find faults in it.
#define TOLVAR_CHECKS(X)                                                                         \
  X(undefined, "-check-undefined", "check for undefined symbols", report_undefined, as_written,  \
    count_undefined, "undefined symbol")                                                          \
  X(multiple, "-check-multiple", "check for multiply defined symbols", report_multiple,           \
    as_written, count_multiple, "multiply defined symbol")                                        \
  X(empty, "-check-empty", "check for symbols that might be empty", report_empty_nonterminals,    \
    as_written, nullptr, nullptr)                                                                 \
  X(left_recursion, "-check-left-recursion", "check for left recursive symbols",                  \
    report_left_recursion, as_written, count_left_recursive, "left-recursive symbol")             \
  X(right_recursion, "-check-right-recursion", nullptr, report_right_recursion, as_written,       \
    nullptr, nullptr)                                                                             \
  X(white_edges, "-check-white-edges", nullptr, report_white_edges, as_written, nullptr, nullptr) \
  X(firstfollow, "-check-firstfollow", "check the FIRST and FOLLOW sets", report_first_follow,    \
    after_minus_elim, nullptr, nullptr)                                                           \
  X(conflicts, "-check-conflicts", "check for conflicts", report_conflicts, after_minus_elim,     \
    count_unresolved, unresolved_conflict)                                                        \
  X(whitespace, "-check-whitespace", "check whitespace", report_whitespace, first, nullptr,       \
    nullptr)
#define TOLVAR_MORE_CHECKS(X)                                                                    \
  X(unreferenced, "-check-unreferenced",                                                         \
    "check for definitions that nothing uses (not part of -check)", report_unreferenced,          \
    as_written, count_unreferenced, "unreferenced definition")

// When a check runs: first of all, among those that look at the grammar as
// written, or after minus elimination, which runs between those two stages.
enum class check_stage_t : unsigned char { first, as_written, after_minus_elim };

enum class check_t : unsigned char {
#define TOLVAR_CHECK_ID(id, option, help, report, stage, count, finding) id,
  TOLVAR_CHECKS(TOLVAR_CHECK_ID) TOLVAR_MORE_CHECKS(TOLVAR_CHECK_ID)
#undef TOLVAR_CHECK_ID
};

// The checks that "-check" turns on: the first ones of check_t.
constexpr std::size_t num_all_checks = 0
#define TOLVAR_CHECK_ONE(id, option, help, report, stage, count, finding) +1
    TOLVAR_CHECKS(TOLVAR_CHECK_ONE);
#undef TOLVAR_CHECK_ONE

// A report and a count are given, besides the grammar, the names the user gave
// as starting points (see start_names).
using report_t = void (*)(grammar_t, const symset_t &starts);
using count_t = unsigned (*)(grammar_t, const symset_t &starts);

// The reports that look at the grammar alone, and the one that needs the starts.
void run_report(void (*report)(grammar_t), grammar_t g, const symset_t &) { report(g); }
void run_report(void (*report)(grammar_t, const symset_t &), grammar_t g,
                const symset_t &starts) {
  report(g, starts);
}

// The counts of findings, each run right after its report, on the same grammar.
unsigned count_undefined(grammar_t g, const symset_t &) {
  return static_cast<unsigned>(freevars(g).size());
}
unsigned count_multiple(grammar_t g, const symset_t &) {
  return static_cast<unsigned>(multiply_defined(g).size());
}
unsigned count_left_recursive(grammar_t g, const symset_t &) {
  return static_cast<unsigned>(left_recursive_symbols(g).size());
}
// The decisions that no test of the lookahead automata could make, in the
// report and in -gen alike: the parser takes the lowest alternative there, and
// may reject input that the grammar derives.
unsigned count_unresolved(grammar_t, const symset_t &) {
  return conflict_counts.num_conflicts_unresolved;
}
constexpr const char *unresolved_conflict = "unresolved conflict";
unsigned count_unreferenced(grammar_t g, const symset_t &starts) {
  return static_cast<unsigned>(unreferenced(g, starts).size());
}

struct check_row_t {
  report_t report;
  check_stage_t stage;
  count_t count;        // nullptr when the check finds no faults
  const char *finding;  // what count counts, in the singular
};

const check_row_t check_table[] = {
#define TOLVAR_CHECK_ROW(id, option, help, report, stage, count, finding)          \
  {[](grammar_t g, const symset_t &starts) { run_report(report, g, starts); },      \
   check_stage_t::stage, count, finding},
    TOLVAR_CHECKS(TOLVAR_CHECK_ROW) TOLVAR_MORE_CHECKS(TOLVAR_CHECK_ROW)
#undef TOLVAR_CHECK_ROW
};
constexpr std::size_t num_checks = sizeof check_table / sizeof check_table[0];

// What the scan gathers besides the process-wide settings.
struct options_t {
  // What every grammar text of the run is read under; each read's result is put
  // back here, so that what a read leaves (the directive defaults, the text
  // blocks) holds for the reads after it.
  read_options_t read;
  list_builder<const char *> input_files;  // command-line order
  names_t subset_roots = nullptr;          // reverse command-line order
  names_t externals_files = nullptr;       // reverse command-line order
  std::set<const char *, name_less> omit_set;
  list_t<std::pair<const char *, const char *> *> renamings = nullptr;  // reverse order
  const char *gen_symbol = nullptr;
  const char *add_namespace = nullptr;
  int unnamespace = 0;
  int do_graph = 0;
  int do_compare = 0, do_extract = 0, do_extract_prose = 0, do_depend = 0;
  int do_termgrammar = 0, do_gen = 0, do_subset = 0, do_tarn = 0;
  int do_sort = 0, do_isort = 0, do_tsort = 0;
  int utf8 = 0;
  int read_failed = 0;  // a read stopped at a syntax error: the run fails
  bool checks[num_checks] = {};  // by check_t
  const char *output_file = nullptr;  // "-o": the result goes there, on success
  int werror = 0;                     // "-Werror": findings of the checks fail the run
  // "--help" and "--version" end the scan: what the run writes instead of a result.
  enum class info_t : unsigned char { none, help, version } info = info_t::none;
  // The name of the first definition read, after -rename, -namespace and -omit.
  const char *first_definition = nullptr;
  arg_mode_t arg_mode = arg_mode_t::input_files;
  // The words of the command line that shape a generated parser, shell-quoted
  // and joined by spaces: all but the input files, "-o" with its file, "-d"
  // and "-Werror".
  std::string shaping;
};

// What an option takes: nothing, the one or two arguments after it whatever
// they look like, or a list: it switches arg_mode, and every later plain
// argument joins the list it names until another list option switches again.
enum class takes_t : unsigned char { nothing, one, two, list };

// Whether the usage text lists an option, and how: at the left margin, or
// indented under the option before it.
enum class usage_t : unsigned char { unlisted, option, sub_option };

using handler_t = void (*)(options_t &, char **args);

struct option_t {
  const char *name;
  takes_t takes;
  arg_mode_t list;     // the list a list option switches to
  usage_t usage;
  const char *args;    // the arguments as the usage text shows them, or nullptr
  const char *help;    // the usage text's description
  handler_t apply;     // given the arguments taken; nullptr when there is nothing more to do
};

// A name given on the command line that the grammar would be printed with must
// read back as that one name.
void check_name(const char *option, const char *name, const char *printed) {
  if (!readable_name(printed))
    fail("%s \"%s\": the name would not read back as one symbol (a letter, '_' or ':', then "
         "letters, digits, '_', '-' and ':', and no directive word)",
         option, name);
}

constexpr takes_t nothing = takes_t::nothing, one = takes_t::one, two = takes_t::two,
                  list = takes_t::list;
constexpr usage_t unlisted = usage_t::unlisted, option = usage_t::option,
                  sub_option = usage_t::sub_option;
constexpr arg_mode_t no_list = arg_mode_t::input_files;

// Every option, in the order of the usage text, the options it does not list
// last. An argument is compared byte for byte with the names; names differ, so
// the order plays no part in which option matches.
constexpr option_t option_table[] = {
    {"-gen", one, no_list, option, "<sym>", "generate a parser using <sym> as the start symbol",
     [](options_t &o, char **a) { o.do_gen = 1, o.gen_symbol = a[0]; }},
    {"-local", nothing, no_list, sub_option, nullptr, "use only local lookahead (without FOLLOW)",
     [](options_t &, char **) { gen_settings.local_lookahead = 1; }},
    {"-no-expand", nothing, no_list, sub_option, nullptr,
     "don't expand recursive symbols, share them instead",
     [](options_t &, char **) { settings.expand_nonrec = 0; }},
    {"-extract", nothing, no_list, option, nullptr,
     "extract EBNF from the input, assumed to be in RFC format",
     [](options_t &o, char **) { o.do_extract = 1; }},
    {"-externals", list, arg_mode_t::externals_files, sub_option, "<bnfs>",
     "use symbols from bnf files if needed in extraction", nullptr},
    {"-check", nothing, no_list, option, nullptr, "perform all sanity checks on the input grammar",
     [](options_t &o, char **) {
       for (std::size_t i = 0; i < num_all_checks; ++i) o.checks[i] = true;
     }},
#define TOLVAR_CHECK_OPTION(id, name, help, report, stage, count, finding)       \
  {name, nothing, no_list, help ? sub_option : unlisted, nullptr, help,           \
   [](options_t &o, char **) { o.checks[static_cast<int>(check_t::id)] = true; }},
    TOLVAR_CHECKS(TOLVAR_CHECK_OPTION)
#undef TOLVAR_CHECK_OPTION
    {"-namespace", one, no_list, option, "<sym>", "use <sym> as the namespace for the grammar",
     [](options_t &o, char **a) {
       check_name("-namespace", a[0], str_printf("%s:x", a[0]));
       o.add_namespace = a[0];
       pr_stderr("adding namespace %s\n", a[0]);
     }},
    {"-unnamespace", nothing, no_list, option, nullptr, "remove any namespaces from the grammar",
     [](options_t &o, char **) { o.unnamespace = 1; }},
    {"-compare", nothing, no_list, option, nullptr, "compare two grammars",
     [](options_t &o, char **) { o.do_compare = 1; }},
    {"-tarn", nothing, no_list, option, nullptr, "generate a TARN specification",
     [](options_t &o, char **) { o.do_tarn = 1; }},
    {"-sort", nothing, no_list, option, nullptr, "sort the input grammar by name (case sensitive)",
     [](options_t &o, char **) { o.do_sort = 1; }},
    {"-isort", nothing, no_list, option, nullptr,
     "sort the input grammar by name (case insensitive)",
     [](options_t &o, char **) { o.do_isort = 1; }},
    {"-tsort", nothing, no_list, option, nullptr, "sort the input grammar topologically",
     [](options_t &o, char **) { o.do_tsort = 1; }},
    {"-rename", two, no_list, option, "<sym1> <sym2>", "rename <sym1> to <sym2>",
     [](options_t &o, char **a) {
       check_name("-rename", a[1], a[1]);
       o.renamings = cons(new (GC) std::pair<const char *, const char *>(a[0], a[1]), o.renamings);
     }},
    {"-subset", list, arg_mode_t::subset_roots, option, "<syms>",
     "use only the subset of the input grammar with roots <syms>",
     [](options_t &o, char **) { o.do_subset = 1; }},
    {"-omit", list, arg_mode_t::omit_set, option, "<syms>", "omit the definitions of <syms>",
     nullptr},
    {"-re-on", nothing, no_list, option, nullptr, "use regular expressions by default",
     [](options_t &o, char **) { o.read.re_on = 1; }},
    {"-ws-on", nothing, no_list, option, nullptr, "do whitespace elimination by default",
     [](options_t &o, char **) { o.read.ws_on = 1; }},
    {"-nows", list, arg_mode_t::nowslist, option, "<syms>",
     "don't perform whitespace elimination on the definitions of <syms>", nullptr},
    {"-ws", list, arg_mode_t::wslist, option, "<syms>",
     "do perform whitespace elimination on the definitions of <syms>", nullptr},
    {"-nore", list, arg_mode_t::norelist, option, "<syms>",
     "don't handle <syms> as regular expressions", nullptr},
    {"-re", list, arg_mode_t::relist, option, "<syms>", "do handle <syms> as regular expressions",
     nullptr},
    {"-termgrammar", nothing, no_list, option, nullptr,
     "produce a term grammar for the input grammar",
     [](options_t &o, char **) { o.do_termgrammar = 1; }},
    {"-no-main", nothing, no_list, option, nullptr, "don't output a default main procedure",
     [](options_t &, char **) { gen_settings.print_main = 0; }},
    {"-lazyfill", nothing, no_list, option, nullptr,
     "use lazy filling (for interactive connections)",
     [](options_t &, char **) { gen_settings.lazyfill = 1; }},
    {"-depend", nothing, no_list, option, nullptr,
     "produce a dependency graph of symbols in DOT format",
     [](options_t &o, char **) { o.do_depend = 1; }},
    {"-help", nothing, no_list, option, nullptr, "print this message",
     [](options_t &, char **) { die(); }},
    {"-utf8", nothing, no_list, option, nullptr,
     "read character codes above 127 as Unicode code points in UTF-8",
     [](options_t &o, char **) { o.utf8 = 1; }},
    {"-cpp", nothing, no_list, option, nullptr,
     "write the parser of -gen in standard C++ (with runtime/qxbuf.h)",
     [](options_t &, char **) { gen_settings.cxx = 1; }},
    {"-cpp-namespace", one, no_list, option, "<name>",
     "put the C++ parser in namespace <name> (a C++ name, a::b nests)",
     [](options_t &, char **a) {
       if (!cxx_namespace_name(a[0]))
         fail("-cpp-namespace \"%s\": not a C++ namespace name (identifiers joined by \"::\", "
              "no keyword)",
              a[0]);
       gen_settings.cxx_namespace = a[0];
     }},
    {"-o", one, no_list, option, "<file>", "write the result to <file> (only when the run succeeds)",
     [](options_t &o, char **a) { o.output_file = a[0]; }},
#define TOLVAR_MORE_CHECK_OPTION(id, name, help, report, stage, count, finding)  \
  {name, nothing, no_list, option, nullptr, help,                                 \
   [](options_t &o, char **) { o.checks[static_cast<int>(check_t::id)] = true; }},
    TOLVAR_MORE_CHECKS(TOLVAR_MORE_CHECK_OPTION)
#undef TOLVAR_MORE_CHECK_OPTION
    {"-Werror", nothing, no_list, option, nullptr,
     "exit with status 1 when a check finds something: undefined or\n"
     "multiply defined symbols, left recursion, unreferenced\n"
     "definitions, conflicts left unresolved (also those of -gen)",
     [](options_t &o, char **) { o.werror = 1; }},
    {"--help", nothing, no_list, option, nullptr, "print this message on standard output",
     [](options_t &o, char **) { o.info = options_t::info_t::help; }},
    {"--version", nothing, no_list, option, nullptr, "print the version",
     [](options_t &o, char **) { o.info = options_t::info_t::version; }},
    {"-cpp-plain", nothing, no_list, unlisted, nullptr, nullptr,
     [](options_t &, char **) { gen_settings.cxx = gen_settings.cxx_plain = 1; }},
    {"-d", nothing, no_list, unlisted, nullptr, nullptr,
     [](options_t &, char **) { settings.debug += 1; }},
    {"-graph", nothing, no_list, unlisted, nullptr, nullptr,
     [](options_t &o, char **) { o.do_graph = 1; }},
    {"-extract-prose", nothing, no_list, unlisted, nullptr, nullptr,
     [](options_t &o, char **) { o.do_extract_prose = 1; }},
};

// The width the usage text gives an option with its arguments, up to its description.
constexpr std::size_t usage_column = 23;

constexpr std::size_t text_length(const char *s) {
  std::size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

constexpr bool same_text(const char *a, const char *b) {
  for (; *a || *b; ++a, ++b)
    if (*a != *b) return false;
  return true;
}

// No two options share a name, and every listed option leaves room before its
// description.
constexpr bool well_formed(const option_t *t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j)
      if (same_text(t[i].name, t[j].name)) return false;
    if (t[i].usage != usage_t::unlisted &&
        (!t[i].help || text_length(t[i].name) + 1 + text_length(t[i].args) + 1 > usage_column))
      return false;
  }
  return true;
}
static_assert(well_formed(option_table, sizeof option_table / sizeof option_table[0]),
              "option names repeat, or a listed option has no room for its description");

// "Usage: ...", then one line per listed option: "Options: " in place of the
// margin of the first, two more spaces for a sub-option. A description of
// several lines goes on under its first line.
std::string usage_text() {
  std::string res = "Usage: tolvar [OPTIONS] [FILES]\n";
  bool first = true;
  for (const option_t &opt : option_table) {
    if (opt.usage == usage_t::unlisted) continue;
    std::string item = opt.name;
    if (opt.args) item = item + " " + opt.args;
    std::string margin =
        first ? "Options: " : opt.usage == usage_t::sub_option ? "           " : "         ";
    std::string indent(margin.size() + usage_column, ' ');
    res += margin + item + std::string(usage_column - item.size(), ' ');
    for (const char *c = opt.help; *c; ++c) res += *c == '\n' ? "\n" + indent : std::string(1, *c);
    res += "\n";
    first = false;
  }
  return res;
}

}  // namespace

[[noreturn]] void die() { throw tolvar_error(usage_text()); }

namespace {

// Files a plain argument into the list that arg_mode selects.
void file_argument(options_t &o, const char *arg) {
  switch (o.arg_mode) {
    case arg_mode_t::input_files: o.input_files.push_back(arg); break;
    case arg_mode_t::subset_roots: o.subset_roots = cons(arg, o.subset_roots); break;
    case arg_mode_t::omit_set: o.omit_set.insert(arg); break;
    case arg_mode_t::nowslist: o.read.nowslist = cons(arg, o.read.nowslist); break;
    case arg_mode_t::wslist: o.read.wslist = cons(arg, o.read.wslist); break;
    case arg_mode_t::norelist: o.read.norelist = cons(arg, o.read.norelist); break;
    case arg_mode_t::relist: o.read.relist = cons(arg, o.read.relist); break;
    case arg_mode_t::externals_files: o.externals_files = cons(arg, o.externals_files); break;
  }
}

int arguments_taken(takes_t t) { return t == takes_t::one ? 1 : t == takes_t::two ? 2 : 0; }

// word as a shell reads it back: as it is when it holds only letters, digits
// and _@%+=:,./-, else in single quotes.
std::string shell_word(const char *word) {
  bool plain = *word != '\0';
  for (const char *p = word; *p; ++p)
    if (!isalnum(static_cast<unsigned char>(*p)) && !strchr("_@%+=:,./-", *p)) plain = false;
  if (plain) return word;
  std::string res = "'";
  for (const char *p = word; *p; ++p) res += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
  return res + "'";
}

void add_shaping(options_t &o, const char *word) {
  if (!o.shaping.empty()) o.shaping += ' ';
  o.shaping += shell_word(word);
}

void scan_arguments(options_t &o, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const option_t *opt = nullptr;
    for (const option_t &candidate : option_table) {
      if (strcmp(argv[i], candidate.name) == 0) {
        opt = &candidate;
        break;
      }
    }
    if (!opt) {
      if (o.arg_mode != arg_mode_t::input_files) add_shaping(o, argv[i]);
      file_argument(o, argv[i]);
      continue;
    }
    int n = arguments_taken(opt->takes);
    if (argc - 1 - i < n) die();
    bool shapes = strcmp(opt->name, "-o") != 0 && strcmp(opt->name, "-d") != 0 &&
                  strcmp(opt->name, "-Werror") != 0;
    for (int j = 0; shapes && j <= n; ++j) add_shaping(o, argv[i + j]);
    if (opt->apply) opt->apply(o, argv + i + 1);
    if (o.info != options_t::info_t::none) return;
    if (opt->takes == takes_t::list) o.arg_mode = opt->list;
    i += n;
  }
}

[[noreturn]] void cannot_open(const char *name) { fail("Cannot open file %s", name); }

// Opens a file for reading, or ends the run. A directory opens on this system
// but reads as nothing, so it counts as a file that cannot be opened.
FILE *open_or_exit(const char *name) {
  FILE *f = fopen(name, "rb");
  struct stat st;
  if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
    fclose(f);
    f = nullptr;
  }
  if (!f) cannot_open(name);
  return f;
}

// Closes a file once it has been read; name is nullptr for standard input. The
// readers stop at a failed read as at the end of the text, so a file that
// opened but could not be read is caught here, before its partial grammar is
// used: it ends the run like a file that cannot be opened.
void close_input(FILE *f, const char *name) {
  bool failed = ferror(f) != 0;
  if (f != stdin) fclose(f);
  if (!failed) return;
  if (name) cannot_open(name);
  fail("Cannot read standard input");
}

// note [output file]
// With -o the result goes to a temporary file beside the named one, which takes
// the named file's place only when the run succeeds: a run that fails, in
// whatever way, leaves no empty or partial result behind and an existing file as
// it was. While the temporary file is open, stdout names it, so every writer of
// the result writes there unchanged (as held standard error does, this works
// for a program that runs the tool in process with stdout pointed elsewhere).
// The file gets the mode of the file it replaces, or that of a new file.
class output_file_t {
 public:
  // Starts writing standard output to a temporary file for name; nothing when
  // name is nullptr.
  explicit output_file_t(const char *name) : name_(name) {
    if (!name) return;
    std::string path = name;
    std::size_t slash = path.rfind('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    temp_ = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
    int fd = mkstemp(&temp_[0]);
    if (fd < 0) cannot_write(errno);
    FILE *f = fdopen(fd, "w");
    if (!f) {
      int e = errno;
      close(fd);
      unlink(temp_.c_str());
      cannot_write(e);
    }
    fflush(stdout);
    saved_ = stdout;
    stdout = f;
  }
  // Without commit, the temporary file is removed and stdout named again.
  ~output_file_t() {
    if (!saved_) return;
    FILE *f = stdout;
    stdout = saved_;
    fclose(f);
    unlink(temp_.c_str());
  }
  output_file_t(const output_file_t &) = delete;
  output_file_t &operator=(const output_file_t &) = delete;

  // Puts the complete result in the named file; fails, removing the temporary
  // file, when it cannot be written completely.
  void commit() {
    if (!saved_) return;
    FILE *f = stdout;
    stdout = saved_;
    saved_ = nullptr;
    int e = 0;
    errno = 0;
    if (fflush(f) != 0 || ferror(f)) e = errno ? errno : EIO;  // an earlier write failed
    if (!e && fchmod(fileno(f), new_mode()) != 0) e = errno;
    if (fclose(f) != 0 && !e) e = errno;
    if (!e && rename(temp_.c_str(), name_) != 0) e = errno;
    if (!e) return;
    unlink(temp_.c_str());
    cannot_write(e);
  }

 private:
  const char *name_;
  std::string temp_;
  FILE *saved_ = nullptr;  // what stdout named, while it names the temporary file

  [[noreturn]] void cannot_write(int e) { fail("Cannot write file %s: %s", name_, strerror(e)); }

  // The mode of the file replaced, or what the umask leaves of rw for everyone.
  mode_t new_mode() const {
    struct stat st;
    if (stat(name_, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }
};

// Runs one phase between its progress messages.
template <class F>
grammar_t phase(const char *message, F step) {
  debugprint(1, "%s", message);
  grammar_t res = step();
  debugprint(1, "done\n");
  return res;
}

// After the reader's warning, where it stopped in the file (name is nullptr for
// standard input), and a word on the form -extract reads when the file looks
// like it.
void report_stop(const char *name, const read_error_t &e) {
  if (!name) name = "standard input";
  pr_stderr("%s:%lu:%lu: the reader stopped at %s\n", name, e.line, e.column,
            stop_text(e).c_str());
  if (e.missing_period)
    pr_stderr("%s looks like RFC 5234 ABNF, whose definitions end without a period: "
              "-extract reads that form\n",
              name);
}

// The grammar of f, read under the run's read options, which then continue from
// this read. A read that stops at a syntax error says where, and the run fails
// once the phase that reads is done.
grammar_t read_file(options_t &o, FILE *f, const char *name) {
  o.read.source = name;
  read_result_t r = parse_file(f, o.read);
  o.read = r.next;
  if (r.error.line) {
    report_stop(name, r.error);
    o.read_failed = 1;
  }
  return r.grammar;
}

int compare_mode(options_t &o) {
  std::size_t n = length(o.input_files.list());
  if (n < 1 || n > 2) die();
  names_t files = o.input_files.list();
  const char *name_a = n == 2 ? files->head : nullptr;
  const char *name_b = n == 2 ? files->tail->head : files->head;
  FILE *fa = name_a ? open_or_exit(name_a) : stdin;
  FILE *fb = open_or_exit(name_b);
  grammar_t a = read_file(o, fa, name_a);
  close_input(fa, name_a);
  grammar_t b = read_file(o, fb, name_b);
  close_input(fb, name_b);
  if (o.read_failed) return 1;
  int equal = eq_definitions(a, b);
  pr_stderr(equal ? "Grammars ARE EQUAL\n" : "Grammars ARE NOT equal\n");
  return equal ? 0 : 1;
}

grammar_t read_input(options_t &o, FILE *in, const char *name) {
  grammar_t g;
  if (o.do_extract) {
    // Extraction ends the run, so nothing reads after it.
    g = phase("Extracting bnf... ", [&] { return extract_definitions(in, o.read); });
    phase("Eliminating prose... ", [&] {
      prose_elim(g);
      return g;
    });
  } else {
    g = phase("Parsing bnf... ", [&] { return read_file(o, in, name); });
  }
  close_input(in, name);
  return g;
}

// Character codes above the ASCII bytes: with "-utf8" written as the UTF-8 byte
// sequences of their code points, otherwise a warning where they exceed a byte.
grammar_t code_points(options_t &o, grammar_t g) {
  if (!o.utf8) {
    warn_wide_codes(g);
    return g;
  }
  return phase("Encoding code points in UTF-8... ", [&] { return utf8_grammar(g); });
}

grammar_t rename(options_t &o, grammar_t g) {
  if (!o.renamings) return g;
  return phase("Performing renamings... ", [&] {
    // Pairs are entered in list order, the last command-line pair first, and a
    // later entry replaces an earlier one: the first pair given wins.
    rename_map_t map;
    for (auto *pair : each(o.renamings)) map[pair->first] = pair->second;
    return rename_grammar(g, map);
  });
}

grammar_t add_namespace(options_t &o, grammar_t g) {
  if (!o.add_namespace) return g;
  debugprint(1, "Adding namespace %s... ", o.add_namespace);
  g = namespace_grammar(o.add_namespace, g);
  debugprint(1, "done\n");
  return g;
}

grammar_t filter(options_t &o, grammar_t g) {
  return phase("Filtering... ", [&] {
    list_builder<definition_t> res;
    for (definition_t d : each(g))
      if (!o.omit_set.count(d->name)) res.push_back(d);
    return res.list();
  });
}

grammar_t subset(options_t &o, grammar_t g) {
  if (!o.do_subset) return g;
  return phase("Subsetting... ", [&] { return get_reachable(g, o.subset_roots); });
}

grammar_t remove_namespaces(options_t &o, grammar_t g) {
  if (!o.unnamespace) return g;
  return phase("Removing namespaces... ", [&] { return unnamespace_grammar(g); });
}

grammar_t close_with_externals(options_t &o, grammar_t g) {
  debugprint(1, "Closing the definitions using core rules and externals... ");
  list_t<grammar_t> externals = nullptr;
  for (const char *name : each(o.externals_files)) {
    debugprint(2, "Parsing externals file %s\n", name);
    FILE *f = open_or_exit(name);
    grammar_t external = read_file(o, f, name);
    close_input(f, name);
    externals = cons(code_points(o, external), externals);
  }
  if (o.read_failed) return g;
  // Parsed last file first, so the list is now in command-line order; searched
  // the other way round, after the core rules.
  list_t<grammar_t> sources = cons(core_rules(o.read), reverse(externals));
  g = close_definitions(g, sources);
  debugprint(1, "done\n");
  return g;
}

bool check_any(const options_t &o) {
  for (bool c : o.checks)
    if (c) return true;
  return false;
}

// The names the user gave as starting points, which -check-unreferenced does
// not list: the start symbol of -gen and the roots of -subset, or, when there
// are none, the first definition (an ABNF grammar's first rule is its start).
symset_t start_names(const options_t &o) {
  std::vector<const char *> res;
  if (o.gen_symbol) res.push_back(o.gen_symbol);
  for (const char *root : each(o.subset_roots)) res.push_back(root);
  if (res.empty() && o.first_definition) res.push_back(o.first_definition);
  return symset_t::from_vector(std::move(res));
}

// Adds n findings of what finding names to the list of findings.
void add_findings(std::string &found, unsigned n, const char *finding) {
  if (n == 0) return;
  if (!found.empty()) found += ", ";
  found += std::to_string(n) + " " + finding + (n == 1 ? "" : "s");
}

// The exit status of a run under -Werror that found what the list says.
int findings_status(const std::string &found) {
  if (found.empty()) return 0;
  fflush(stdout);
  pr_stderr("Error: -Werror: %s\n", found.c_str());
  return 1;
}

// The reports of the checks asked for, by stage (see note [checks]); returns
// the exit status. They write hundreds of lines to standard error (the SIP
// grammar of RFC 3261: a thousand write calls, one per message), which is held
// while they run, unless -d asks for the progress to show as it goes; the
// conflict report also writes its summary to standard output, so it runs with
// standard error released (and holds it itself while it reports the decisions).
int run_checks(const options_t &o, grammar_t g) {
  symset_t starts = start_names(o);
  std::string found;
  {
    stderr_held_t held(!settings.debug);
    auto run_stage = [&](check_stage_t stage) {
      for (std::size_t i = 0; i < num_checks; ++i) {
        const check_row_t &check = check_table[i];
        if (!o.checks[i] || check.stage != stage) continue;
        if (i == static_cast<std::size_t>(check_t::conflicts)) release_stderr();
        check.report(g, starts);
        if (o.werror && check.count) add_findings(found, check.count(g, starts), check.finding);
      }
    };
    run_stage(check_stage_t::first);
    run_stage(check_stage_t::as_written);
    minus_elim(g);
    run_stage(check_stage_t::after_minus_elim);
  }
  return findings_status(found);
}

// The result of a run that reaches the last phase; returns the exit status.
int result(options_t &o, grammar_t g) {
  if (o.do_depend) {
    printGraph(tkernel(dependency_graph(g)));
    return 0;
  }
  if (o.do_termgrammar) {
    grammar_t t = phase("Producing term grammar... ", [&] {
      minus_elim(g);
      return grammar2termgrammar(g);
    });
    pr_definitions(stdout, t);
    return 0;
  }
  if (o.do_graph) {
    symgraph_t depend;
    phase("Calculating dependency graph... ", [&] {
      symset_t omitted = symset_t::from_vector({o.omit_set.begin(), o.omit_set.end()});
      depend = node_delete(dependency_graph(g), omitted);
      init_white_edge_symbols(g);
      depend = tkernel(depend);
      return g;
    });
    printGraph(depend);
    return 0;
  }
  g = phase("Removing duplicates... ", [&] { return remove_duplicates(g); });
  if (o.do_sort)
    g = phase("Sorting... ", [&] { return sort_definitions_by_name(g); });
  else if (o.do_isort)
    g = phase("Sorting... ", [&] { return isort_definitions_by_name(g); });
  else if (o.do_tsort)
    g = phase("Sorting... ", [&] { return sort_definitions(g); });

  if (check_any(o)) {
    int status = run_checks(o, g);
    // The reports on standard error are the result of the checks: a report
    // that could not be written is a failure (there is nowhere to say so).
    if (fflush(stderr) != 0 || ferror(stderr)) return 1;
    return status;
  } else if (o.do_tarn) {
    minus_elim(g);
    tarn_definitions(g);
  } else if (o.do_gen) {
    if (!g) {
      fflush(stdout);
      pr_stderr("Error: no definitions in input\n");
      return 1;
    }
    phase("Minus elimination... ", [&] {
      minus_elim(g);
      return g;
    });
    int status = 0;
    phase("Generating... ", [&] {
      gen_settings.options = o.shaping.c_str();
      gen_settings.output = o.output_file;
      status = gen(g, o.gen_symbol, o.read.textblobs, o.read.code_lines);
      return g;
    });
    if (status == 0 && o.werror) {
      std::string found;
      add_findings(found, count_unresolved(g, {}), unresolved_conflict);
      status = findings_status(found);
    }
    return status;
  } else {
    pr_definitions(stdout, g);
  }
  return 0;
}

// The phases of a run whose command line has been scanned; returns the exit
// status.
int run_phases(options_t &o) {
  if (o.do_compare) return compare_mode(o);

  names_t files = o.input_files.list();
  if (length(files) > 1) die();
  const char *name = files ? files->head : nullptr;
  FILE *in = name ? open_or_exit(name) : stdin;

  // What the reader's and the extraction's messages call the input, and the
  // header of a generated parser.
  o.read.source = name;
  gen_settings.source = name;
  if (o.do_extract_prose) {
    extract_prose(in, o.read);
    close_input(in, name);
    return 0;
  }

  grammar_t g = read_input(o, in, name);
  if (o.read_failed) return 1;
  g = code_points(o, g);
  g = rename(o, g);
  g = add_namespace(o, g);
  g = filter(o, g);
  if (g) o.first_definition = g->head->name;
  g = subset(o, g);
  if (o.do_extract) {
    g = remove_namespaces(o, g);
    pr_definitions(stdout, g);
    return 0;
  }
  phase("Checking core rules... ", [&] {
    core_compare(g, o.read);
    return g;
  });
  g = close_with_externals(o, g);
  if (o.read_failed) return 1;
  g = remove_namespaces(o, g);
  return result(o, g);
}

}  // namespace

int tolvar_main(int argc, char **argv) {
  options_t o;
  scan_arguments(o, argc, argv);
  if (o.info == options_t::info_t::help) {
    fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (o.info == options_t::info_t::version) {
    printf("tolvar %s\n", TOLVAR_VERSION);
    return 0;
  }
  output_file_t out(o.output_file);
  int status = run_phases(o);
  if (status == 0) out.commit();
  return status;
}
