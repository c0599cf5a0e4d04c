// qxbuf.h: the input buffer of the parsers that tolvar generates ("-gen").
//
// A generated parser is one function per grammar definition, each taking a
// buffer (qxbuf_t *qxb) and reading the input through seven of its fields. This
// header is everything such a parser needs at run time; it is header-only C++17
// and needs nothing but the standard library and POSIX read(2).
//
// Using a parser written with "-gen message -cpp -no-main", whose start
// function is p_message (p_ and the start symbol, with "_" for each byte other
// than a letter or a digit):
//
//   void p_message(qxbuf_t *qxb);                  // in the generated file
//
//   qxbuf_t in(text.data(), text.size());          // a string, read in place
//   // qxbuf_t in(open(path, O_RDONLY));           // or a file (you close it)
//   in.depth_limit = 10000;                        // deeper nesting (see Nesting)
//   try {
//     p_message(&in);                              // matches a prefix of the input
//     in.finish();                                 // fails unless it was all of it
//   } catch (const qxparse_error &e) {             // where and why it failed
//     printf("%lu:%lu: %s\n%s", e.line, e.column, e.what(), e.excerpt.c_str());
//   }
//
// which prints, for the text "ab1" and a message of letters,
//   1:3: parse error: found '1' (0x31), expected 'A'-'Z', 'a'-'z' or end of input
//   ab1
//     ^
// A std::istream is read with qxbuf_t in(stream). The default main (without
// "-no-main") reads standard input this way and prints the excerpt and the
// message. Set listener to see the rules matched (see Rule events).
//
// The fields the generated code uses
// ----------------------------------
//   cur         the cursor: the next byte to read. The parser advances it.
//   lim         one past the last byte currently available. The parser reads at
//               cur only after a fill check has made lim - cur cover the read.
//   bot         the first byte still held in the buffer.
//   discarded   how many input bytes were dropped in front of bot; the input
//               offset of the cursor is (cur - bot) + discarded.
//   mark        written and read only by lookahead-automaton code: the end of the
//               longest lookahead accepted so far.
//   save        nullptr, or the earliest position that an active save needs.
//   save_count  the number of active saves.
//
// Filling: qxfill(b, n) returns with at least n bytes readable at cur, also when
// the input ends earlier (see End of input). To make room it may move the held
// bytes to new memory, and it drops the bytes in front of the cursor, or, while
// a save is active, in front of save; every byte from save onward stays. When
// bytes move, cur, lim, bot, mark and save move with them, so code that keeps
// positions across a fill keeps them as offsets (from save, or from the start
// of the input), never as pointers. discarded grows by exactly the number of
// bytes dropped.
//
// Saves: qxsave(b) starts a save and returns the cursor's offset from the
// earliest active save (0 for the first, which makes the cursor the new save);
// qxrestore(b, x) ends the latest save and returns the position x bytes after
// save. Saves nest and end in reverse order. Lookahead automata save the cursor
// before they read ahead and go back to it after; substring bindings save the
// start of the text they copy.
//
// End of input: past the last byte of the input the buffer holds bytes 0. A
// byte 0 or 1 is what the parser's end-of-input test looks for (the start
// symbol may be followed by %d0-1), so a grammar whose text cannot hold those
// bytes sees the end of input where it ends. A parser whose grammar can match
// byte 0 could read the padding as data and run on for ever; the buffer stops
// that: a fill asked for while the parse itself (no save active) has consumed
// padding, or while the cursor is more than qxbuf_max_padding bytes past the
// end, fails the parse at the end of the input (qxparse_error, "input ended").
//
// Sources: a file descriptor (fd2qxbuf, or the constructor taking an int), a
// block of memory (mem2qxbuf: read in place, never written, copied only when
// the parser reaches its last bytes) and a std::istream (istream2qxbuf). Reads
// ask the source for what is there: on a pipe or a terminal a fill waits only
// for the bytes it needs, which is what "-lazyfill" parsers rely on.
//
// Runs (parsers written with "-cpp"): a repetition of a byte set is consumed
// with qxspan, which finds where the run ends among the bytes the buffer holds,
// so that the parser asks for more input only where they end (as it would one
// byte at a time). For large sets qxspan_ranges tests sixteen bytes at a time
// on x86-64 (with GCC or Clang): through range comparisons for sets of up to
// four ranges, written into the parser, else through nibble tables where the
// processor has SSSE3, found as the program starts.
//
// Nesting: the parsing function of a definition that can call itself again,
// through a cycle of the grammar, counts itself in depth while it runs, and the
// parse fails where such a function would make depth exceed depth_limit ("nesting
// deeper than the limit of N" in parsers written with "-cpp"; Parse_error in the
// dialect), at the input offset where the function was entered. Functions of
// other definitions count nothing: they cannot stand on the stack twice. Without
// a limit (depth_limit 0) hostile input, such as a million "[" for JSON, nests
// until the stack runs out. Depth counts functions, not levels of the text:
// in JSON one level of brackets is two, value and array.
//
// The default, qxbuf_default_depth_limit (1,000), leaves nearly all of an 8 MB
// stack to the caller in every build: over the grammars of the RFCs and ABNF
// files tried, a function of a recursive definition takes at most 112 bytes of
// stack compiled with -O2, and at most 624 bytes with -O0 or with -O0 and
// AddressSanitizer (JSON's value and array, RFC 5322's comment: 200 to 320),
// except one function of 3.5 KB in a 2 MB parser (OData); so 1,000 levels need
// 0.1 MB optimized and 0.6 MB (3.5 MB for that one) unoptimized. In JSON they are
// 500 levels of brackets, where widely used JSON parsers stop at a few hundred
// to 10,000. A program that knows its stack and its grammar sets depth_limit as
// it needs.
//
// A function of a recursive definition gives its level back as it returns:
// in parsers written with "-cpp" also when it returns through an action or a
// failure leaves it; in the dialect at its end, and where a function with a
// result type is called (its action returns it) the caller restores depth after
// the call. A dialect parse that failed leaves depth as it stood at the failure:
// set it to 0 before the buffer parses again.
//
// Failures (parsers written with "-cpp"): the parser calls qxfail, which throws
// a qxparse_error carrying the input offset where parsing stopped, its line and
// column (counted from 1; lines end at line feeds, columns count bytes), the
// byte found there (or the end of the input), the set of bytes that would have
// been accepted there (expects(c)), and an excerpt: the line with a caret under
// that byte. what() says it in one line for people, the accepted bytes in words
// (expected_text(); bytes 0 and 1 together, the end-of-input test, as "end of
// input"). A parse can also fail with "input goes on" (finish: input follows
// what the start symbol matched), "input ended" (the parse ran past the end, in
// lookahead or a binding) and at the nesting limit.
//
// Rule events (parsers written with "-cpp"): when listener is set, every parsing
// function that returns calls listener->rule(name, begin, end) with the name of
// its definition and the half-open span [begin, end) of input offsets it
// matched. A rule is reported after the rules inside it, and never for
// lookahead, which runs no parsing function. A definition with a result type
// reports as its action returns; in one without, an action that returns
// leaves the function without reporting it.
//
// Compile-time settings (define before including):
//   QXBUF_READ_SIZE  the largest number of bytes one read asks for (65536);
//                    tests set it small to cross many fills.
//   QXBUF_EXACT      every fill moves the held bytes into a new block that ends
//                    exactly at lim, and reads no more than the fill needs, so a
//                    memory checker catches any read past lim.
#ifndef TOLVAR_QXBUF_H
#define TOLVAR_QXBUF_H

