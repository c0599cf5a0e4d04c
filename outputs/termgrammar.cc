// Terms of rules and the term grammar.
#include "outputs/termgrammar.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "charset/cs.h"
#include "grammar/pr.h"
#include "grammar/util.h"

namespace {

// Bytes a literal may consist of to serve as a constructor tag.
bool term_char(unsigned char c) {
  return c && strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_=~&@", c);
}

// Whether s holds none of the bytes that the written form of terms uses; a
// repetition of a set holding one of them becomes a list of terms instead of a
// token.
bool avoids_term_syntax(const cs_t *s) {
  for (const char *p = "()[], \t\n\r"; *p; ++p)
    if (cs_member(s, static_cast<unsigned char>(*p))) return false;
  return true;
}

// The internal error msg, then the printed form of r on a line of its own.
void internal_err_rule(const char *msg, rule_t r) {
  if (!settings.print_errors) return;
  internal_err("%s", msg);
  pr_stderr("%s\n", rule2string(r));
}

// Tag t applied to the terms of args: t "(" a1 "," a2 ... ")".
rule_t apply(grammar_t g, rule_t t, list_t<rule_t> args) {
  list_builder<rule_t> terms;
  for (rule_t a : each(args)) terms.push_back(rule2term(g, a));
  return SEQ({t, LIT("("), with_commas(terms.list()), LIT(")")});
}

rule_t bracketed(rule_t r) { return SEQ({LIT("["), r, LIT("]")}); }

// The first alternation among args none of whose alternatives has an argument:
// an alternation of keywords, which names the term it stands in.
rule_t keyword_alt(grammar_t g, list_t<rule_t> args) {
  for (rule_t a : each(args)) {
    if (a->kind() != rule_kind::Alt) continue;
    bool keywords = true;
    for (rule_t x : each(alt2rules(a)))
      if (non_zero_arity(g, x)) {
        keywords = false;
        break;
      }
    if (keywords) return a;
  }
  return nullptr;
}

}  // namespace

rule_t with_commas(list_t<rule_t> rules) {
  if (!rules) return LIT("");
  rule_t res = rules->head;
  for (rule_t x : each(rules->tail)) res = SEQ({res, LIT(","), x});
  return res;
}

rule_t seqtag(rule_t r) {
  switch (r->kind()) {
    case rule_kind::Lit:
      for (const char *p = r->k->text; *p; ++p)
        if (!term_char(static_cast<unsigned char>(*p))) return nullptr;
      return r;
    case rule_kind::Seq:
      if (rule_t t = seqtag(r->k->left)) return t;
      return seqtag(r->k->right);
    default:
      return nullptr;
  }
}

rule_t seq2term(grammar_t g, rule_t r) {
  list_t<rule_t> args = rule2args(g, r);
  if (!args) {
    internal_err_rule("seq2term: no args in sequence:\n", r);
    return LIT("[]");
  }
  if (!args->tail) return rule2term(g, args->head);
  if (rule_t tag = keyword_alt(g, args)) {
    list_builder<rule_t> others;
    bool skipped = false;  // the same rule may stand twice in a sequence
    for (rule_t a : each(args)) {
      if (a == tag && !skipped)
        skipped = true;
      else
        others.push_back(a);
    }
    return apply(g, tag, others.list());
  }
  for (rule_t x : each(seq2rules(r)))
    if (x->kind() == rule_kind::Lit) return apply(g, x, args);
  return nullptr;
}

rule_t alt2term(grammar_t g, rule_t r) {
  if (r->kind() == rule_kind::Alt) return ALT({alt2term(g, r->k->left), alt2term(g, r->k->right)});
  rule_t tag = seqtag(r);
  if (!tag) {
    internal_err_rule("alt2term: could not find tag:\n", r);
    return r;
  }
  list_t<rule_t> args = rule2args(g, r);
  return args ? apply(g, tag, args) : tag;
}

rule_t rule2term(grammar_t g, rule_t r) {
  const kind_t *k = r->k;
  switch (k->kind) {
    case rule_kind::Symb:
    case rule_kind::Lit:
    case rule_kind::CharRange:
      return r;
    case rule_kind::Opt:
      return bracketed(OPT(rule2term(g, k->body)));
    case rule_kind::Seq:
      if (rule_t t = seq2term(g, r)) return t;
      internal_err_rule("rule2term: could not convert rule:\n", r);
      return LIT("[]");
    case rule_kind::Alt:
      return alt2term(g, r);
    case rule_kind::Rcount:
      return bracketed(STAR(0, Infinity(), rule2term(g, k->body)));
    case rule_kind::Star:
      // A repetition of plain characters stays a token.
      if (is_cs(k->body) && avoids_term_syntax(rule2cs(k->body)))
        return STAR(k->min, k->max, cs2rule(rule2cs(k->body)));
      return bracketed(HASH(k->min, k->max, rule2term(g, k->body)));
    case rule_kind::Hash:
      return bracketed(HASH(k->min, k->max, rule2term(g, k->body)));
    case rule_kind::Prose:
      throw tolvar_error(std::string("Internal error: Unexpected Prose(") + k->text +
                         ") in rule2term");
    case rule_kind::Minus:
      throw tolvar_error(std::string("Internal error: Unexpected Minus in rule2term\n") + rule2string(r));
  }
  fail("unknown rule kind");
}

grammar_t grammar2termgrammar(grammar_t g) {
  init_arityt(g);
  list_builder<definition_t> res;
  for (definition_t d : each(g)) {
    list_t<rule_t> args = rule2args(g, d->rule);
    rule_t tag = LIT(d->name);
    res.push_back(make_definition(d->name, args ? apply(g, tag, args) : tag, d->attrs));
  }
  return res.list();
}
