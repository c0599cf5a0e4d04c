// Name order, the escapes of generated text and the diagnostics.
#include "grammar/util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "grammar/sets.h"

namespace {

TEST(UtilTest, NameOrderTakesBytesAsSigned) {
  EXPECT_LT(strptrcmp("B", "a"), 0);
  EXPECT_LT(strptrcmp("a", "ab"), 0);
  EXPECT_GT(strptrcmp("ab", "a"), 0);
  EXPECT_EQ(strptrcmp("abc", "abc"), 0);
  // A byte of 0x80 and above is negative, so it sorts before every ASCII byte.
  EXPECT_LT(strptrcmp("\xc3", "A"), 0);
  EXPECT_GT(strptrcmp("A", "\xc3"), 0);
  // A proper prefix comes first even when the next byte is negative.
  EXPECT_LT(strptrcmp("a", "a\xc3"), 0);
  EXPECT_GT(strptrcmp("a\xc3", "a"), 0);
}

TEST(UtilTest, CharEscape) {
  struct {
    unsigned char c;
    const char *escaped;
  } cases[] = {
      {0x80, "\\200"}, {0x7F, "\\177"}, {0x1B, "\\033"}, {0x00, "\\000"}, {0xFF, "\\377"},
      {'\t', "\\t"},   {'\n', "\\n"},   {7, "\\a"},      {8, "\\b"},      {11, "\\v"},
      {12, "\\f"},     {13, "\\r"},     {'"', "\\\""},   {'\\', "\\\\"},  {' ', " "},
      {'~', "~"},      {'a', "a"},      {'}', "}"},
  };
  for (const auto &tc : cases) EXPECT_STREQ(char_escape(tc.c), tc.escaped) << int(tc.c);
}

TEST(UtilTest, SpecialAndStringEscape) {
  // The plain bytes are '!' to '}' but for the double quote and the backslash;
  // the space, '~', controls and bytes from 0x7F on are special.
  struct {
    unsigned char c;
    int special;
  } cases[] = {
      {'!', 0},  {'}', 0},  {'a', 0},  {'0', 0},  {'{', 0},  {'\'', 0}, {'#', 0},
      {' ', 1},  {'~', 1},  {'"', 1},  {'\\', 1}, {0x7F, 1}, {0x80, 1}, {0xFF, 1},
      {0x00, 1}, {'\t', 1}, {0x1F, 1},
  };
  for (const auto &tc : cases) EXPECT_EQ(special_char(tc.c), tc.special) << int(tc.c);
  const char *plain = "abc-XYZ_09";
  EXPECT_EQ(special(plain), 0);
  EXPECT_EQ(string_escape(plain), plain);  // the same string, not a copy
  EXPECT_STREQ(string_escape("a b\t\"\\\x80~"), "a b\\t\\\"\\\\\\200~");
  EXPECT_STREQ(string_escape(""), "");
}

TEST(UtilTest, DiagnosticsFollowSettings) {
  reset_process_state();
  testing::internal::CaptureStderr();
  warn("w %d\n", 1);
  internal_err("e\n");
  debugprint(1, "hidden\n");
  settings.debug = 2;
  debugprint(1, "shown\n");
  debugprint(2, "hidden\n");
  settings.print_errors = 0;
  warn("hidden\n");
  internal_err("hidden\n");
  eprintf("always\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: w 1\nInternal error: e\nshown\nalways\n");
  reset_process_state();
}

// What descriptor 2 has received, read from the file it was pointed at.
std::string file_text(FILE *f) {
  std::string res;
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) res += static_cast<char>(c);
  return res;
}

// Descriptor 2 goes to a temporary file for the life of the object.
struct descriptor_2_caught {
  FILE *file = tmpfile();
  int saved = -1;
  descriptor_2_caught() {
    fflush(stderr);
    if (file) {
      saved = dup(2);
      dup2(fileno(file), 2);
    }
  }
  ~descriptor_2_caught() {
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
    }
    if (file) fclose(file);
  }
  std::string text() { return file_text(file); }
};

TEST(UtilTest, HeldStandardErrorWritesOnRelease) {
  // Messages written while standard error is held reach the descriptor only
  // when it is released, complete and in order, also when the stream has been
  // written to before; after that each is written at once again.
  reset_process_state();
  descriptor_2_caught out;
  ASSERT_TRUE(out.file);
  eprintf("zero\n");
  hold_stderr();
  hold_stderr();
  warn("one\n");
  fprint_strset(stderr, symset_t{"b", "a"});
  eprintf("two\n");
  std::string while_held = out.text();
  release_stderr();
  std::string released = out.text();
  eprintf("three\n");
  std::string after = out.text();
  release_stderr();
  EXPECT_EQ(while_held, "zero\n");
  EXPECT_EQ(released, "zero\nWarning: one\n a b\ntwo\n");
  EXPECT_EQ(after, released + "three\n");
}

TEST(UtilTest, HeldStandardErrorIsReleasedWhenAFailureEndsTheScope) {
  // A phase that holds standard error and fails still writes what it collected,
  // before the failure's own line; one that does not hold writes as it goes.
  reset_process_state();
  descriptor_2_caught out;
  ASSERT_TRUE(out.file);
  try {
    stderr_held_t held(true);
    eprintf("one\n");
    EXPECT_EQ(out.text(), "");
    fail("stop");
  } catch (const tolvar_error &) {
  }
  EXPECT_EQ(out.text(), "one\n");
  {
    stderr_held_t held(false);
    eprintf("two\n");
    EXPECT_EQ(out.text(), "one\ntwo\n");
  }
}

TEST(UtilTest, HeldStandardErrorGoesToTheStreamItReplaced) {
  // A program that runs the tool in process points stderr at a stream of its
  // own: what is held is passed on to that stream, not to descriptor 2.
  reset_process_state();
  descriptor_2_caught out;
  ASSERT_TRUE(out.file);
  char *text = nullptr;
  std::size_t len = 0;
  FILE *caught = open_memstream(&text, &len);
  ASSERT_TRUE(caught);
  FILE *real = stderr;
  stderr = caught;
  hold_stderr();
  eprintf("one\n");
  warn("two\n");
  release_stderr();
  stderr = real;
  fclose(caught);
  std::string on_descriptor = out.text();
  EXPECT_EQ(std::string(text, len), "one\nWarning: two\n");
  EXPECT_EQ(on_descriptor, "");
  free(text);
}

}  // namespace
