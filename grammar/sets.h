// Ordered sets: symbol sets, sets of state numbers, and their one-line printing.
//
// oset_t<T, Cmp> is a set of elements of T held as an array sorted ascending by
// the three-way comparison Cmp (negative, 0 or positive), without duplicates.
// Iteration is ascending, smallest() is the first element, and every report that
// lists a set lists it in this order.
//
// A set is a small value (a pointer and a length) whose array lives in collected
// memory and is never written after it is built: copying a set shares the array,
// and every operation that changes a set (insert, erase, |=, &=, -=) gives the
// variable a new array, so no other copy sees the change. The value has no
// destructor work to do, which is what lets a set sit inside a collected record
// (a rule annotation, an automaton) as well as in a local or a std::vector.
// Arrays of arithmetic elements are allocated pointer-free (not scanned); arrays
// of anything else, such as names, are scanned, so a set keeps its names alive.
//
// Set operations take linear time in the sizes of their operands; membership is a
// binary search. To build a large set from many elements, collect them in a
// std::vector and use from_vector, which sorts once.
//
// The two instances the program uses:
//   symset_t   names, ordered by strptrcmp (bytes as signed values)
//   uintset_t  unsigned numbers (automaton states, alternatives), numeric order
#ifndef TOLVAR_GRAMMAR_SETS_H
#define TOLVAR_GRAMMAR_SETS_H

#include <gc/gc.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <vector>

#include "grammar/util.h"

// The three-way comparison of T's own operator<.
template <class T>
struct three_way_cmp {
  int operator()(const T &a, const T &b) const { return a < b ? -1 : b < a ? 1 : 0; }
};

// The order of symbol names.
struct name_cmp {
  int operator()(const char *a, const char *b) const { return strptrcmp(a, b); }
};

template <class T, class Cmp = three_way_cmp<T>>
class oset_t {
  static_assert(std::is_trivially_copyable<T>::value &&
                    std::is_trivially_destructible<T>::value,
                "set elements live in collected memory and are copied bytewise");

 public:
  using value_type = T;
  using const_iterator = const T *;
  using const_reverse_iterator = std::reverse_iterator<const T *>;

  oset_t() = default;
  oset_t(std::initializer_list<T> xs) : oset_t(from_vector(std::vector<T>(xs))) {}

