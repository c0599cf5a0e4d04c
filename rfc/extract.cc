// RFC text extraction: the line classes, the line reader with its page clean-up,
// and the collection of rule chunks that go to the grammar reader.
#include "rfc/extract.h"

#include <gc/gc.h>

#include <algorithm>
#include <string>
#include <unordered_map>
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
  if (extract_state.numbered_file != f) {
    extract_state.numbered_file = f;
    extract_state.lines_read = 0;
  }
  return line_t(std::string_view(str_copy(buf), buf.size()), ++extract_state.lines_read);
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
  return res.list();
}

// The number in the file of the nth line (from 1) of a chunk's text, which is
// its lines and a last line with the period: that one counts as the chunk's last.
static unsigned long file_line(list_t<line_t> lines, unsigned long n) {
  unsigned long res = 0;
  for (line_t l : each(lines)) {
    res = l.number;
    if (--n == 0) break;
  }
  return res;
}

// Whether a chunk's first line is shaped like a rule: after its indentation a
// rule name (a letter, then letters, digits, '-' and '_'), blanks, and "=",
// "=/" or ":=".
static bool rule_shaped(line_t first) {
  std::size_t i = 0, n = first.size();
  while (i < n && (first[i] == ' ' || first[i] == '\t')) ++i;
  if (i == n || !is_letter(first[i])) return false;
  while (i < n && (is_letter(first[i]) || is_digit(first[i]) || first[i] == '-' || first[i] == '_'))
    ++i;
  while (i < n && (first[i] == ' ' || first[i] == '\t')) ++i;
  return i < n && (first[i] == '=' || (first[i] == ':' && i + 1 < n && first[i + 1] == '='));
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

namespace {

// The definitions extracted so far, in file order, with the list cell of the
// first definition of each name, which the alternatives of a later "=/" chunk
// join.
struct extracted_t {
  list_builder<definition_t> list;
  std::unordered_map<std::string_view, list_t<definition_t>> first;

  void push_back(definition_t d) {
    list.push_back(d);
    first.emplace(d->name, list.last);
  }
  // Adds the alternatives of d to the first definition of its name; false
  // when there is none.
  bool extend(definition_t d) {
    auto it = first.find(d->name);
    if (it == first.end()) return false;
    definition_t old = it->second->head;
    it->second->head =
        make_definition(old->name, add_alternatives(old->rule, d->rule), old->attrs);
    return true;
  }
};

// A chunk shaped like a rule that did not parse, and why.
struct failed_chunk_t {
  unsigned long line;  // of its first line
  const char *name;
  std::string reason;
};

// The reader's reason for a chunk that did not parse, with its place in the file.
// The period the extraction adds is the end of the rule.
std::string stop_reason(const read_error_t &e, list_t<line_t> lines) {
  unsigned long n = 0;
  line_t last;
  for (line_t l : each(lines)) ++n, last = l;
  bool open_last = last.empty() || last.back() != '\n';
  if (!e.token || e.line > n || (e.line == n && open_last && e.column > last.size()))
    return "the reader stopped at the end of the rule";
  std::string at = std::string("the reader stopped at ") + stop_text(e);
  unsigned long line = file_line(lines, e.line);
  if (line != lines->head.number) at += " on line " + std::to_string(line) + ",";
  return at + " in column " + std::to_string(e.column);
}

}  // namespace

grammar_t extract_definitions(FILE *f, const read_options_t &read) {
  // Most chunks that look like rules are prose; their parse errors are noise.
  read_options_t chunk_read = read;
  chunk_read.print_errors = 0;
  const char *source = read.source ? read.source : "standard input";
  extracted_t res;
  std::vector<failed_chunk_t> failed;
  // Whether the input is the text of an RFC rather than a plain grammar file
  // (see rfc/extract.h): a page break, or a line of running text, says so.
  bool rfc_text = false;
  // The start of the text separates like a blank line: a grammar file whose
  // first line is a rule gives that rule.
  int after_separator = 1;
  while (std::optional<line_t> l = next_line(f)) {
    if (blank_line(*l) || page_break(*l) || comment_line(*l)) {
      after_separator = 1;
      rfc_text |= page_break(*l) != 0;
    } else if (after_separator && rule_first_line(*l)) {
      list_t<line_t> lines = collect_rule(f, *l);
      // The grammar language ends every definition with a period.
      const char *text = my_strconcat_l(append(lines, cons(line_t(".\n"), list_t<line_t>())));
      read_result_t r = parse_string(text, chunk_read);
      // A directive in one chunk holds for the chunks after it.
      chunk_read = r.next;
      grammar_t g = r.grammar;
      if (r.error.number_too_large)
        warn("the rule %s is dropped: the number %s does not fit 64 bits\n", rule_name(*l),
             r.error.token);
      else if (!g && rule_shaped(*l))
        failed.push_back({l->number, rule_name(*l), stop_reason(r.error, lines)});
      if (g)
        debugprint(0, "Extracted rule(s) from:\n%s\n", text);
      else
        debugprint(0, "Failed to extract rule(s) from:\n%s\n", text);
      // A "=/" with no definition of its name before it in the chunk gave the
      // first definition of the name in the chunk: it joins one of the chunks
      // before, if there is one.
      std::unordered_map<std::string_view, extension_t> extensions;
      for (const extension_t &e : each(r.unmatched)) extensions.emplace(e.name, e);
      for (definition_t d : each(g)) {
        auto e = extensions.find(d->name);
        if (e != extensions.end()) {
          extension_t at = e->second;
          extensions.erase(e);
          if (res.extend(d)) continue;
          at.line = file_line(lines, at.line);
          warn_unmatched(source, at);
        }
        res.push_back(d);
      }
    } else {
      after_separator = 0;
      rfc_text = true;
    }
  }
  if (rfc_text && failed.size() == 1)
    warn("%s: 1 chunk shaped like a rule does not parse and is left out (-d shows it)\n", source);
  else if (rfc_text && !failed.empty())
    warn("%s: %zu chunks shaped like rules do not parse and are left out (-d shows them)\n",
         source, failed.size());
  else
    for (const failed_chunk_t &c : failed)
      warn("%s:%lu: the rule %s is left out: %s\n", source, c.line, c.name, c.reason.c_str());
  return res.list.list();
}