#include <unistd.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef QXBUF_READ_SIZE
#define QXBUF_READ_SIZE 65536
#endif

// How far past the end of the input the cursor may go, inside lookahead or a
// substring binding, before the parse is failed.
constexpr unsigned long qxbuf_max_padding = 65536;

// The depth_limit of a new buffer (see Nesting).
constexpr unsigned long qxbuf_default_depth_limit = 1000;

// What a parser written with "-cpp" reports for each rule it matched.
struct qxlistener {
  virtual ~qxlistener() = default;
  // name is the definition's name as written in the grammar; [begin, end) the
  // input offsets it matched.
  virtual void rule(const char *name, unsigned long begin, unsigned long end) = 0;
};

// The failure of a parse. what() says it for people, in one line: what
// stopped the parse, the byte found there and what would have been accepted,
// as in
//   parse error: found ']' (0x5d), expected '"', '-', '0'-'9', '[' or '{'
//   input goes on: found 'x' (0x78), expected end of input
//   nesting deeper than the limit of 1000
// The parts a program may look at are the fields.
class qxparse_error : public std::runtime_error {
 public:
  // found: the end of the input, or a byte the parser failed before reading
  // (at a rule that matches nothing, or at the nesting limit).
  static constexpr int end_of_input = 256, not_read = -1;

