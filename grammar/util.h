// Process-wide settings, diagnostics, collected strings, name order and escapes.
//
// Everything the program writes to standard error goes through the functions
// here, and each of them flushes the stream. Results go to standard output only.
#ifndef TOLVAR_GRAMMAR_UTIL_H
#define TOLVAR_GRAMMAR_UTIL_H

#include <cstdio>
#include <stdexcept>
#include <string>


// ---------------------------------------------------------------------------
// Settings. The command line sets them before any phase runs. One instance,
// reset by assignment of a fresh settings_t. What the grammar reader reads under
// ("-ws-on", "-re-on", "-nows", "-ws", "-nore", "-re") is no setting: the driver
// passes it to every read (read_options_t in reader/parse.h). Nor are the checks:
// only the driver reads which ones were asked for (note [checks] in
// driver/driver.cc). The generator's are in gen/parsergen.h.
struct settings_t {
  int debug = 0;            // "-d" adds 1; progress messages need debug > level
  int print_errors = 1;     // warnings and internal errors are written while set
  int expand_nonrec = 1;    // "-no-expand" clears
};
extern settings_t settings;

// ---------------------------------------------------------------------------
// Failures that nothing handles. main catches tolvar_error, writes its text as
// one line on standard error and exits with status 1.
struct tolvar_error : std::runtime_error {
  explicit tolvar_error(const std::string &what) : std::runtime_error(what) {}
};

// Throws tolvar_error with a printf-formatted message.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#define TOLVAR_CHECK(c)                                                     \
  do {                                                                      \
    if (!(c)) fail("check failed at %s:%d: %s", __FILE__, __LINE__, #c);    \
  } while (0)

#ifdef TOLVAR_DEBUG
#define TOLVAR_DCHECK(c) TOLVAR_CHECK(c)
#else
#define TOLVAR_DCHECK(c) ((void)0)
#endif

// ---------------------------------------------------------------------------
// Diagnostics. All write to standard error and flush it (see hold_stderr).

extern "C" {
// Formatted write to standard error.
void pr_stderr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// pr_stderr under the name the analyses use: the same function, by an alias of
// its symbol (C linkage keeps the name plain).
void eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
}
// Flushes f after a message, except standard error while it is held.
void flush_message(FILE *f);
// While standard error is held, what is written to it collects in a buffer and
// is written together when it is released (or the buffer fills); see note [held
// standard error]. Only a phase that writes
// nothing to standard output may hold it: what a terminal shows of the two
// streams together then comes in the same order. release_stderr writes what was
// collected and goes back to writing each message at once; holding or releasing
// twice does nothing more.
void hold_stderr();
void release_stderr();
// Holds standard error (when on) for as long as it lives, and releases it also
// when a failure ends the scope, so that what was collected is written before
// anything that follows.
class stderr_held_t {
 public:
  explicit stderr_held_t(bool on) : on_(on) {
    if (on_) hold_stderr();
  }
  ~stderr_held_t() {
    if (on_) release_stderr();
  }
  stderr_held_t(const stderr_held_t &) = delete;
  stderr_held_t &operator=(const stderr_held_t &) = delete;

 private:
  bool on_;
};
// "Warning: " and the message, only while settings.print_errors is set.
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "Warning: " and the message when print is set, for a caller that is told
// whether its warnings print (the grammar reader); settings.print_errors plays
// no part.
void warn_if(int print, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// "Internal error: " and the message, only while settings.print_errors is set;
// the run goes on.
void internal_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The message, only while settings.debug is greater than level.
void debugprint(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Strings. Texts held by rules and definitions are collected, NUL-terminated,
// pointer-free copies.

const char *str_copy(const char *s);
const char *str_copy(const char *s, std::size_t n);
const char *str_copy(const std::string &s);
const char *str_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The one order of symbol names: byte by byte with each byte taken as a signed
// 8-bit value, a proper prefix first. Negative, 0 or positive.
int strptrcmp(const char *a, const char *b);

// strptrcmp as a less-than, for ordered containers keyed by name.
struct name_less {
  bool operator()(const char *a, const char *b) const { return strptrcmp(a, b) < 0; }
};

// ---------------------------------------------------------------------------
// Escapes for generated text and dumps.

// 0 for the plain bytes 0x21..0x7D other than '"' and '\\'; 1 for all others.
int special_char(unsigned char c);
// 1 when any byte of s is special.
int special(const char *s);
// A new string: the byte itself when plain, a backslash escape otherwise.
const char *char_escape(unsigned char c);
// s itself when nothing in it is special, else a new escaped copy.
const char *string_escape(const char *s);
// text made safe for the inside of a block comment: a space after each "*"
// that a "/" follows, so that no "*/" ends the comment early. With quiet, also
// within "/*" and "??", which compilers warn about inside a comment (a nested
// comment, a trigraph).
const char *comment_text(const char *text, bool quiet = false);

#endif
