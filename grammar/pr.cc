// The printer of rules, definitions and grammars.
#include "grammar/pr.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "grammar/util.h"

// An operand of a Seq, Alt, Star or Hash, parenthesised when it binds less tightly.
static void pr_operand(FILE *f, rule_t child, rule_t parent) {
  if (lower_prec(child, parent))
    pr_rule_paren(f, child);
  else
    pr_rule(f, child);
}

void pr_rule_paren(FILE *f, rule_t r) {
  fputc('(', f);
  pr_rule(f, r);
  fputc(')', f);
}

void pr_rule(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  bool seq_binding = r->binding && k->kind == rule_kind::Seq;
  if (seq_binding) fputc('(', f);
  switch (k->kind) {
    case rule_kind::Symb:
      fputs(k->name, f);
      if (k->args) fprintf(f, "@(%s)", k->args);
      break;
    case rule_kind::Lit:
      // A string cannot hold a double quote, so the one-quote literal has its own form.
      if (strcmp(k->text, "\"") == 0)
        fputs("<\">", f);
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
      fputc('[', f);
      pr_rule(f, k->body);
      fputc(']', f);
      break;
    case rule_kind::Seq:
      pr_operand(f, k->left, r);
      fputc(' ', f);
      pr_operand(f, k->right, r);
      break;
    case rule_kind::Alt:
      pr_operand(f, k->left, r);
      fputc('|', f);
      pr_operand(f, k->right, r);
      break;
    case rule_kind::Rcount:
      fprintf(f, "@repeat(%s)", k->count);
      pr_rule(f, k->body);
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
        fputc('*', f);
      } else {
        fprintf(f, "%" PRIu64 "*", k->min);
      }
      pr_operand(f, k->body, r);
      break;
    case rule_kind::Hash:
      if (!k->max.infinity) {
        if (k->min == 0)
          fprintf(f, "#%" PRIu64, k->max.n);
        else
          fprintf(f, "%" PRIu64 "#%" PRIu64, k->min, k->max.n);
      } else if (k->min == 0) {
        fputc('#', f);
      } else {
        fprintf(f, "%" PRIu64 "#", k->min);
      }
      pr_operand(f, k->body, r);
      break;
    case rule_kind::Minus:
      fputc('(', f);
      pr_rule_paren(f, k->left);
      fputc('-', f);
      pr_rule_paren(f, k->right);
      fputc(')', f);
      break;
  }
  if (r->binding) {
    if (seq_binding) fputc(')', f);
    fprintf(f, "$%s", r->binding);
  }
  if (r->action) fprintf(f, "{%s}", r->action);
}

void pr_definition(FILE *f, definition_t d) {
  fprintf(f, "%s ", d->name);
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
