// The command line and the fixed sequence of phases.
//
// The whole command line is scanned into settings and the driver's own lists
// before anything is read. Then one grammar passes through the phases in a fixed
// order, each phase returning the grammar the next one uses, and exactly one
// result is written to standard output.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>

#include "analysis/analyze.h"
#include "charset/cs.h"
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
  model_cache = model_cache_t{};
  gen_state = gen_state_t{};
  tarn_state = tarn_state_t{};
}

static const char usage_text[] =
    "Usage: tolvar [OPTIONS] [FILES]\n"
    "Options: -gen <sym>             generate a parser using <sym> as the start symbol\n"
    "           -local                 use only local lookahead (without FOLLOW)\n"
    "           -no-expand             don't expand recursive symbols, share them instead\n"
    "         -extract               extract EBNF from the input, assumed to be in RFC format\n"
    "           -externals <bnfs>      use symbols from bnf files if needed in extraction\n"
    "         -check                 perform all sanity checks on the input grammar\n"
    "           -check-undefined       check for undefined symbols\n"
    "           -check-multiple        check for multiply defined symbols\n"
    "           -check-empty           check for symbols that might be empty\n"
    "           -check-left-recursion  check for left recursive symbols\n"
    "           -check-firstfollow     check the FIRST and FOLLOW sets\n"
    "           -check-conflicts       check for conflicts\n"
    "           -check-whitespace      check whitespace\n"
    "         -namespace <sym>       use <sym> as the namespace for the grammar\n"
    "         -unnamespace           remove any namespaces from the grammar\n"
    "         -compare               compare two grammars\n"
    "         -tarn                  generate a TARN specification\n"
    "         -sort                  sort the input grammar by name (case sensitive)\n"
    "         -isort                 sort the input grammar by name (case insensitive)\n"
    "         -tsort                 sort the input grammar topologically\n"
    "         -rename <sym1> <sym2>  rename <sym1> to <sym2>\n"
    "         -subset <syms>         use only the subset of the input grammar with roots <syms>\n"
    "         -omit <syms>           omit the definitions of <syms>\n"
    "         -re-on                 use regular expressions by default\n"
    "         -ws-on                 do whitespace elimination by default\n"
    "         -nows <syms>           don't perform whitespace elimination on the definitions of <syms>\n"
    "         -ws <syms>             do perform whitespace elimination on the definitions of <syms>\n"
    "         -nore <syms>           don't handle <syms> as regular expressions\n"
    "         -re <syms>             do handle <syms> as regular expressions\n"
    "         -termgrammar           produce a term grammar for the input grammar\n"
    "         -no-main               don't output a default main procedure\n"
    "         -lazyfill              use lazy filling (for interactive connections)\n"
    "         -depend                produce a dependency graph of symbols in DOT format\n"
    "         -help                  print this message\n"
    "         -utf8                  read character codes above 127 as Unicode code points in UTF-8\n"
    "         -cpp                   write the parser of -gen in standard C++ (with runtime/qxbuf.h)\n";

[[noreturn]] void die() {
  fflush(stdout);
  pr_stderr("%s", usage_text);
  exit(1);
}

namespace {

using names_t = list_t<const char *>;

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
  int arg_mode = 0;
};

using handler_t = void (*)(options_t &, char **args);

struct option_t {
  const char *name;
  int nargs;  // arguments consumed after the option
  handler_t apply;
};

void set_all_checks(options_t &, char **) {
  settings.check_undefined = settings.check_multiple = settings.check_empty = 1;
  settings.check_left_recursion = settings.check_right_recursion = 1;
  settings.check_white_edges = settings.check_firstfollow = 1;
  settings.check_conflicts = settings.check_whitespace = 1;
}

// A name given on the command line that the grammar would be printed with must
// read back as that one name.
void check_name(const char *option, const char *name, const char *printed) {
  if (!readable_name(printed))
    fail("%s \"%s\": the name would not read back as one symbol (a letter, '_' or ':', then "
         "letters, digits, '_', '-' and ':', and no directive word)",
         option, name);
}

