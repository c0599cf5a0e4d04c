// The line classes and the line reader of RFC extraction, with its page clean-up.
#include "rfc/extract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

class ExtractTest : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
};

// A read-only stream over text, which may hold NUL bytes.
struct text_file {
  std::string text;
  FILE *f;
  explicit text_file(std::string t) : text(std::move(t)) {
    f = fmemopen(text.data(), text.size(), "r");
  }
  ~text_file() { fclose(f); }
};

std::vector<std::string> all_lines(FILE *f, std::optional<line_t> (*read)(FILE *)) {
  std::vector<std::string> res;
  while (std::optional<line_t> l = read(f)) res.emplace_back(*l);
  return res;
}

TEST_F(ExtractTest, LineClasses) {
  struct {
    const char *line;
    int blank, page, comment;
  } cases[] = {
      {"", 1, 0, 0},
      {"\n", 1, 0, 0},
      {" \t \r\n", 1, 0, 0},
      {"\r\n", 1, 0, 0},  // a blank line of a file with CRLF line ends
      {"   ", 1, 0, 0},   // a last line without its line feed
      {"  x\n", 0, 0, 0},
      {"\f\n", 0, 1, 0},
      {"\f\r\n", 0, 1, 0},
      {" \f\n", 0, 0, 0},  // the form feed must come first
      {"\v\n", 0, 0, 0},
      {"; a comment\n", 0, 0, 1},
      {" \t ;x\n", 0, 0, 1},
      {"a ; b\n", 0, 0, 0},
      {"   \n", 1, 0, 0},
  };
  for (const auto &c : cases) {
    line_t l(c.line);
    EXPECT_EQ(blank_line(l), c.blank) << '"' << c.line << '"';
    EXPECT_EQ(page_break(l), c.page) << '"' << c.line << '"';
    EXPECT_EQ(comment_line(l), c.comment) << '"' << c.line << '"';
  }
}

TEST_F(ExtractTest, RuleFirstLine) {
  struct {
    const char *line;
    int first;
  } cases[] = {
      {"ALPHA = %x41-5A\n", 1},
      {"   URI           = scheme \":\" hier-part\n", 1},
      {"\tfield_name=x\n", 1},
      {"name := value\n", 1},
      {"name:=value\n", 1},
      {"a:b = c\n", 1},      // a colon not before '=' is passed over
      {"name :\n", 0},       // ... but something must follow
      {"12 = x\n", 0},       // no letter before '='
      {" - = x\n", 0},
      {"<\"> = x\n", 1},      // the double-quote form counts as a letter
      {"<\">\n", 0},
      {"<\"", 0},             // too short for the three bytes
      {"<x> = y\n", 0},
      {"Note that x = y\n", 1},  // looks like a rule; the reader decides
      {"x, y = z\n", 0},
      {"x =/ y\n", 1},
      {"name\n", 0},
      {"", 0},
      {"DIGIT = %x30-39\r\n", 1},
      {"x\t= y", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(rule_first_line(c.line), c.first) << '"' << c.line << '"';
}

TEST_F(ExtractTest, Indentation) {
  struct {
    const char *line;
    int indent;
  } cases[] = {
      {"x\n", 0}, {"   x\n", 3}, {"\tx\n", 8}, {" \t x\n", 10}, {"    \n", 4}, {"", 0}, {"\f  x", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(indentation(c.line), c.indent) << '"' << c.line << '"';
}

// Lines keep their line feed and carriage return; a last line cut off by the end
// of the file has none; a NUL byte is an ordinary byte of a line.
TEST_F(ExtractTest, GetLineKeepsEveryByte) {
  text_file t(std::string("a\r\n\nb\0c\nlast", 12));
  EXPECT_EQ(all_lines(t.f, get_line),
            (std::vector<std::string>{"a\r\n", "\n", std::string("b\0c\n", 4), "last"}));
  text_file empty("");
  EXPECT_FALSE(get_line(empty.f));
}

// Every line knows its number in its file, through the page clean-up and the
// lines put back; a second file counts from 1 again.
TEST_F(ExtractTest, LinesKnowTheirNumbers) {
  text_file t("   a = b\n\n\nRFC footer  [Page 1]\n\f\nRFC header\n\n\n   c\n   d\n");
  std::vector<unsigned long> numbers;
  std::optional<line_t> l = next_line(t.f);
  restore_line(*l);
  while ((l = next_line(t.f))) numbers.push_back(l->number);
  EXPECT_EQ(numbers, (std::vector<unsigned long>{1, 5, 9, 10}));
  text_file other("x\ny\n");
  get_line(other.f);
  EXPECT_EQ(get_line(other.f)->number, 2u);
}

TEST_F(ExtractTest, RestoredLinesComeFirst) {
  text_file t("one\ntwo\n");
  ASSERT_EQ(*next_line(t.f), "one\n");
  restore_line("back\n");
  restore_line("front\n");
  EXPECT_EQ(all_lines(t.f, next_line), (std::vector<std::string>{"front\n", "back\n", "two\n"}));
}

TEST_F(ExtractTest, PageCleanUp) {
  struct {
    const char *name;
    const char *text;
    std::vector<std::string> delivered;
  } cases[] = {
      {"footer and header with their blank lines go",
       "   a = b\n\n\nRFC footer  [Page 1]\n\f\nRFC header\n\n\n   c\n   d\n",
       {"   a = b\n", "\f\n", "   c\n", "   d\n"}},
      {"at most four blank lines on each side",
       "x\n\n\n\n\n\n\nfooter\n\f\nheader\n\n\n\n\n\n\ny\nz\n",
       {"x\n", "\n", "\n", "\f\n", "\n", "\n", "y\n", "z\n"}},
      {"without a page break nothing goes", "x\n\n\nfooter\nheader\n",
       {"x\n", "\n", "\n", "footer\n", "header\n"}},
      {"a break after the two text lines is not seen from the blank line",
       "x\n\na\nb\nfooter\n\f\nheader\n",
       {"x\n", "\n", "a\n", "b\n", "footer\n", "\f\n", "header\n"}},
      {"a page break at the end of the file", "x\n\nfooter\n\f\n", {"x\n", "\f\n"}},
      {"a page with nothing but its frame keeps both breaks",
       "x\n\nfooter\n\f\nheader\n\nfooter\n\f\nheader\n\ny\nz\n",
       {"x\n", "\f\n", "\f\n", "y\n", "z\n"}},
      {"two page breaks in a row", "x\n\nfooter\n\f\n\f\nheader\n\ny\nz\n",
       {"x\n", "\f\n", "\f\n", "y\n", "z\n"}},
      {"carriage returns do not hide blank lines",
       "x\r\n\r\nfooter\r\n\f\r\nheader\r\n\r\ny\r\nz\r\n",
       {"x\r\n", "\f\r\n", "y\r\n", "z\r\n"}},
  };
  for (const auto &c : cases) {
    reset_process_state();
    text_file t(c.text);
    EXPECT_EQ(all_lines(t.f, next_line), c.delivered) << c.name;
  }
}

TEST_F(ExtractTest, Concatenation) {
  list_t<line_t> lines = cons(line_t("a\n"), cons(line_t(" b"), cons(line_t(".\n"), list_t<line_t>())));
  EXPECT_STREQ(my_strconcat_l(lines), "a\n b.\n");
  EXPECT_STREQ(my_strconcat_l(nullptr), "");
}

}  // namespace
