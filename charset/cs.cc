// Character sets: construction, the set operations and the text of a set.
#include "charset/cs.h"

#include <gc/gc.h>

#include <cctype>
#include <cstring>
#include <string>

#include "grammar/util.h"

// The marker is all zeros and nothing writes to it; only its address matters.
static cs_t not_cs_marker;
cs_t *const not_cs = &not_cs_marker;

static cs_t *cs_alloc() {
  cs_t *res = static_cast<cs_t *>(GC_MALLOC_ATOMIC(sizeof(cs_t)));
  if (!res) fail("out of memory");
  return res;
}

cs_t *cs_empty() {
  cs_t *res = cs_alloc();
  memset(res->bits, 0, sizeof res->bits);
  return res;
}

cs_t *cs_singleton(unsigned c) {
  cs_t *res = cs_empty();
  cs_insert(res, c);
  return res;
}

cs_t *cs_range(unsigned lo, unsigned hi) {
  cs_t *res = cs_empty();
  if (hi > 256) hi = 256;
  for (unsigned c = lo; c < hi; ++c) cs_insert(res, c);
  return res;
}

cs_t *cs_dup(const cs_t *s) {
  cs_t *res = cs_alloc();
  memcpy(res->bits, s->bits, sizeof res->bits);
  return res;
}

void cs_insert(cs_t *s, unsigned c) {
  c &= 0xff;
  s->bits[c >> 3] = static_cast<unsigned char>(s->bits[c >> 3] | (1u << (c & 7)));
}

int cs_member(const cs_t *s, unsigned c) {
  c &= 0xff;
  return (s->bits[c >> 3] >> (c & 7)) & 1;
}

void cs_union(cs_t *s, const cs_t *t) {
  for (int i = 0; i < 32; ++i) s->bits[i] = static_cast<unsigned char>(s->bits[i] | t->bits[i]);
}

void cs_intersect(cs_t *s, const cs_t *t) {
  for (int i = 0; i < 32; ++i) s->bits[i] = static_cast<unsigned char>(s->bits[i] & t->bits[i]);
}

void cs_difference(cs_t *s, const cs_t *t) {
  for (int i = 0; i < 32; ++i) s->bits[i] = static_cast<unsigned char>(s->bits[i] & ~t->bits[i]);
}

int is_cs_empty(const cs_t *s) {
  for (int i = 0; i < 32; ++i)
    if (s->bits[i]) return 0;
  return 1;
}

int cs_equal(const cs_t *s, const cs_t *t) { return memcmp(s->bits, t->bits, sizeof s->bits) == 0; }

cs_bounds_t cs_bounds(const cs_t *s) {
  cs_bounds_t res{255, 0};
  int first = 0;
  while (first < 32 && !s->bits[first]) ++first;
  if (first == 32) return res;
  int last = 31;
  while (!s->bits[last]) --last;
  res.min = 8u * unsigned(first) + unsigned(__builtin_ctz(s->bits[first]));
  res.max = 8u * unsigned(last) + 31u - unsigned(__builtin_clz(s->bits[last]));
  return res;
}

cs_t *string2cs(const char *s) {
  cs_t *res = cs_empty();
  for (; *s; ++s) cs_insert(res, static_cast<unsigned char>(*s));
  return res;
}

std::vector<cs_run_t> cs2ranges(const cs_t *s) {
  std::vector<cs_run_t> res;
  unsigned c = 0;
  while (c < 256) {
    if (!cs_member(s, c)) {
      ++c;
      continue;
    }
    unsigned lo = c;
    while (c < 256 && cs_member(s, c)) ++c;
    res.push_back(cs_run_t{lo, c});
  }
  return res;
}

static void append_char_escape(std::string &out, unsigned c) {
  c &= 0xff;
  if (isprint(static_cast<int>(c)) && c != ' ' && c != ',' && c != '-') {
    out += static_cast<char>(c);
  } else {
    char buf[8];
    snprintf(buf, sizeof buf, "0x%x", c);
    out += buf;
  }
}

const char *cs_char_escape(unsigned c) {
  std::string res;
  append_char_escape(res, c);
  return str_copy(res);
}

const char *cs2string(const cs_t *s) {
  std::vector<cs_run_t> runs = cs2ranges(s);
  if (runs.empty()) return "<EMPTY>";
  std::string res;
  for (const cs_run_t &run : runs) {
    if (!res.empty()) res += ',';
    append_char_escape(res, run.lo);
    unsigned n = run.hi - run.lo;
    if (n == 2) {
      res += ',';
      append_char_escape(res, run.lo + 1);
    } else if (n >= 3) {
      res += '-';
      append_char_escape(res, run.hi - 1);
    }
  }
  return str_copy(res);
}

void cs_print(FILE *f, const cs_t *s) { fprintf(f, "%s", cs2string(s)); }