// The options in the order in which an argument is matched against them.
const option_t option_table[] = {
    {"-rename", 2,
     [](options_t &o, char **a) {
       check_name("-rename", a[1], a[1]);
       o.renamings = cons(new (GC) std::pair<const char *, const char *>(a[0], a[1]), o.renamings);
     }},
    {"-gen", 1, [](options_t &o, char **a) { o.do_gen = 1, o.gen_symbol = a[0]; }},
    {"-namespace", 1,
     [](options_t &o, char **a) {
       check_name("-namespace", a[0], str_printf("%s:x", a[0]));
       o.add_namespace = a[0];
       pr_stderr("adding namespace %s\n", a[0]);
     }},
    {"-help", 0, [](options_t &, char **) { die(); }},
    {"-termgrammar", 0, [](options_t &o, char **) { o.do_termgrammar = 1; }},
    {"-compare", 0, [](options_t &o, char **) { o.do_compare = 1; }},
    {"-unnamespace", 0, [](options_t &o, char **) { o.unnamespace = 1; }},
    {"-local", 0, [](options_t &, char **) { settings.local_lookahead = 1; }},
    {"-no-expand", 0, [](options_t &, char **) { settings.expand_nonrec = 0; }},
    {"-d", 0, [](options_t &, char **) { settings.debug += 1; }},
    {"-no-main", 0, [](options_t &, char **) { settings.print_main = 0; }},
    {"-lazyfill", 0, [](options_t &, char **) { settings.lazyfill = 1; }},
    {"-cpp", 0, [](options_t &, char **) { gen_state.cxx = 1; }},
    {"-ws-on", 0, [](options_t &o, char **) { o.read.ws_on = 1; }},
    {"-re-on", 0, [](options_t &o, char **) { o.read.re_on = 1; }},
    {"-extract", 0, [](options_t &o, char **) { o.do_extract = 1; }},
    {"-tarn", 0, [](options_t &o, char **) { o.do_tarn = 1; }},
    {"-sort", 0, [](options_t &o, char **) { o.do_sort = 1; }},
    {"-depend", 0, [](options_t &o, char **) { o.do_depend = 1; }},
    {"-isort", 0, [](options_t &o, char **) { o.do_isort = 1; }},
    {"-tsort", 0, [](options_t &o, char **) { o.do_tsort = 1; }},
    {"-check", 0, set_all_checks},
    {"-check-undefined", 0, [](options_t &, char **) { settings.check_undefined = 1; }},
    {"-check-multiple", 0, [](options_t &, char **) { settings.check_multiple = 1; }},
    {"-check-empty", 0, [](options_t &, char **) { settings.check_empty = 1; }},
    {"-check-left-recursion", 0, [](options_t &, char **) { settings.check_left_recursion = 1; }},
    {"-check-right-recursion", 0, [](options_t &, char **) { settings.check_right_recursion = 1; }},
    {"-check-white-edges", 0, [](options_t &, char **) { settings.check_white_edges = 1; }},
    {"-check-firstfollow", 0, [](options_t &, char **) { settings.check_firstfollow = 1; }},
    {"-check-conflicts", 0, [](options_t &, char **) { settings.check_conflicts = 1; }},
    {"-check-whitespace", 0, [](options_t &, char **) { settings.check_whitespace = 1; }},
    {"-extract-prose", 0, [](options_t &o, char **) { o.do_extract_prose = 1; }},
    {"-graph", 0, [](options_t &o, char **) { o.do_graph = 1; }},
    {"-subset", 0, [](options_t &o, char **) { o.do_subset = 1, o.arg_mode = 1; }},
    {"-omit", 0, [](options_t &o, char **) { o.arg_mode = 2; }},
    {"-nows", 0, [](options_t &o, char **) { o.arg_mode = 3; }},
    {"-ws", 0, [](options_t &o, char **) { o.arg_mode = 4; }},
    {"-nore", 0, [](options_t &o, char **) { o.arg_mode = 5; }},
    {"-re", 0, [](options_t &o, char **) { o.arg_mode = 6; }},
    {"-externals", 0, [](options_t &o, char **) { o.arg_mode = 7; }},
    {"-utf8", 0, [](options_t &o, char **) { o.utf8 = 1; }},
};

