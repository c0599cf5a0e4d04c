// The failures of the generated parsers' buffer, as a program and a person see
// them: the message, the byte found, the accepted bytes in words, and the
// line with a caret under the failing byte.
//
// Reads of at most 8 bytes, so that a long line loses its start to the fills
// before the parse fails in it.
#define QXBUF_READ_SIZE 8
#include "runtime/qxbuf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// The bytes lo..hi of each pair, as the generated code passes accepted bytes.
std::string runs(std::initializer_list<std::pair<unsigned char, unsigned char>> pairs) {
  std::string res;
  for (auto [lo, hi] : pairs) res += std::string{static_cast<char>(lo), static_cast<char>(hi)};
  return res;
}

// The failure of a parse of text that stops at offset at, accepting set there.
qxparse_error failure(const std::string &text, std::size_t at, const std::string &set) {
  qxbuf_t b(text.data(), text.size());
  b.fill(static_cast<unsigned>(at + 1));
  b.cur += at;
  try {
    b.fail(set.data(), set.size());
  } catch (const qxparse_error &e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return qxparse_error("");
}

TEST(QxbufFailure, MessagesAndExcerpts) {
  struct {
    const char *name;
    std::string text;
    std::size_t at;
    std::string set;
    const char *what;
    std::string excerpt;
    unsigned long line, column;
  } cases[] = {
      {"a byte", "{\"a\": [1, 2,]}", 12, runs({{'"', '"'}, {'0', '9'}, {'[', '['}}),
       "parse error: found ']' (0x5d), expected '\"', '0'-'9' or '['",
       "{\"a\": [1, 2,]}\n            ^\n", 1, 13},
      {"the end", "ab", 2, runs({{0, 1}, {'c', 'c'}}),
       "parse error: found end of input, expected 'c' or end of input", "ab\n  ^\n", 1, 3},
      {"only the end", "ab", 1, runs({{0, 1}}),
       "parse error: found 'b' (0x62), expected end of input", "ab\n ^\n", 1, 2},
      {"a second line with a tab", "x\n\tab c", 6, runs({{'d', 'd'}}),
       "parse error: found 'c' (0x63), expected 'd'", "\tab c\n\t   ^\n", 2, 5},
      {"UTF-8 before the byte", "caf\xc3\xa9 x", 6, runs({{'y', 'y'}}),
       "parse error: found 'x' (0x78), expected 'y'", "caf\xc3\xa9 x\n     ^\n", 1, 7},
      {"a CRLF line", "ab\r\ncd", 1, runs({{'a', 'a'}}),
       "parse error: found 'b' (0x62), expected 'a'", "ab\n ^\n", 1, 2},
      {"at the carriage return", "ab\r\ncd", 2, runs({{'\n', '\n'}}),
       "parse error: found '\\r' (0xd), expected '\\n'", "ab?\n  ^\n", 1, 3},
      {"a control byte", "a\x1b", 1, runs({{'\t', '\t'}, {'\'', '\''}, {'\\', '\\'}}),
       "parse error: found 0x1b, expected '\\t', '\\'' or '\\\\'", "a?\n ^\n", 1, 2},
      {"two bytes and high bytes", "x", 0, runs({{'a', 'b'}, {0x80, 0xff}}),
       "parse error: found 'x' (0x78), expected 'a', 'b' or 0x80-0xff", "x\n^\n", 1, 1},
      {"byte 0 alone is a byte", "x", 0, runs({{0, 0}}),
       "parse error: found 'x' (0x78), expected 0x0", "x\n^\n", 1, 1},
      {"nothing accepted", "x", 0, "", "parse error: found 'x' (0x78), expected nothing",
       "x\n^\n", 1, 1},
      {"a long line, cut before", std::string(100, 'a') + "b", 100, runs({{'a', 'a'}}),
       "parse error: found 'b' (0x62), expected 'a'",
       "..." + std::string(64, 'a') + "b\n" + std::string(67, ' ') + "^\n", 1, 101},
      {"a long line, cut after", "aab" + std::string(30, 'c') + "\nd", 2, runs({{'a', 'a'}}),
       "parse error: found 'b' (0x62), expected 'a'",
       "aab" + std::string(15, 'c') + "...\n  ^\n", 1, 3},
  };
  for (const auto &c : cases) {
    qxparse_error e = failure(c.text, c.at, c.set);
    EXPECT_STREQ(e.what(), c.what) << c.name;
    EXPECT_EQ(e.excerpt, c.excerpt) << c.name;
    EXPECT_EQ(e.offset, c.at) << c.name;
    EXPECT_EQ(e.line, c.line) << c.name;
    EXPECT_EQ(e.column, c.column) << c.name;
  }
}

TEST(QxbufFailure, AcceptedBytesStayExact) {
  // Bytes 0 and 1 read as the end of the input, but expects() names the bytes.
  qxparse_error e = failure("x", 0, runs({{0, 1}, {'a', 'a'}}));
  EXPECT_TRUE(e.expects(0));
  EXPECT_TRUE(e.expects(1));
  EXPECT_TRUE(e.expects('a'));
  EXPECT_FALSE(e.expects('b'));
  EXPECT_FALSE(e.expects(256));
  EXPECT_FALSE(e.expects_end);
  EXPECT_EQ(e.expected_text(), "'a' or end of input");
  EXPECT_EQ(e.found, 'x');
  EXPECT_EQ(e.found_text(), "'x' (0x78)");
}

// The failures that are not about one byte: input after what the start symbol
// matched, a parse that read past the end, the nesting limit.
TEST(QxbufFailure, EndAndNesting) {
  {
    qxbuf_t b("ab", 2);
    b.cur += 1;
    try {
      b.finish();
      ADD_FAILURE() << "finish took input that goes on";
    } catch (const qxparse_error &e) {
      EXPECT_STREQ(e.what(), "input goes on: found 'b' (0x62), expected end of input");
      EXPECT_TRUE(e.expects_end);
      EXPECT_EQ(e.expected_text(), "end of input");
      EXPECT_FALSE(e.expects('b'));
      EXPECT_FALSE(e.expects(0));
    }
  }
  {
    qxbuf_t b("a", 1);
    b.fill(3);
    b.cur += 2;
    try {
      b.finish();
      ADD_FAILURE() << "finish took a parse past the end";
    } catch (const qxparse_error &e) {
      EXPECT_STREQ(e.what(), "input ended");
      EXPECT_EQ(e.offset, 1u);
      EXPECT_EQ(e.found, qxparse_error::end_of_input);
      EXPECT_EQ(e.excerpt, "a\n ^\n");
    }
  }
  {
    qxbuf_t b("((", 2);
    b.depth_limit = 1;
    qxdepth outer(&b);
    b.cur += 1;
    try {
      qxdepth inner(&b);
      ADD_FAILURE() << "no failure past the nesting limit";
    } catch (const qxparse_error &e) {
      EXPECT_STREQ(e.what(), "nesting deeper than the limit of 1");
      EXPECT_EQ(e.excerpt, "((\n ^\n");
    }
  }
}

// A stream: a byte not read yet is not named, and a line whose start the
// fills dropped is shown from the first byte held, marked as cut.
TEST(QxbufFailure, StreamedInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = "x\n" + std::string(40, 'a') + "b";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  qxbuf_t b(fds[0]);
  try {
    b.fail("aa", 2);
  } catch (const qxparse_error &e) {
    EXPECT_STREQ(e.what(), "parse error: expected 'a'");
    EXPECT_EQ(e.found, qxparse_error::not_read);
    EXPECT_EQ(e.found_text(), "");
  }
  while (b.position() < 42) {
    b.fill(1);
    ++b.cur;
  }
  b.fill(1);
  ASSERT_GT(b.discarded, 2u);
  try {
    b.fail("aa", 2);
  } catch (const qxparse_error &e) {
    EXPECT_STREQ(e.what(), "parse error: found 'b' (0x62), expected 'a'");
    EXPECT_EQ(e.line, 2u);
    EXPECT_EQ(e.column, 41u);
    std::string held(b.bot, b.cur);
    EXPECT_EQ(e.excerpt, "..." + held + "b\n" + std::string(3 + held.size(), ' ') + "^\n");
  }
  close(fds[0]);
}

}  // namespace
