// RFC text extraction: the line classes, the line reader with its page clean-up,
// and the collection of rule chunks that go to the grammar reader.
#include "rfc/extract.h"

#include <gc/gc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grammar/util.h"
#include "reader/parse.h"

extract_state_t extract_state;

namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A text line is what a page clean-up does not count as framing: neither blank
// nor a page break.
bool text_line(line_t l) { return !blank_line(l) && !page_break(l); }

}  // namespace

int blank_line(line_t l) {
  for (unsigned char c : l) {
    if (c == '\n') break;
    if (c != ' ' && c != '\t' && c != '\r') return 0;
  }
  return 1;
}

int page_break(line_t l) { return !l.empty() && l[0] == '\f'; }

int comment_line(line_t l) {
  for (unsigned char c : l)
    if (c != ' ' && c != '\t') return c == ';';
  return 0;
}

int rule_first_line(line_t l) {
  bool letter = false;
  for (std::size_t i = 0; i < l.size(); ++i) {
    unsigned char c = l[i];
    if (c == ' ' || c == '\t' || c == '-' || c == '_' || is_digit(c)) continue;
    if (is_letter(c)) {
      letter = true;
    } else if (c == '<') {
      // The three bytes <"> are how RFCs write a double quote in a rule name
      // position; anything else in angle brackets is no name.
      if (l.substr(i, 3) != "<\">") return 0;
      letter = true;
      i += 2;
    } else if (c == ':') {
      if (i + 1 < l.size() && l[i + 1] == '=') return letter;
    } else {
      return c == '=' && letter;
    }
  }
  return 0;
}

int indentation(line_t l) {
  int res = 0;
  for (unsigned char c : l) {
    if (c == ' ')
      res += 1;
    else if (c == '\t')
      res += 8;
    else
      break;
  }
  return res;
}

