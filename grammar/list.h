// Singly linked lists of collected cells, the sequence type of grammars and name lists.
//
// A list is a pointer to its first cell; nullptr is the empty list. Cells are
// collectable, so a list stays alive as long as something scanned points to it.
// Most operations build new cells and leave their input alone; the few that relink
// cells in place say so.
#ifndef TOLVAR_GRAMMAR_LIST_H
#define TOLVAR_GRAMMAR_LIST_H

#include <gc/gc_cpp.h>

#include <cstddef>

template <class T>
struct list_cell : gc {
  T head;
  list_cell *tail;
  list_cell(T h, list_cell *t) : head(h), tail(t) {}
};

template <class T>
using list_t = list_cell<T> *;

// A new cell holding x in front of l.
template <class T>
inline list_t<T> cons(T x, list_t<T> l) {
  return new list_cell<T>(x, l);
}

template <class T>
inline std::size_t length(list_t<T> l) {
  std::size_t n = 0;
  for (; l; l = l->tail) ++n;
  return n;
}

// A new list with the elements of l in reverse order.
template <class T>
inline list_t<T> reverse(list_t<T> l) {
  list_t<T> res = nullptr;
  for (; l; l = l->tail) res = cons(l->head, res);
  return res;
}

// Reverses l by relinking its cells; l itself is used up.
template <class T>
inline list_t<T> reverse_in_place(list_t<T> l) {
  list_t<T> res = nullptr;
  while (l) {
    list_t<T> next = l->tail;
    l->tail = res;
    res = l;
    l = next;
  }
  return res;
}

// A new list of the elements of a followed by those of b (b is shared, not copied).
template <class T>
inline list_t<T> append(list_t<T> a, list_t<T> b) {
  if (!a) return b;
  list_t<T> res = cons(a->head, static_cast<list_t<T>>(nullptr));
  list_t<T> last = res;
  for (a = a->tail; a; a = a->tail) {
    last->tail = cons(a->head, static_cast<list_t<T>>(nullptr));
    last = last->tail;
  }
  last->tail = b;
  return res;
}

// Builds a list in order by appending at its end.
template <class T>
struct list_builder {
  list_t<T> first = nullptr;
  list_t<T> last = nullptr;
  void push_back(T x) {
    list_t<T> c = cons(x, static_cast<list_t<T>>(nullptr));
    if (last) last->tail = c; else first = c;
    last = c;
  }
  list_t<T> list() const { return first; }
};

// Range-for over a list: for (definition_t d : each(g)) ...
template <class T>
struct list_range {
  list_t<T> l;
  struct iterator {
    list_t<T> c;
    T operator*() const { return c->head; }
    iterator &operator++() { c = c->tail; return *this; }
    bool operator!=(const iterator &o) const { return c != o.c; }
  };
  iterator begin() const { return {l}; }
  iterator end() const { return {nullptr}; }
};

template <class T>
inline list_range<T> each(list_t<T> l) {
  return {l};
}

#endif
