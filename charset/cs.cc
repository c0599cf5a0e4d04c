// Character sets: construction, the set operations and the text of a set.
#include "charset/cs.h"

#include <gc/gc.h>

#include <cctype>
#include <cstdint>
#include <cstring>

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

namespace {

// The first value from c on (c below 256) whose bit in the 64-bit words w is
// set (want) or clear (!want); 256 when there is none.
unsigned next_bit(const std::uint64_t *w, unsigned c, bool want) {
  for (unsigned i = c / 64; i < 4; ++i) {
    std::uint64_t x = want ? w[i] : ~w[i];
    if (i == c / 64) x &= ~std::uint64_t(0) << (c % 64);
    if (x) return 64 * i + static_cast<unsigned>(__builtin_ctzll(x));
  }
  return 256;
}

// Calls f(lo, hi) for each maximal run of members of s in ascending order (hi
// exclusive), a 64-bit word of the bit array at a time.
template <class F>
void each_run(const cs_t *s, F f) {
  std::uint64_t w[4] = {};
  for (unsigned i = 0; i < 32; ++i) w[i / 8] |= std::uint64_t(s->bits[i]) << (8 * (i % 8));
  for (unsigned c = 0; c < 256;) {
    unsigned lo = next_bit(w, c, true);
    if (lo == 256) return;
    unsigned hi = lo + 1 < 256 ? next_bit(w, lo + 1, false) : 256;
    f(lo, hi);
    c = hi;
  }
}

// Appends the text of cs_char_escape(c) at out and returns the end of it (at
// most 4 bytes).
char *put_char_escape(char *out, unsigned c) {
  c &= 0xff;
  if (isprint(static_cast<int>(c)) && c != ' ' && c != ',' && c != '-') {
    *out++ = static_cast<char>(c);
    return out;
  }
  static const char hex[] = "0123456789abcdef";
  *out++ = '0';
  *out++ = 'x';
  if (c >= 16) *out++ = hex[c >> 4];
  *out++ = hex[c & 15];
  return out;
}

}  // namespace

std::vector<cs_run_t> cs2ranges(const cs_t *s) {
  std::vector<cs_run_t> res;
  each_run(s, [&](unsigned lo, unsigned hi) { res.push_back(cs_run_t{lo, hi}); });
  return res;
}

const char *cs_char_escape(unsigned c) {
  char buf[8];
  return str_copy(buf, static_cast<std::size_t>(put_char_escape(buf, c) - buf));
}

const char *cs2string(const cs_t *s) {
  // Each member gives at most one text of 4 bytes and one separator.
  char buf[256 * 5];
  char *out = buf;
  each_run(s, [&](unsigned lo, unsigned hi) {
    if (out != buf) *out++ = ',';
    out = put_char_escape(out, lo);
    unsigned n = hi - lo;
    if (n == 2) {
      *out++ = ',';
      out = put_char_escape(out, lo + 1);
    } else if (n >= 3) {
      *out++ = '-';
      out = put_char_escape(out, hi - 1);
    }
  });
  if (out == buf) return "<EMPTY>";
  return str_copy(buf, static_cast<std::size_t>(out - buf));
}

void cs_print(FILE *f, const cs_t *s) { fprintf(f, "%s", cs2string(s)); }