  // The set of the elements of v, in any order, duplicates allowed.
  static oset_t from_vector(std::vector<T> v) {
    Cmp cmp;
    std::sort(v.begin(), v.end(), [&](const T &a, const T &b) { return cmp(a, b) < 0; });
    auto last = std::unique(v.begin(), v.end(),
                            [&](const T &a, const T &b) { return cmp(a, b) == 0; });
    return from_sorted(v.data(), static_cast<std::size_t>(last - v.begin()));
  }
  // The set of xs[0..n), which must already be strictly ascending.
  static oset_t from_sorted(const T *xs, std::size_t n) {
    oset_t res;
    if (n == 0) return res;
    T *a = allocate(n);
    std::copy(xs, xs + n, a);
    res.elems_ = a;
    res.n_ = n;
    return res;
  }

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T *begin() const { return elems_; }
  const T *end() const { return elems_ + n_; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  // The i-th smallest element, i below size().
  const T &operator[](std::size_t i) const { return elems_[i]; }

  // The smallest element; a set with none is a failure.
  const T &smallest() const {
    if (n_ == 0) fail("choosing an element of an empty set");
    return elems_[0];
  }

  bool contains(const T &x) const {
    std::size_t i = position(x);
    return i < n_ && Cmp()(elems_[i], x) == 0;
  }

  // The set with x added, or with x taken out; this set is unchanged.
  oset_t with(const T &x) const {
    std::size_t i = position(x);
    if (i < n_ && Cmp()(elems_[i], x) == 0) return *this;
    oset_t res;
    T *a = allocate(n_ + 1);
    std::copy(elems_, elems_ + i, a);
    a[i] = x;
    std::copy(elems_ + i, elems_ + n_, a + i + 1);
    res.elems_ = a;
    res.n_ = n_ + 1;
    return res;
  }
  oset_t without(const T &x) const {
    std::size_t i = position(x);
    if (i >= n_ || Cmp()(elems_[i], x) != 0) return *this;
    oset_t res;
    if (n_ == 1) return res;
    T *a = allocate(n_ - 1);
    std::copy(elems_, elems_ + i, a);
    std::copy(elems_ + i + 1, elems_ + n_, a + i);
    res.elems_ = a;
    res.n_ = n_ - 1;
    return res;
  }

  // Change this variable; true when the set changed.
  bool insert(const T &x) { return replace(with(x)); }
  bool erase(const T &x) { return replace(without(x)); }
  oset_t &operator|=(const oset_t &o) { return *this = *this | o; }
  oset_t &operator&=(const oset_t &o) { return *this = *this & o; }
  oset_t &operator-=(const oset_t &o) { return *this = *this - o; }

  // Union, intersection and difference. A result equal to an operand shares that
  // operand's array, so repeated unions that add nothing allocate nothing.
  friend oset_t operator|(const oset_t &a, const oset_t &b) {
    std::size_t n = a.n_ + b.n_ - count_common(a, b);
    if (n == a.n_) return a;
    if (n == b.n_) return b;
    return combine(a, b, n, true, true, true);
  }
  friend oset_t operator&(const oset_t &a, const oset_t &b) {
    std::size_t n = count_common(a, b);
    if (n == a.n_) return a;
    if (n == b.n_) return b;
    return combine(a, b, n, false, true, false);
  }
  friend oset_t operator-(const oset_t &a, const oset_t &b) {
    std::size_t n = a.n_ - count_common(a, b);
    if (n == a.n_) return a;
    return combine(a, b, n, true, false, false);
  }

  // Every element of this set is in o.
  bool subset_of(const oset_t &o) const { return count_common(*this, o) == n_; }
  // Some element is in both.
  bool intersects(const oset_t &o) const { return count_common(*this, o) != 0; }

  friend bool operator==(const oset_t &a, const oset_t &b) {
    return a.n_ == b.n_ && (a.elems_ == b.elems_ || count_common(a, b) == a.n_);
  }
  friend bool operator!=(const oset_t &a, const oset_t &b) { return !(a == b); }

  // Lexicographic order of the ascending element lists (a proper prefix first):
  // negative, 0 or positive. Lets sets serve as keys of ordered tables.
  friend int set_cmp(const oset_t &a, const oset_t &b) {
    Cmp cmp;
    std::size_t n = std::min(a.n_, b.n_);
    for (std::size_t i = 0; i < n; ++i)
      if (int c = cmp(a.elems_[i], b.elems_[i])) return c;
    return a.n_ < b.n_ ? -1 : a.n_ > b.n_ ? 1 : 0;
  }

 private:
  const T *elems_ = nullptr;
  std::size_t n_ = 0;

  static T *allocate(std::size_t n) {
    constexpr bool atomic = std::is_arithmetic<T>::value || std::is_enum<T>::value;
    if (n > std::size_t(-1) / sizeof(T)) fail("set too large");
    void *p = atomic ? GC_MALLOC_ATOMIC(n * sizeof(T)) : GC_MALLOC(n * sizeof(T));
    if (!p) fail("out of memory");
    return static_cast<T *>(p);
  }

  // The index of the first element not smaller than x.
  std::size_t position(const T &x) const {
    Cmp cmp;
    std::size_t lo = 0, hi = n_;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (cmp(elems_[mid], x) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  bool replace(const oset_t &o) {
    bool changed = o.elems_ != elems_ || o.n_ != n_;
    *this = o;
    return changed;
  }

  static std::size_t count_common(const oset_t &a, const oset_t &b) {
    Cmp cmp;
    std::size_t i = 0, j = 0, res = 0;
    while (i < a.n_ && j < b.n_) {
      int c = cmp(a.elems_[i], b.elems_[j]);
      if (c < 0) {
        ++i;
      } else if (c > 0) {
        ++j;
      } else {
        ++res, ++i, ++j;
      }
    }
    return res;
  }

  // Merges a and b into n elements, keeping those only in a, in both, or only in b
  // as the three flags say.
  static oset_t combine(const oset_t &a, const oset_t &b, std::size_t n, bool only_a,
                        bool both, bool only_b) {
    oset_t res;
    if (n == 0) return res;
    Cmp cmp;
    T *out = allocate(n);
    std::size_t i = 0, j = 0, k = 0;
    while (i < a.n_ && j < b.n_) {
      int c = cmp(a.elems_[i], b.elems_[j]);
      if (c < 0) {
        if (only_a) out[k++] = a.elems_[i];
        ++i;
      } else if (c > 0) {
        if (only_b) out[k++] = b.elems_[j];
        ++j;
      } else {
        if (both) out[k++] = a.elems_[i];
        ++i, ++j;
      }
    }
    if (only_a)
      while (i < a.n_) out[k++] = a.elems_[i++];
    if (only_b)
      while (j < b.n_) out[k++] = b.elems_[j++];
    res.elems_ = out;
    res.n_ = k;
    return res;
  }
};

using symset_t = oset_t<const char *, name_cmp>;
using uintset_t = oset_t<unsigned>;

// Writes " %s" for each name in ascending order, then "\n", and flushes f
// (flush_message).
void fprint_strset(FILE *f, const symset_t &s);
// Writes " %u" for each number in ascending order, then "\n", and flushes f
// (flush_message).
void fprint_uintset(FILE *f, const uintset_t &s);

#endif