  unsigned long offset = 0;  // input offset of the byte where parsing stopped
  unsigned long line = 1;    // its line, from 1
  unsigned long column = 1;  // its column in bytes, from 1
  unsigned char expected[32] = {};  // bit c % 8 of byte c / 8: c would be accepted
  bool expects_end = false;  // only the end of the input would be accepted
  int found = not_read;      // the byte there (0-255), end_of_input or not_read
  // The line where parsing stopped as the buffer held it (at most 64 bytes
  // before the failing byte and 16 after, "..." where it is cut) and under it
  // a caret at the failing byte: two lines, each ending in a line feed. Control
  // bytes other than tab show as '?'; the caret line keeps the tabs and skips
  // the continuation bytes of UTF-8, so that the caret stands under its
  // character on a terminal.
  std::string excerpt;

  explicit qxparse_error(const std::string &what) : std::runtime_error(what) {}
  // Whether byte c would have been accepted where parsing stopped.
  bool expects(unsigned c) const { return c < 256 && (expected[c / 8] >> (c % 8) & 1); }
  // What would have been accepted, for people: the bytes as C character
  // literals ('a', '\n') or as 0x1b, runs of three or more as 'a'-'z', joined
  // by ", " and a last " or "; bytes 0 and 1 together, the parser's test for
  // the end of the input, as "end of input" (last). "nothing" when no byte and
  // not the end would be accepted.
  std::string expected_text() const {
    if (expects_end) return "end of input";
    std::vector<std::string> items;
    bool end = expects(0) && expects(1);
    for (unsigned c = end ? 2 : 0; c < 256;) {
      if (!expects(c)) {
        ++c;
        continue;
      }
      unsigned hi = c;
      while (hi + 1 < 256 && expects(hi + 1)) ++hi;
      if (hi >= c + 2) {
        items.push_back(byte_text(c) + '-' + byte_text(hi));
      } else {
        for (unsigned x = c; x <= hi; ++x) items.push_back(byte_text(x));
      }
      c = hi + 1;
    }
    if (end) items.push_back("end of input");
    if (items.empty()) return "nothing";
    std::string res = items[0];
    for (std::size_t i = 1; i < items.size(); ++i)
      res += (i + 1 == items.size() ? " or " : ", ") + items[i];
    return res;
  }
  // found for people: "end of input", or the byte as in expected_text with
  // its value, as in ' ' (0x20); "" when not read.
  std::string found_text() const {
    if (found == end_of_input) return "end of input";
    if (found == not_read) return "";
    std::string res = byte_text(static_cast<unsigned>(found));
    if (res[0] != '\'') return res;
    char buf[16];
    snprintf(buf, sizeof buf, " (0x%x)", static_cast<unsigned>(found));
    return res + buf;
  }

  // A byte as a C character literal when it is printable or a tab, line feed
  // or carriage return, else as 0x%x.
  static std::string byte_text(unsigned c) {
    char buf[16];
    if (c == '\t' || c == '\n' || c == '\r')
      snprintf(buf, sizeof buf, "'\\%c'", c == '\t' ? 't' : c == '\n' ? 'n' : 'r');
    else if (c == '\'' || c == '\\')
      snprintf(buf, sizeof buf, "'\\%c'", static_cast<char>(c));
    else if (c >= 0x20 && c < 0x7F)
      snprintf(buf, sizeof buf, "'%c'", static_cast<char>(c));
    else
      snprintf(buf, sizeof buf, "0x%x", c);
    return buf;
  }

 private:
  friend struct qxbuf_t;
  // e with the message what.
  qxparse_error(const qxparse_error &e, const std::string &what) : qxparse_error(e) {
    static_cast<std::runtime_error &>(*this) = std::runtime_error(what);
  }
};

struct qxbuf_t {
  // The fields the generated code uses (see the top of this header).
  unsigned char *lim = nullptr;
  unsigned char *cur = nullptr;
  unsigned char *bot = nullptr;
  unsigned char *mark = nullptr;
  unsigned char *save = nullptr;
  unsigned long discarded = 0;
  unsigned save_count = 0;
  // Rule events, for parsers written with "-cpp"; nullptr for none.
  qxlistener *listener = nullptr;
  // Nesting (see the top of this header): the functions of recursive
  // definitions now running, and how many may run at once (0: no limit).
  unsigned long depth = 0;
  unsigned long depth_limit = qxbuf_default_depth_limit;

