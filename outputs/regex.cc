// Regular-expression definitions of the TARN description, written as macros and
// string types.
#include "outputs/regex.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "grammar/util.h"
#include "outputs/tarnbase.h"

namespace {

void type_line(FILE *f, const char *N) {
  fprintf(f, "Ttypedef Tstring_ME(:\"/\" RE_%s \"/\":) %s_t;\n", N, N);
}

void class_macro_line(FILE *f, const char *N) { fprintf(f, "#define RE_%s \"[[:%s:]]\"\n", N, N); }

// Whether the macro RE_name, which re_rule writes, is one unit of an expression
// (a class, a group, one byte) that a quantifier can follow. A name without a
// macro of this description counts as one; so does a cycle of aliases.
bool macro_is_unit(const char *name, unsigned aliases = 0) {
  auto it = tarn_state.re_rules.find(name);
  if (it == tarn_state.re_rules.end()) return true;
  rule_t r = it->second;
  switch (r->kind()) {
    case rule_kind::Symb:
      return aliases > tarn_state.re_rules.size() || macro_is_unit(r->k->name, aliases + 1);
    case rule_kind::Lit:
      return tarn_is_cs(r) || strlen(r->k->text) == 1;
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Seq:
    case rule_kind::Alt:
    case rule_kind::Minus:
      return true;
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return false;
  }
  fail("unknown rule kind");
}

// Whether x, the operand of the quantifier written after it by parent, must be
// grouped: besides what precedence asks, whatever is more than one unit (a
// quantifier after a literal of several bytes binds to its last byte only, and
// one after another quantifier makes that lazy or is no expression at all).
bool needs_group(rule_t x, rule_t parent) {
  if (lower_prec(x, parent)) return true;
  if (parent->kind() != rule_kind::Opt && parent->kind() != rule_kind::Star) return false;
  switch (x->kind()) {
    case rule_kind::Symb:
      return !macro_is_unit(x->k->name);
    case rule_kind::Lit:
      return strlen(x->k->text) != 1;
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      return true;
    case rule_kind::CharRange:
    case rule_kind::Prose:
    case rule_kind::Seq:
    case rule_kind::Alt:
    case rule_kind::Minus:
      return false;
  }
  fail("unknown rule kind");
}

void operand(FILE *f, rule_t x, rule_t parent) {
  if (needs_group(x, parent))
    re_rule0_paren(f, x);
  else
    re_rule0(f, x);
}

}  // namespace

int re_special(const char *l) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(l); *p; ++p)
    if (*p < 0x21 || *p > 0x7D || strchr("\"\\|()[]{}?*+$.^',-=@:;#!%/&", *p)) return 1;
  return 0;
}

const char *re_escape(const char *l) {
  if (!re_special(l)) return l;
  std::string res;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(l); *p; ++p) {
    unsigned char c = *p;
    if (c >= 7 && c <= 13) {
      res += "\\\\";
      res += "abtnvfr"[c - 7];
    } else if (strchr("!#$%&'()*+,-./:;=?@[]^{|}", c)) {
      res += "\\\\";
      res += static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      res += "\\\\\\";
      res += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\\\%03o", c);
      res += buf;
    } else {
      res += static_cast<char>(c);
    }
  }
  return str_copy(res);
}

void re_rule0_paren(FILE *f, rule_t r) {
  fputc('(', f);
  re_rule0(f, r);
  fputc(')', f);
}

void re_rule0(FILE *f, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      fprintf(f, "\" RE_%s \"", make_c_identifier(k->name));
      return;
    case rule_kind::Lit:
      fputs(re_escape(k->text), f);
      return;
    case rule_kind::CharRange:
      // Two digits, so that a following literal digit is not read as part of it.
      if (k->lo == k->hi)
        fprintf(f, "\\\\x%02" PRIx64, k->lo);
      else
        fprintf(f, "[\\\\x%" PRIx64 "-\\\\x%" PRIx64 "]", k->lo, k->hi);
      return;
    case rule_kind::Prose:
      fputs("(\" TPROSE \")", f);
      pr_stderr("Warning: TPROSE\n");
      return;
    case rule_kind::Opt:
      operand(f, k->body, r);
      fputc('?', f);
      return;
    case rule_kind::Seq:
      operand(f, k->left, r);
      operand(f, k->right, r);
      return;
    case rule_kind::Alt:
      operand(f, k->left, r);
      fputc('|', f);
      operand(f, k->right, r);
      return;
    case rule_kind::Rcount:
      pr_stderr("Internal error: Rcount in re_rule0\n");
      return;
    case rule_kind::Star:
      operand(f, k->body, r);
      fputs(re_bounds(k->min, k->max), f);
      return;
    case rule_kind::Hash:
      re_rule0(f, repeat_zero(k->max) ? LIT("") : spell_out(k->body, commas_symb(), k->min, k->max));
      return;
    case rule_kind::Minus:
      // Stands in the expression like prose, which it cannot be written as either.
      pr_stderr("Internal error: Minus in re_rule0\n");
      fputs("(\" TPROSE \")", f);
      return;
  }
}

void re_rule(FILE *f, const char *N, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
      fprintf(f, "#define RE_%s RE_%s\n", N, make_c_identifier(k->name));
      type_line(f, N);
      return;
    case rule_kind::Lit:
      if (tarn_is_cs(r)) {
        cvt_cs(f, N, r);
        class_macro_line(f, N);
      } else {
        fprintf(f, "#define RE_%s \"%s\"\n", N, re_escape(k->text));
        type_line(f, N);
      }
      return;
    case rule_kind::CharRange:
      cvt_range(f, N, r);
      class_macro_line(f, N);
      return;
    case rule_kind::Alt:
      if (tarn_is_cs(r)) {
        cvt_cs(f, N, r);
        class_macro_line(f, N);
        return;
      }
      [[fallthrough]];
    case rule_kind::Seq:
      fprintf(f, "#define RE_%s \"(", N);
      re_rule0(f, r);
      fputs(")\"\n", f);
      type_line(f, N);
      return;
    case rule_kind::Prose:
    case rule_kind::Opt:
    case rule_kind::Rcount:
    case rule_kind::Star:
    case rule_kind::Hash:
      fprintf(f, "#define RE_%s \"", N);
      re_rule0(f, r);
      fputs("\"\n", f);
      type_line(f, N);
      return;
    case rule_kind::Minus:
      pr_stderr("Internal error: Minus in re_rule\n");
      fprintf(f, "#define RE_%s \"(\" TPROSE \")\"\n", N);
      type_line(f, N);
      return;
  }
}

void re_definition(FILE *f, definition_t d) { re_rule(f, new_definition(d->name), d->rule); }
