// The printer of rules, definitions and grammars.
#include "grammar/pr.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/namespaces.h"
#include "grammar/util.h"

// note [printed annotations]
// The printed form reads back as the same rules. Besides precedence, that takes
// parentheses where an annotation would attach elsewhere when read: a binding
// attaches to the element on its left and an action to the sequence before it,
// so
// - a Seq or Alt with a binding, and an Alt with an action, is written in
//   parentheses before its annotations: (a b)$v, (a|b)$v, (a|b){x};
// - the right operand of a Seq is written in parentheses when an action stands
//   in it outside parentheses, or the action would go to the whole sequence up
//   to it: a (b{x}), a (b{x} c);
// - the body of a repetition with a binding or an action is written in
//   parentheses, or they would go to the repetition: *(b$v);
// - the body of @repeat(...) is a primary, so anything else is written in
//   parentheses: @repeat(n)(a b).
// Everywhere else the form is the plain one. A string cannot hold a double
// quote or a line feed, so a literal that holds one among other bytes prints
// as the sequence of its pieces, the quote as <"> and the line feed as %d10,
// which matches the same strings (neither has a case). The reader makes no
// such literal; the term grammar does, from a definition named by prose that
// spans lines.

static bool annotated(rule_t r) { return r->binding || r->action; }

// The rule as it prints: r itself, or for a literal holding a double quote
// among other bytes or a line feed, the sequence of its pieces with r's
// annotations.
static rule_t as_printed(rule_t r) {
  if (r->kind() != rule_kind::Lit) return r;
  const char *text = r->k->text;
  if ((!strchr(text, '"') || strcmp(text, "\"") == 0) && !strchr(text, '\n')) return r;
  std::vector<rule_t> pieces;
  for (const char *p = text; *p;) {
    if (*p == '\n') {
      pieces.push_back(CHARRANGE('\n', '\n'));
      ++p;
      continue;
    }
    const char *end = *p == '"' ? p + 1 : p + strcspn(p, "\"\n");
    pieces.push_back(LIT(str_copy(p, static_cast<std::size_t>(end - p))));
    p = end;
  }
  // A lone line feed is one piece.
  if (pieces.size() == 1) return CHARRANGE_r(r, '\n', '\n');
  rule_t left = SEQ(std::vector<rule_t>(pieces.begin(), pieces.end() - 1));
  return SEQ_r(r, left, pieces.back());
}

// Whether r prints with an action outside any parentheses: its own, or one in
// the left operand of a Seq that prints flat (its right operand has its own
// parentheses then).
static bool action_outside(rule_t r) {
  if (r->action) return true;
  if (r->kind() != rule_kind::Seq || r->binding) return false;
  return action_outside(r->k->left);
}

// Whether r, with its annotations, prints as one primary.
static bool prints_as_primary(rule_t r) {
  if (annotated(r)) return false;
  switch (r->kind()) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Minus:
      return true;
    case rule_kind::Seq:
    case rule_kind::Alt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return false;
  }
  fail("unknown rule kind");
}

namespace {

// The printed form is built in a string and written in one piece: a rule prints
// a few bytes at a time, and a report under -gen prints hundreds of megabytes
// of right contexts, where a call on the stream per piece took most of the
// time.
struct printer_t {
  std::string &out;
  printed_texts_t *kept;

  void put(char c) { out.push_back(c); }
  void put(const char *s) { out.append(s); }
  void number(number_t n) {
    char buf[24];
    snprintf(buf, sizeof buf, "%" PRIu64, n);
    out.append(buf);
  }

  // An operand of a Seq, Alt, Star or Hash, parenthesised when it binds less
  // tightly or when its annotations would attach to the parent (see note
  // [printed annotations]).
  void operand(rule_t child, rule_t parent) {
    rule_kind p = parent->kind();
    rule_t shown = as_printed(child);
    bool paren = lower_prec(shown, parent) ||
                 (p == rule_kind::Seq && child == parent->k->right && action_outside(shown)) ||
                 ((p == rule_kind::Star || p == rule_kind::Hash) && annotated(shown));
    if (paren)
      parenthesised(child);
    else
      rule(child);
  }

  void parenthesised(rule_t r) {
    put('(');
    rule(r);
    put(')');
  }

  // r's text, from the kept texts when it is there; a compound rule's text is
  // kept when it is long enough to be worth it (see printed_texts_t).
  void rule(rule_t r) {
    bool compound = children(r).n != 0;
    if (!kept || !compound) {
      rule_text(r);
      return;
    }
    auto found = kept->text.find(r);
    if (found != kept->text.end()) {
      out.append(found->second);
      return;
    }
    std::size_t begin = out.size();
    rule_text(r);
    std::size_t n = out.size() - begin;
    if (n < printed_texts_t::min_kept || n > printed_texts_t::max_kept ||
        kept->total + n > printed_texts_t::max_total)
      return;
    kept->text.emplace(r, out.substr(begin, n));
    kept->total += n;
  }