  // Reads the file descriptor (not closed here).
  explicit qxbuf_t(int fd) : fd_(fd) { start(); }
  // Reads the n bytes at data, which must stay unchanged while the parser runs.
  qxbuf_t(const void *data, std::size_t n) {
    // Read in place: the buffer never writes below end_.
    bot = cur = mark = const_cast<unsigned char *>(static_cast<const unsigned char *>(data));
    lim = end_ = bot + n;
    ended_ = true;
  }
  // Reads the stream.
  explicit qxbuf_t(std::istream &in) : in_(&in) { start(); }
  ~qxbuf_t() { std::free(store_); }
  qxbuf_t(const qxbuf_t &) = delete;
  qxbuf_t &operator=(const qxbuf_t &) = delete;

  // The input offset of the cursor.
  unsigned long position() const { return static_cast<unsigned long>(cur - bot) + discarded; }
  // Whether the cursor stands exactly at the end of the input (reads one byte
  // ahead to know). A parse that returned with the cursor elsewhere matched a
  // prefix of the input (before the end) or read into the padding (after it).
  bool at_end() {
    fill(1);
    return ended_ && cur == end_;
  }
  // Ends a parse whose start function returned: fails unless the cursor stands
  // at the end of the input ("input goes on" where it stopped before the end,
  // "input ended" at the end when the parse read past it).
  void finish() {
    if (!ended_ || cur < end_) fill(1);
    if (ended_ && cur > end_) {
      cur = end_;
      fail_at(position(), nullptr, 0, "input ended", expect_t::none);
    }
    if (!(ended_ && cur == end_)) fail_at(position(), nullptr, 0, "input goes on", expect_t::end);
  }

  // Makes at least n bytes readable at cur (see Filling).
  void fill(unsigned n) {
    if (lim - cur >= static_cast<std::ptrdiff_t>(n)) return;
    refill(n);
  }
  // fill when fewer than n bytes are readable at cur: kept out of line, so that
  // the code around a fill check stays small.
  [[gnu::noinline]] [[gnu::cold]] void refill(unsigned n) {
    if (ended_ && cur > end_ &&
        (!save || static_cast<unsigned long>(cur - end_) > qxbuf_max_padding)) {
      cur = end_;
      save = nullptr;
      save_count = 0;
      fail_at(position(), nullptr, 0, "input ended", expect_t::none);
    }
    unsigned char *keep = save ? save : cur;
    std::size_t held = static_cast<std::size_t>(lim - keep);
    std::size_t need = static_cast<std::size_t>(cur - keep) + n;
#ifdef QXBUF_EXACT
    std::size_t room = need;
#else
    std::size_t room = need + QXBUF_READ_SIZE;
    if (room < 2 * cap_) room = 2 * cap_;
    if (store_ && keep != store_ && need + QXBUF_READ_SIZE / 2 <= cap_) room = cap_;
#endif
    move_to(keep, room, held);
    // Read until n bytes are there or the input ends.
    while (!ended_ && lim - cur < static_cast<std::ptrdiff_t>(n)) {
      std::size_t want = static_cast<std::size_t>(store_ + cap_ - lim);
#ifdef QXBUF_EXACT
      want = static_cast<std::size_t>(cur + n - lim);
#endif
      if (want > QXBUF_READ_SIZE) want = QXBUF_READ_SIZE;
      std::size_t got = read_some(lim, want);
      if (got == 0) {
        ended_ = true;
        end_ = lim;
      }
      lim += got;
    }
    if (lim - cur < static_cast<std::ptrdiff_t>(n)) {
      std::size_t pad = static_cast<std::size_t>(cur + n - lim);
      std::memset(lim, 0, pad);
      lim += pad;
    }
  }

