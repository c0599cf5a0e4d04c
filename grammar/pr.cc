// The printer of rules, definitions and grammars.
#include "grammar/pr.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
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

// The writers below run with the stream locked by pr_rule or pr_rule_paren: a
// printed rule is written a few bytes at a time, and a report under -gen prints
// hundreds of megabytes of right contexts, where locking the stream for every
// byte took three quarters of the time.
static void write_rule(FILE *f, rule_t r);
static void write_paren(FILE *f, rule_t r);

// An operand of a Seq, Alt, Star or Hash, parenthesised when it binds less
// tightly or when its annotations would attach to the parent (see note
// [printed annotations]).
static void write_operand(FILE *f, rule_t child, rule_t parent) {
  rule_kind p = parent->kind();
  rule_t shown = as_printed(child);
  bool paren = lower_prec(shown, parent) ||
               (p == rule_kind::Seq && child == parent->k->right && action_outside(shown)) ||
               ((p == rule_kind::Star || p == rule_kind::Hash) && annotated(shown));
  if (paren)
    write_paren(f, child);
  else
    write_rule(f, child);
}

static void write_paren(FILE *f, rule_t r) {
  putc_unlocked('(', f);
  write_rule(f, r);
  putc_unlocked(')', f);
}

static void write_rule(FILE *f, rule_t r) {
  r = as_printed(r);
  const kind_t *k = r->k;
  // see note [printed annotations]
  bool group = r->binding ? k->kind == rule_kind::Seq || k->kind == rule_kind::Alt
                          : r->action && k->kind == rule_kind::Alt;
  if (group) putc_unlocked('(', f);
  switch (k->kind) {
    case rule_kind::Symb:
      fputs_unlocked(k->name, f);
      if (k->args) fprintf(f, "@(%s)", k->args);
      break;
    case rule_kind::Lit:
      // A string cannot hold a double quote, so the one-quote literal has its own form.
      if (strcmp(k->text, "\"") == 0)
        fputs_unlocked("<\">", f);
      else
        fprintf(f, "\"%s\"", k->text);
      break;
    case rule_kind::CharRange:
      if (k->lo == k->hi)
        fprintf(f, "%%d%" PRIu64, k->lo);
      else
        fprintf(f, "%%d%" PRIu64 "-%" PRIu64, k->lo, k->hi);
      break;
    case rule_kind::Prose:
      fprintf(f, "<%s>", k->text);
      break;
    case rule_kind::Opt:
      putc_unlocked('[', f);
      write_rule(f, k->body);
      putc_unlocked(']', f);
      break;
    case rule_kind::Seq:
      write_operand(f, k->left, r);
      putc_unlocked(' ', f);
      write_operand(f, k->right, r);
      break;
    case rule_kind::Alt:
      write_operand(f, k->left, r);
      putc_unlocked('|', f);
      write_operand(f, k->right, r);
      break;
    case rule_kind::Rcount:
      fprintf(f, "@repeat(%s)", k->count);
      if (prints_as_primary(as_printed(k->body)))
        write_rule(f, k->body);
      else
        write_paren(f, k->body);
      break;
    case rule_kind::Star:
      if (!k->max.infinity) {
        if (k->min == k->max.n)
          fprintf(f, "%" PRIu64, k->min);
        else if (k->min == 0)
          fprintf(f, "*%" PRIu64, k->max.n);
        else
          fprintf(f, "%" PRIu64 "*%" PRIu64, k->min, k->max.n);
      } else if (k->min == 0) {
        putc_unlocked('*', f);
      } else {
        fprintf(f, "%" PRIu64 "*", k->min);
      }
      write_operand(f, k->body, r);
      break;
    case rule_kind::Hash:
      if (!k->max.infinity) {
        if (k->min == 0)
          fprintf(f, "#%" PRIu64, k->max.n);
        else
          fprintf(f, "%" PRIu64 "#%" PRIu64, k->min, k->max.n);
      } else if (k->min == 0) {
        putc_unlocked('#', f);
      } else {
        fprintf(f, "%" PRIu64 "#", k->min);
      }
      write_operand(f, k->body, r);
      break;
    case rule_kind::Minus:
      putc_unlocked('(', f);
      write_paren(f, k->left);
      putc_unlocked('-', f);
      write_paren(f, k->right);
      putc_unlocked(')', f);
      break;
  }
  if (group) putc_unlocked(')', f);
  if (r->binding) fprintf(f, "$%s", r->binding);
  if (r->action) fprintf(f, "{%s}", r->action);
}

void pr_rule(FILE *f, rule_t r) {
  flockfile(f);
  write_rule(f, r);
  funlockfile(f);
}

void pr_rule_paren(FILE *f, rule_t r) {
  flockfile(f);
  write_paren(f, r);
  funlockfile(f);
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

const char *rule2string(rule_t r) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  if (!f) fail("out of memory");
  pr_rule(f, r);
  fclose(f);
  const char *res = str_copy(buf, size);
  free(buf);
  return res;
}

void pr_definitions(FILE *f, grammar_t g) {
  for (definition_t d : each(g)) pr_definition(f, d);
}