std::optional<line_t> get_line(FILE *f) {
  std::string buf;
  int c;
  while ((c = getc_unlocked(f)) != EOF) {
    buf.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (buf.empty()) return std::nullopt;
  return line_t(str_copy(buf), buf.size());
}

void restore_line(line_t l) { extract_state.linebuf = cons(l, extract_state.linebuf); }

// note [page clean-up]
// A paginated RFC ends each page with blank lines, a footer line and a line that
// starts with a form feed, and starts the next page with a header line and blank
// lines. When the reader meets a blank line it reads ahead up to the first two
// text lines in a row (or the end), which takes in any page break that follows.
// For each page break among those lines it drops the line just before it and up
// to 4 blank lines before that, and the line just after it and up to 4 blank
// lines after that; the page-break line itself stays, and the rule collector
// skips it. A page-break line is never dropped as another's neighbour, so a page
// that holds nothing but its header and footer cannot take a neighbouring
// page's break with it.
static std::vector<line_t> clean_page_breaks(const std::vector<line_t> &lines) {
  std::size_t n = lines.size();
  std::vector<bool> dropped(n, false);
  // The nearest line before (step -1) or after (step +1) i that is still there,
  // or n when there is none.
  auto neighbour = [&](std::size_t i, long step) {
    for (long j = static_cast<long>(i) + step; j >= 0 && j < static_cast<long>(n); j += step)
      if (!dropped[j]) return static_cast<std::size_t>(j);
    return n;
  };
  auto drop_frame = [&](std::size_t pb, long step) {
    std::size_t j = neighbour(pb, step);
    if (j == n || page_break(lines[j])) return;
    dropped[j] = true;
    for (int k = 0; k < 4; ++k) {
      j = neighbour(j, step);
      if (j == n || !blank_line(lines[j])) return;
      dropped[j] = true;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!page_break(lines[i])) continue;
    drop_frame(i, -1);
    drop_frame(i, +1);
  }
  std::vector<line_t> res;
  for (std::size_t i = 0; i < n; ++i)
    if (!dropped[i]) res.push_back(lines[i]);
  return res;
}

std::optional<line_t> next_line(FILE *f) {
  for (;;) {
    if (list_t<line_t> held = extract_state.linebuf) {
      extract_state.linebuf = held->tail;
      return held->head;
    }
    std::optional<line_t> first = get_line(f);
    if (!first || !blank_line(*first)) return first;
    std::vector<line_t> kept{*first};
    bool any_break = false;
    for (int text_run = 0; text_run < 2;) {
      std::optional<line_t> l = get_line(f);
      if (!l) break;
      kept.push_back(*l);
      any_break |= page_break(*l) != 0;
      text_run = text_line(*l) ? text_run + 1 : 0;
    }
    if (any_break) kept = clean_page_breaks(kept);
    list_builder<line_t> held;
    for (line_t l : kept) held.push_back(l);
    extract_state.linebuf = held.list();
  }
}

const char *my_strconcat_l(list_t<line_t> lines) {
  std::size_t n = 0;
  for (line_t l : each(lines)) n += l.size();
  char *res = static_cast<char *>(GC_MALLOC_ATOMIC(n + 1));
  if (!res) fail("out of memory");
  char *p = res;
  for (line_t l : each(lines)) p = std::copy(l.begin(), l.end(), p);
  *p = '\0';
  return res;
}

// The chunk of a rule that starts with first: the lines that follow it while they
// are indented at least as far and neither blank nor the first line of another
// rule; page breaks inside are skipped. The line that ends the chunk is put back.
static list_t<line_t> collect_rule(FILE *f, line_t first) {
  list_builder<line_t> res;
  res.push_back(first);
  int reference = indentation(first);
  while (std::optional<line_t> l = next_line(f)) {
    if (page_break(*l)) continue;
    if (rule_first_line(*l) || blank_line(*l) || indentation(*l) < reference) {
      restore_line(*l);
      break;
    }
    res.push_back(*l);
  }
  // The grammar language ends every definition with a period.
  res.push_back(line_t(".\n"));
  return res.list();
}

// The name a rule's first line defines: what stands before its "=" or ":=",
// without the blanks around it.
static const char *rule_name(line_t first) {
  std::size_t end = first.find('=');
  if (end == line_t::npos) end = first.size();
  if (end > 0 && first[end - 1] == ':') --end;
  std::size_t begin = 0;
  while (begin < end && (first[begin] == ' ' || first[begin] == '\t')) ++begin;
  while (end > begin && (first[end - 1] == ' ' || first[end - 1] == '\t')) --end;
  return str_copy(first.data() + begin, end - begin);
}

grammar_t extract_definitions(FILE *f, const read_options_t &read) {
  // Most chunks that look like rules are prose; their parse errors are noise.
  read_options_t chunk_read = read;
  chunk_read.print_errors = 0;
  list_builder<definition_t> res;
  // The start of the text separates like a blank line: a grammar file whose
  // first line is a rule gives that rule.
  int after_separator = 1;
  while (std::optional<line_t> l = next_line(f)) {
    if (blank_line(*l) || page_break(*l) || comment_line(*l)) {
      after_separator = 1;
    } else if (after_separator && rule_first_line(*l)) {
      const char *text = my_strconcat_l(collect_rule(f, *l));
      read_result_t r = parse_string(text, chunk_read);
      // A directive in one chunk holds for the chunks after it.
      chunk_read = r.next;
      grammar_t g = r.grammar;
      // A rule is dropped without a word when it does not parse, as most such
      // chunks are prose; one that only holds a number too large is a rule.
      if (r.error.number_too_large)
        warn("the rule %s is dropped: the number %s does not fit 64 bits\n", rule_name(*l),
             r.error.token);
      if (g)
        debugprint(0, "Extracted rule(s) from:\n%s\n", text);
      else
        debugprint(0, "Failed to extract rule(s) from:\n%s\n", text);
      for (definition_t d : each(g)) res.push_back(d);
    } else {
      after_separator = 0;
    }
  }
  return res.list();
}