  // Fails the parse with the cursor's position and the accepted bytes given as
  // len / 2 inclusive ranges (lo, hi), each two bytes of runs.
  [[noreturn]] [[gnu::cold]] void fail(const char *runs, std::size_t len) {
    fail_at(position(), runs, len, "parse error");
  }
  // Fails the parse where a function of a recursive definition is entered one
  // level deeper than depth_limit (see Nesting); that level is not counted.
  [[noreturn]] [[gnu::noinline]] [[gnu::cold]] void too_deep() {
    --depth;
    std::string what = "nesting deeper than the limit of " + std::to_string(depth_limit);
    fail_at(position(), nullptr, 0, what.c_str(), expect_t::none);
  }
  // What a failure says was expected: the bytes of its runs, the end of the
  // input alone, or nothing (the parse stopped for another reason).
  enum class expect_t { bytes, end, none };
  // The same at input offset pos, which must still be held (at or after bot).
  [[noreturn]] [[gnu::cold]] void fail_at(unsigned long pos, const char *runs, std::size_t len,
                                          const char *what, expect_t expect = expect_t::bytes) {
    qxparse_error e(what);
    e.offset = pos;
    // Lines and columns: the lines of the dropped bytes were counted as they
    // were dropped, but for those dropped from the caller's memory; the rest
    // are counted here.
    e.line = lines_;
    unsigned long line_start = line_start_;
    if (uncounted_) {
      auto feeds = line_feeds(uncounted_, uncounted_end_);
      e.line += feeds.first;
      // Line feeds dropped later, from the buffer's own store, end later lines.
      if (feeds.second && line_start_ == 0)
        line_start = static_cast<unsigned long>(feeds.second - uncounted_) + 1;
    }
    const unsigned char *stop = bot + (pos - discarded);
    if (stop > lim) stop = lim;
    for (const unsigned char *p = bot; p < stop; ++p)
      if (*p == '\n') {
        ++e.line;
        line_start = static_cast<unsigned long>(p - bot) + discarded + 1;
      }
    e.column = pos - line_start + 1;
    for (std::size_t i = 0; i + 1 < len; i += 2)
      for (unsigned c = static_cast<unsigned char>(runs[i]);
           c <= static_cast<unsigned char>(runs[i + 1]); ++c)
        e.expected[c / 8] |= static_cast<unsigned char>(1u << (c % 8));
    e.expects_end = expect == expect_t::end;
    // The bytes of the input held, without the padding after its end.
    const unsigned char *held = ended_ && end_ < lim ? end_ : lim;
    const unsigned char *at = bot + (pos - discarded);
    if (ended_ && at >= end_)
      e.found = qxparse_error::end_of_input;
    else if (at < lim)
      e.found = *at;
    if (at > held) at = held;
    bool dropped = line_start < discarded;  // the start of the line is no longer held
    e.excerpt = excerpt(dropped ? bot : bot + (line_start - discarded), dropped, at, held);
    std::string message = what;
    if (expect != expect_t::none) {
      std::string found = e.found_text();
      message += ": ";
      if (!found.empty()) message += "found " + found + ", ";
      message += "expected " + e.expected_text();
    }
    throw qxparse_error(e, message);
  }

 private:
  int fd_ = -1;
  std::istream *in_ = nullptr;
  unsigned char *store_ = nullptr;  // owned memory, or nullptr while reading in place
  std::size_t cap_ = 0;
  bool ended_ = false;              // the source has no more bytes
  unsigned char *end_ = nullptr;    // once ended_: one past the last input byte
  unsigned long lines_ = 1;         // 1 + the line feeds among the dropped bytes
  unsigned long line_start_ = 0;    // offset after the last dropped line feed
  // Read in place: the bytes of the caller's memory dropped when the buffer
  // first moved (at offset 0), whose lines are counted only where a failure
  // needs them (that memory holds them as long as the parse runs), and not in
  // lines_ and line_start_.
  const unsigned char *uncounted_ = nullptr, *uncounted_end_ = nullptr;

  // The line from from (its start, or bot when its start was dropped) through
  // the failing byte at, up to held, and a caret line under it (see
  // qxparse_error::excerpt).
  static std::string excerpt(const unsigned char *from, bool dropped, const unsigned char *at,
                             const unsigned char *held) {
    auto continuation = [](unsigned char c) { return c >= 0x80 && c < 0xC0; };
    bool cut_before = dropped || at - from > 64;
    if (at - from > 64) from = at - 64;
    // A cut line starts and ends at a character, not inside one.
    if (cut_before)
      while (from < at && continuation(*from)) ++from;
    const unsigned char *to = at;
    while (to < held && *to != '\n' && to - at < 16) ++to;
    bool cut_after = to < held && *to != '\n';
    if (cut_after)
      while (to > at && continuation(*to)) --to;
    else if (to - at > 1 && to[-1] == '\r')
      --to;  // the end of a CRLF line
    std::string text = cut_before ? "..." : "", caret = cut_before ? "   " : "";
    for (const unsigned char *p = from; p < to; ++p) {
      bool shown = *p == '\t' || *p >= 0x80 || (*p >= 0x20 && *p < 0x7F);
      text += shown ? static_cast<char>(*p) : '?';
      if (p < at && !continuation(*p)) caret += *p == '\t' ? '\t' : ' ';
    }
    if (cut_after) text += "...";
    return text + "\n" + caret + "^\n";
  }