  void rule_text(rule_t r) {
    r = as_printed(r);
    const kind_t *k = r->k;
    // see note [printed annotations]
    bool group = r->binding ? k->kind == rule_kind::Seq || k->kind == rule_kind::Alt
                            : r->action && k->kind == rule_kind::Alt;
    if (group) put('(');
    switch (k->kind) {
      case rule_kind::Symb:
        put(k->name);
        if (k->args) {
          put("@(");
          put(k->args);
          put(')');
        }
        break;
      case rule_kind::Lit:
        // A string cannot hold a double quote, so the one-quote literal has its own form.
        if (strcmp(k->text, "\"") == 0) {
          put("<\">");
        } else {
          put('"');
          put(k->text);
          put('"');
        }
        break;
      case rule_kind::CharRange:
        put("%d");
        number(k->lo);
        if (k->lo != k->hi) {
          put('-');
          number(k->hi);
        }
        break;
      case rule_kind::Prose:
        put('<');
        put(k->text);
        put('>');
        break;
      case rule_kind::Opt:
        put('[');
        rule(k->body);
        put(']');
        break;
      case rule_kind::Seq:
        operand(k->left, r);
        put(' ');
        operand(k->right, r);
        break;
      case rule_kind::Alt:
        operand(k->left, r);
        put('|');
        operand(k->right, r);
        break;
      case rule_kind::Rcount:
        put("@repeat(");
        put(k->count);
        put(')');
        if (prints_as_primary(as_printed(k->body)))
          rule(k->body);
        else
          parenthesised(k->body);
        break;
      case rule_kind::Star:
        bounds(k, '*', k->min == k->max.n);
        operand(k->body, r);
        break;
      case rule_kind::Hash:
        bounds(k, '#', false);
        operand(k->body, r);
        break;
      case rule_kind::Minus:
        put('(');
        parenthesised(k->left);
        put('-');
        parenthesised(k->right);
        put(')');
        break;
    }
    if (group) put(')');
    if (r->binding) {
      put('$');
      put(r->binding);
    }
    if (r->action) {
      put('{');
      put(r->action);
      put('}');
    }
  }

  // The bounds of a repetition around op: m*n, *n, m*, * (the minimum left out
  // when 0); a Star with equal bounds is the count alone.
  void bounds(const kind_t *k, char op, bool exact) {
    if (!k->max.infinity && exact) {
      number(k->min);
      return;
    }
    if (k->min != 0) number(k->min);
    put(op);
    if (!k->max.infinity) number(k->max.n);
  }
};

void write_text(FILE *f, const std::string &text) { fwrite(text.data(), 1, text.size(), f); }

}  // namespace

void pr_rule(FILE *f, rule_t r) { pr_rule(f, r, nullptr); }

void pr_rule(FILE *f, rule_t r, printed_texts_t *kept) {
  std::string text;
  printer_t{text, kept}.rule(r);
  write_text(f, text);
}

void pr_rule_paren(FILE *f, rule_t r) {
  std::string text;
  printer_t{text, nullptr}.parenthesised(r);
  write_text(f, text);
}

void pr_definition(FILE *f, definition_t d) {
  // A name that is no symbol name is the text of a definition named by prose.
  if (readable_name(d->name))
    fprintf(f, "%s ", d->name);
  else
    fprintf(f, "<%s> ", d->name);
  if (d->attrs.params) fprintf(f, "@(%s) ", d->attrs.params);
  if (d->attrs.result_type) fprintf(f, "$(%s) ", d->attrs.result_type);
  if (do_ws(d)) fputc('.', f);
  if (do_re(d)) fputc('@', f);
  fputs("= ", f);
  pr_rule(f, d->rule);
  fputs(".\n", f);
}

// What write writes to a stream, as a collected string.
template <class Write>
static const char *printed(Write write) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  if (!f) fail("out of memory");
  write(f);
  fclose(f);
  const char *res = str_copy(buf, size);
  free(buf);
  return res;
}

const char *rule2string(rule_t r) {
  std::string text;
  printer_t{text, nullptr}.rule(r);
  return str_copy(text);
}

const char *definition2string(definition_t d) {
  const char *line = printed([&](FILE *f) { pr_definition(f, d); });
  return str_copy(line, strlen(line) - 1);
}

void pr_definitions(FILE *f, grammar_t g) {
  for (definition_t d : each(g)) pr_definition(f, d);
}
