// Finding the grammar in the text of an RFC.
//
// An RFC prints its grammar as ABNF rules among plain text that is broken into
// pages. A rule starts with a line shaped like "name =" (rule_first_line) at the
// start of the text or right after a blank line, a page break, a comment line or
// another rule, and goes on
// over the following lines indented at least as far as its first line. Each such
// chunk, with the period the grammar language needs at its end, is handed to the
// grammar reader, which reads the notation of RFC 5234 and RFC 7405 (reader/
// parse.h). A "name =/" chunk adds its alternatives to the first definition of
// its name in the chunks before it, in that definition's place; one with none
// before it is the first definition, with a warning (FILE:LINE:COLUMN), as in a
// grammar file.
//
// A chunk that does not parse is dropped. Most chunks of an RFC that fail are
// no grammar at all (a sentence with "=" in it, SDP lines "v=0", pseudo-code),
// so only the ones shaped like a rule are reported, that is, whose first line is
// a rule name followed by "=", "=/" or ":=": in a plain grammar file one
// warning each, with FILE:LINE, the rule's name and where the reader stopped; in
// the text of an RFC (an input with a page break or with running text, lines
// that are no part of a rule, a blank line or a comment) one warning with their
// number, after the extraction, pointing to -d, which shows every chunk tried.
//
// Lines are views of collected bytes and keep their line feed; only a last line
// cut off by the end of the file has none. A line may hold any byte, NUL
// included. A line knows its number in its file, for the messages. The line reader removes the page footer and header around each page
// break it meets after a blank line (see note [page clean-up] in extract.cc), so
// that a rule printed across a page break reads as one.
#ifndef TOLVAR_RFC_EXTRACT_H
#define TOLVAR_RFC_EXTRACT_H

#include <cstdio>
#include <optional>
#include <string_view>

#include "grammar/bnf.h"
#include "grammar/list.h"
#include "reader/parse.h"

// A line: its bytes, and its number in the file it was read from (from 1; 0 for
// a line made up in the program).
struct line_t : std::string_view {
  unsigned long number = 0;
  line_t() = default;
  line_t(std::string_view text, unsigned long n = 0) : std::string_view(text), number(n) {}
  line_t(const char *text) : std::string_view(text) {}
};

// Extraction's process-wide state; one instance, reset by assignment.
struct extract_state_t {
  // Lines held back for later delivery, in file order. next_line delivers them
  // before it reads the file again; the list is shared by every extraction of
  // the run and never emptied between files.
  list_t<line_t> linebuf = nullptr;
  // The file get_line read last, and the number of lines it has read from it.
  FILE *numbered_file = nullptr;
  unsigned long lines_read = 0;
};
extern extract_state_t extract_state;

// 1 when every byte before the line feed (or the end) is a space, a tab or a
// carriage return; an empty line is blank.
int blank_line(line_t l);
// 1 when the line starts with a form feed.
int page_break(line_t l);
// 1 when the first byte that is not a space or a tab is ';'.
int comment_line(line_t l);
// 1 when the line can start a rule: before its first "=" (or ":=") only letters,
// digits, spaces, tabs, '-', '_' and the three bytes <"> (counting as a letter),
// with at least one letter.
int rule_first_line(line_t l);
// The leading spaces and tabs of l, 1 for a space and 8 for a tab.
int indentation(line_t l);

// The next line read directly from f; none at the end of the file.
std::optional<line_t> get_line(FILE *f);
// The next line: a held-back one if there is any, else one from f after the page
// clean-up that a blank line triggers; none at the end.
std::optional<line_t> next_line(FILE *f);
// Puts l at the front of the held-back lines, so that next_line delivers it next.
void restore_line(line_t l);
// The concatenation of the lines, as a collected NUL-terminated string.
const char *my_strconcat_l(list_t<line_t> lines);

// The definitions of every rule found in the RFC text of f, in file order. Reads
// f to its end. Each chunk is read under read, continuing from the chunk before
// (a directive holds for the chunks after it); warnings and parse errors of the
// attempts are not printed, the chunks that fail are reported as said above,
// naming the file read.source (nullptr: standard input).
grammar_t extract_definitions(FILE *f, const read_options_t &read);

#endif