  // An empty store, so that the cursor is a real position (a save of it is
  // active) before the first fill.
  void start() {
    store_ = static_cast<unsigned char *>(std::malloc(1));
    if (!store_) throw std::bad_alloc();
    cap_ = 1;
    bot = cur = lim = mark = store_;
  }

  // The number of line feeds among [p, end) and the last of them (nullptr for
  // none): eight bytes at a time, a line feed being a zero byte of the word xor
  // 0x0a0a...
  static std::pair<unsigned long, const unsigned char *> line_feeds(const unsigned char *p,
                                                                    const unsigned char *end) {
    const std::uint64_t ones = 0x0101010101010101ull, low7 = 0x7f7f7f7f7f7f7f7full;
    unsigned long n = 0;
    const unsigned char *word = nullptr;  // the last word that holds a line feed
    const unsigned char *q = p;
    for (; end - q >= 8; q += 8) {
      std::uint64_t x;
      std::memcpy(&x, q, 8);
      x ^= 0x0a * ones;
      std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
      n += static_cast<unsigned long>(((zero >> 7) * ones) >> 56);
      if (zero) word = q;
    }
    const unsigned char *last = nullptr;
    for (; q < end; ++q)
      if (*q == '\n') {
        ++n;
        last = q;
      }
    if (!last && word)
      for (last = word + 7; *last != '\n'; --last) {
      }
    return {n, last};
  }

  // Counts the line feeds among the held bytes [p, end), which are about to be
  // dropped, and notes where the last of them ends a line.
  void count_lines(const unsigned char *p, const unsigned char *end) {
    auto feeds = line_feeds(p, end);
    if (!feeds.second) return;
    lines_ += feeds.first;
    line_start_ = static_cast<unsigned long>(feeds.second - bot) + discarded + 1;
  }

  // Drops the bytes before keep and puts the held bytes [keep, lim) at the
  // start of a store of room bytes (the same store when it fits).
  void move_to(unsigned char *keep, std::size_t room, std::size_t held) {
    if (store_) {
      count_lines(bot, keep);
    } else {
      uncounted_ = bot;
      uncounted_end_ = keep;
    }
    discarded += static_cast<unsigned long>(keep - bot);
    unsigned char *to = store_;
#ifndef QXBUF_EXACT
    if (!store_ || room > cap_)
#endif
    {
      to = static_cast<unsigned char *>(std::malloc(room ? room : 1));
      if (!to) throw std::bad_alloc();
    }
    if (held) std::memmove(to, keep, held);
    auto moved = [&](unsigned char *p) { return to + (p - keep); };
    cur = moved(cur);
    mark = (save && mark >= keep && mark <= lim) ? moved(mark) : cur;
    if (save) save = to;
    if (ended_) end_ = moved(end_);
    lim = to + held;
    bot = to;
    if (to != store_) {
      std::free(store_);
      store_ = to;
      cap_ = room ? room : 1;
    }
  }

  // Reads up to want bytes to p; 0 at the end of the input or on an error.
  std::size_t read_some(unsigned char *p, std::size_t want) {
    if (in_) {
      std::streamsize avail = in_->rdbuf()->in_avail();
      std::streamsize ask = avail > 0 ? std::min<std::streamsize>(avail, static_cast<std::streamsize>(want)) : 1;
      in_->read(reinterpret_cast<char *>(p), ask);
      return static_cast<std::size_t>(in_->gcount());
    }
    if (fd_ < 0) return 0;
    for (;;) {
      ssize_t got = ::read(fd_, p, want);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }
};

// Reports the match of a parsing function to the buffer's listener when the
// function returns, by its end or by a return statement in an action, and not
// when it fails (an exception leaves it). Parsers written with "-cpp" start each
// function with one. A listener must not throw.
class qxrule_event {
 public:
  // b may be nullptr: no event.
  qxrule_event(qxbuf_t *b, const char *name) : b_(b && b->listener ? b : nullptr), name_(name) {
    if (b_) {
      begin_ = b->position();
      exceptions_ = std::uncaught_exceptions();
    }
  }
  ~qxrule_event() {
    if (b_ && b_->listener && std::uncaught_exceptions() == exceptions_)
      b_->listener->rule(name_, begin_, b_->position());
  }
  qxrule_event(const qxrule_event &) = delete;
  qxrule_event &operator=(const qxrule_event &) = delete;

