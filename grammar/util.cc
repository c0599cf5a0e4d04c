// Settings, diagnostics, collected strings, the name order and the escapes.
#include "grammar/util.h"

#include <gc/gc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

settings_t settings;

[[noreturn]] void fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[1024];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  throw tolvar_error(buf);
}

// note [held standard error]
// While standard error is held, stderr names another stream, fully buffered,
// that passes what it collects on to the stream stderr named before; everything
// written to stderr goes through it, whoever writes. The standard stream itself
// cannot switch to a buffer once it has been written to (the C library then
// writes at the next call anyway). Passing on to the stream, not to descriptor
// 2, keeps a caller that points stderr elsewhere (a program running the tool in
// process) getting every message.
static FILE *held_from = nullptr;  // the stream stderr named, while held

static ssize_t write_through(void *to, const char *buf, size_t n) {
  FILE *f = static_cast<FILE *>(to);
  size_t done = fwrite(buf, 1, n, f);
  fflush(f);
  if (done == 0 && n > 0) return -1;
  return static_cast<ssize_t>(done);
}

void flush_message(FILE *f) {
  if (!held_from || f != stderr) fflush(f);
}

void hold_stderr() {
  static char buffer[1 << 16];
  if (held_from) return;
  cookie_io_functions_t io{nullptr, write_through, nullptr, nullptr};
  FILE *held = fopencookie(stderr, "w", io);
  if (!held) return;  // messages are written one by one as without holding
  setvbuf(held, buffer, _IOFBF, sizeof buffer);
  fflush(stderr);
  held_from = stderr;
  stderr = held;
}

void release_stderr() {
  if (!held_from) return;
  FILE *held = stderr;
  stderr = held_from;
  held_from = nullptr;
  fclose(held);  // writes what was collected
}

static void vwrite(const char *prefix, const char *fmt, va_list ap) {
  if (prefix) fputs(prefix, stderr);
  vfprintf(stderr, fmt, ap);
  flush_message(stderr);
}

extern "C" void pr_stderr(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite(nullptr, fmt, ap);
  va_end(ap);
}

extern "C" void eprintf(const char *fmt, ...) __attribute__((alias("pr_stderr")));

void warn(const char *fmt, ...) {
  if (!settings.print_errors) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite("Warning: ", fmt, ap);
  va_end(ap);
}

void warn_if(int print, const char *fmt, ...) {
  if (!print) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite("Warning: ", fmt, ap);
  va_end(ap);
}

void internal_err(const char *fmt, ...) {
  if (!settings.print_errors) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite("Internal error: ", fmt, ap);
  va_end(ap);
}

void debugprint(int level, const char *fmt, ...) {
  if (settings.debug <= level) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite(nullptr, fmt, ap);
  va_end(ap);
}

const char *str_copy(const char *s, std::size_t n) {
  char *res = static_cast<char *>(GC_MALLOC_ATOMIC(n + 1));
  if (!res) fail("out of memory");
  memcpy(res, s, n);
  res[n] = '\0';
  return res;
}

const char *str_copy(const char *s) { return str_copy(s, strlen(s)); }

const char *str_copy(const std::string &s) { return str_copy(s.data(), s.size()); }

const char *str_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n < 0) fail("invalid format");
  char *res = static_cast<char *>(GC_MALLOC_ATOMIC(static_cast<std::size_t>(n) + 1));
  if (!res) fail("out of memory");
  vsnprintf(res, static_cast<std::size_t>(n) + 1, fmt, ap2);
  va_end(ap2);
  return res;
}

int strptrcmp(const char *a, const char *b) {
  for (;; ++a, ++b) {
    signed char x = static_cast<signed char>(*a), y = static_cast<signed char>(*b);
    if (x != y) {
      // The terminating NUL makes a proper prefix come first, whatever the
      // signedness of the next byte of the longer name.
      if (x == 0) return -1;
      if (y == 0) return 1;
      return x < y ? -1 : 1;
    }
    if (x == 0) return 0;
  }
}

int special_char(unsigned char c) {
  return !(c >= 0x21 && c <= 0x7D && c != '"' && c != '\\');
}

int special(const char *s) {
  for (; *s; ++s)
    if (special_char(static_cast<unsigned char>(*s))) return 1;
  return 0;
}

// The length of char_escape(c), without building it.
static std::size_t escape_length(unsigned char c) {
  switch (c) {
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case '"': case '\\':
      return 2;
    default:
      if (c < 0x20 || c >= 0x7F) return 4;
      return 1;
  }
}

static char *write_escape(char *p, unsigned char c) {
  static const char two[] = "abtnvfr";
  if (c >= 7 && c <= 13) {
    *p++ = '\\';
    *p++ = two[c - 7];
  } else if (c == '"' || c == '\\') {
    *p++ = '\\';
    *p++ = static_cast<char>(c);
  } else if (c < 0x20 || c >= 0x7F) {
    *p++ = '\\';
    *p++ = static_cast<char>('0' + (c >> 6));
    *p++ = static_cast<char>('0' + ((c >> 3) & 7));
    *p++ = static_cast<char>('0' + (c & 7));
  } else {
    *p++ = static_cast<char>(c);
  }
  return p;
}

const char *char_escape(unsigned char c) {
  char buf[5];
  char *end = write_escape(buf, c);
  return str_copy(buf, static_cast<std::size_t>(end - buf));
}

const char *comment_text(const char *text, bool quiet) {
  std::string res;
  for (const char *p = text; *p; ++p) {
    res += *p;
    bool pair = (p[0] == '*' && p[1] == '/') ||
                (quiet && ((p[0] == '/' && p[1] == '*') || (p[0] == '?' && p[1] == '?')));
    if (pair) res += ' ';
  }
  return str_copy(res);
}

const char *string_escape(const char *s) {
  if (!special(s)) return s;
  std::size_t n = 0;
  for (const char *p = s; *p; ++p) n += escape_length(static_cast<unsigned char>(*p));
  char *res = static_cast<char *>(GC_MALLOC_ATOMIC(n + 1));
  if (!res) fail("out of memory");
  char *q = res;
  for (const char *p = s; *p; ++p) q = write_escape(q, static_cast<unsigned char>(*p));
  *q = '\0';
  return res;
}