// Files a plain argument into the list that arg_mode selects.
void file_argument(options_t &o, const char *arg) {
  switch (o.arg_mode) {
    case 0: o.input_files.push_back(arg); break;
    case 1: o.subset_roots = cons(arg, o.subset_roots); break;
    case 2: o.omit_set.insert(arg); break;
    case 3: o.read.nowslist = cons(arg, o.read.nowslist); break;
    case 4: o.read.wslist = cons(arg, o.read.wslist); break;
    case 5: o.read.norelist = cons(arg, o.read.norelist); break;
    case 6: o.read.relist = cons(arg, o.read.relist); break;
    case 7: o.externals_files = cons(arg, o.externals_files); break;
  }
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
      file_argument(o, argv[i]);
      continue;
    }
    if (argc - 1 - i < opt->nargs) die();
    opt->apply(o, argv + i + 1);
    i += opt->nargs;
  }
}

[[noreturn]] void cannot_open(const char *name) {
  fflush(stdout);
  pr_stderr("Cannot open file %s\n", name);
  exit(1);
}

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
  fflush(stdout);
  pr_stderr("Cannot read standard input\n");
  exit(1);
}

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
  std::string at = "the end of the text";
  if (e.token) {
    std::string text = e.token;
    bool cut = text.size() > 40;
    if (cut) text.resize(40);
    at = "\"" + std::string(string_escape(text.c_str())) + (cut ? "\"..." : "\"");
  }
  pr_stderr("%s:%lu:%lu: the reader stopped at %s\n", name, e.line, e.column, at.c_str());
  if (e.missing_period)
    pr_stderr("%s looks like RFC 5234 ABNF, whose definitions end without a period: "
              "-extract reads that form\n",
              name);
}

// The grammar of f, read under the run's read options, which then continue from
// this read. A read that stops at a syntax error says where, and the run fails
// once the phase that reads is done.
grammar_t read_file(options_t &o, FILE *f, const char *name) {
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

bool check_any() {
  return settings.check_undefined || settings.check_multiple || settings.check_empty ||
         settings.check_left_recursion || settings.check_right_recursion ||
         settings.check_white_edges || settings.check_firstfollow || settings.check_conflicts ||
         settings.check_whitespace;
}

void run_checks(grammar_t g) {
  if (settings.check_whitespace) report_whitespace(g);
  if (settings.check_undefined) report_undefined(g);
  if (settings.check_multiple) report_multiple(g);
  if (settings.check_empty) report_empty_nonterminals(g);
  if (settings.check_left_recursion) report_left_recursion(g);
  if (settings.check_right_recursion) report_right_recursion(g);
  if (settings.check_white_edges) report_white_edges(g);
  minus_elim(g);
  if (settings.check_firstfollow) report_first_follow(g);
  if (settings.check_conflicts) report_conflicts(g);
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

  if (check_any()) {
    run_checks(g);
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
      status = gen(g, o.gen_symbol, o.read.textblobs);
      return g;
    });
    return status;
  } else {
    pr_definitions(stdout, g);
  }
  return 0;
}

}  // namespace

int tolvar_main(int argc, char **argv) {
  options_t o;
  scan_arguments(o, argc, argv);

  if (o.do_compare) return compare_mode(o);

  names_t files = o.input_files.list();
  if (length(files) > 1) die();
  const char *name = files ? files->head : nullptr;
  FILE *in = name ? open_or_exit(name) : stdin;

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