 private:
  qxbuf_t *b_;  // nullptr when the buffer has no listener
  const char *name_;
  unsigned long begin_ = 0;
  int exceptions_ = 0;
};

// One more level of nesting for as long as it lives, failing the parse past the
// buffer's depth_limit. Parsers written with "-cpp" start each function of a
// recursive definition with one, so that the level is given back however the
// function is left.
class qxdepth {
 public:
  explicit qxdepth(qxbuf_t *b) : b_(b) {
    if (++b->depth > b->depth_limit && b->depth_limit != 0) b->too_deep();
  }
  // The same in a function that keeps the cursor, cur, apart from the buffer's.
  qxdepth(qxbuf_t *b, unsigned char *cur) : b_(b) {
    if (++b->depth > b->depth_limit && b->depth_limit != 0) {
      b->cur = cur;
      b->too_deep();
    }
  }
  ~qxdepth() { --b_->depth; }
  qxdepth(const qxdepth &) = delete;
  qxdepth &operator=(const qxdepth &) = delete;

 private:
  qxbuf_t *b_;
};

// The entry points the generated code calls.
inline void qxfill(qxbuf_t *b, unsigned n) { b->fill(n); }
inline long qxsave(qxbuf_t *b) {
  long x = 0;
  b->save_count++;
  if (b->save)
    x = b->cur - b->save;
  else
    b->save = b->cur;
  return x;
}
inline unsigned char *qxrestore(qxbuf_t *b, long x) {
  unsigned char *p = b->save + x;
  if (--b->save_count == 0) b->save = nullptr;
  return p;
}
[[noreturn]] [[gnu::cold]] inline void qxfail(qxbuf_t *b, const char *runs, std::size_t len) {
  b->fail(runs, len);
}
inline void qxfinish(qxbuf_t *b) { b->finish(); }

// The same for the code of parsers written with "-cpp", which keeps the cursor
// of the buffer in a local variable while a function runs: it is stored back
// into cur before every call of another function, action, event and return,
// and these take it as an argument. qxrefill makes n bytes readable at cur and
// returns where cur now is (the held bytes may have moved).
[[gnu::cold]] inline unsigned char *qxrefill(qxbuf_t *b, unsigned char *cur, unsigned n) {
  b->cur = cur;
  b->refill(n);
  return b->cur;
}
// The same inside lookahead, which keeps every byte from keep (at or before
// cur) on, as a save does; returns where keep now is.
[[gnu::cold]] inline unsigned char *qxrefill_keeping(qxbuf_t *b, unsigned char *keep,
                                                     unsigned char *cur, unsigned n) {
  std::ptrdiff_t off = cur - keep;
  b->cur = cur;
  if (b->save) {
    b->refill(n);
  } else {
    b->save = keep;
    b->save_count++;
    b->refill(n);
    b->save = nullptr;
    b->save_count--;
  }
  return b->cur - off;
}
inline long qxsave(qxbuf_t *b, unsigned char *cur) {
  b->cur = cur;
  return qxsave(b);
}
[[noreturn]] [[gnu::cold]] inline void qxfail(qxbuf_t *b, unsigned char *cur, const char *runs,
                                              std::size_t len) {
  b->cur = cur;
  b->fail(runs, len);
}
// Fails where lookahead stopped, at, which is still held.
[[noreturn]] [[gnu::cold]] inline void qxfail_at(qxbuf_t *b, unsigned char *at, const char *runs,
                                                 std::size_t len) {
  b->cur = at;
  b->fail(runs, len);
}

// The end of the run of bytes at p, before lim, whose bit is set in table: the
// first byte before lim that is not in the set, or lim. Parsers written with
// "-cpp" consume a repetition of a byte set with it, one fill check per run
// instead of one per byte.
inline unsigned char *qxspan(const unsigned char *table, unsigned bit, unsigned char *p,
                             unsigned char *lim) {
  while (lim - p >= 4) {
    if (!(table[p[0]] & bit)) return p;
    if (!(table[p[1]] & bit)) return p + 1;
    if (!(table[p[2]] & bit)) return p + 2;
    if (!(table[p[3]] & bit)) return p + 3;
    p += 4;
  }
  while (p < lim && (table[*p] & bit)) ++p;
  return p;
}

// Runs of large sets, sixteen bytes at a time without a branch per byte, so
// that the end of a run costs no mispredicted jump (parsers use them for large
// sets, whose runs tend to be long). R are the set's byte ranges as pairs lo,
// hi (inclusive). Each returns where the run from p ends or the last position
// before lim from which sixteen bytes cannot be read, where qxspan goes on.
#if defined(__GNUC__) && defined(__x86_64__)
#define QXBUF_VECTOR_RUNS 1

// Whether the processor has SSSE3 (false until the program's initialization
// has found out, which only makes the runs before slower).
inline const bool qxbuf_has_ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);

// The set as two tables of the low four bits of a byte: bit h of lo[l] says
// whether byte 16 h + l, below 128, is in the set; hi[l] the same for 16 (h + 8) + l.
template <int... R>
struct qxnibbles {
  unsigned char lo[16], hi[16];
  constexpr qxnibbles() : lo(), hi() {
    constexpr int r[] = {R...};
    for (std::size_t i = 0; i < sizeof r / sizeof r[0]; i += 2)
      for (int c = r[i]; c <= r[i + 1]; ++c) {
        unsigned char &row = c < 128 ? lo[c % 16] : hi[c % 16];
        row = static_cast<unsigned char>(row | 1u << (c / 16 % 8));
      }
  }
};

// With SSSE3 (only called where qxbuf_has_ssse3 holds): a byte is looked up in
// the tables by its low four bits, and the bit of its high four picked out.
template <int... R>
__attribute__((target("ssse3"), noinline)) unsigned char *qxspan_nibbles(unsigned char *p,
                                                                          unsigned char *lim) {
  static constexpr qxnibbles<R...> set{};
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(set.lo));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(set.hi));
  const __m128i bit_lo = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i bit_hi = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i low4 = _mm_set1_epi8(15);
  while (lim - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i l = _mm_and_si128(x, low4);
    __m128i h = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
    __m128i a = _mm_and_si128(_mm_shuffle_epi8(lo, l), _mm_shuffle_epi8(bit_lo, h));
    __m128i b = _mm_and_si128(_mm_shuffle_epi8(hi, l), _mm_shuffle_epi8(bit_hi, h));
    __m128i out = _mm_cmpeq_epi8(_mm_or_si128(a, b), _mm_setzero_si128());
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(out));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
  return p;
}

// With SSE2, for sets of a few ranges: a byte is compared with each range.
template <int... R>
inline unsigned char *qxspan_pairs(unsigned char *p, unsigned char *lim) {
  static constexpr int r[] = {R...};
  while (lim - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i in = _mm_setzero_si128();
    for (std::size_t i = 0; i < sizeof r / sizeof r[0]; i += 2) {
      // lo <= c <= hi exactly when c - lo, as unsigned bytes, is at most hi - lo.
      __m128i above = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(r[i])));
      __m128i width = _mm_set1_epi8(static_cast<char>(r[i + 1] - r[i]));
      in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_max_epu8(above, width), width));
    }
    unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
  return p;
}
#endif

// qxspan for the set of the ranges R, which table and bit also hold: through
// qxspan_pairs for a set of at most four ranges (inlined: no call and no
// tables to load for the short runs that are most of them, such as JSON
// strings), else through qxspan_nibbles where the processor has SSSE3; then
// byte by byte.
template <int... R>
inline unsigned char *qxspan_ranges(const unsigned char *table, unsigned bit, unsigned char *p,
                                    unsigned char *lim) {
  static_assert(sizeof...(R) % 2 == 0, "ranges come as pairs");
#ifdef QXBUF_VECTOR_RUNS
  if (sizeof...(R) <= 8)
    p = qxspan_pairs<R...>(p, lim);
  else if (qxbuf_has_ssse3)
    p = qxspan_nibbles<R...>(p, lim);
#endif
  return qxspan(table, bit, p, lim);
}

// New buffers; the caller deletes them when done.
inline qxbuf_t *fd2qxbuf(int fd) { return new qxbuf_t(fd); }
inline qxbuf_t *mem2qxbuf(const void *data, std::size_t n) { return new qxbuf_t(data, n); }
inline qxbuf_t *istream2qxbuf(std::istream &in) { return new qxbuf_t(in); }

#endif
