// Open-addressing hash tables: the one probing and growing scheme behind the
// tables that walkers and automata keep per node, per name or per content.
//
// A table is an array of slots whose size is a power of two. An entry goes in
// the first free slot at or after its hash (modulo the size), probing one slot
// at a time; a lookup probes the same way and stops at the first free slot.
// find_or_add and insert first double a table that one more entry would make
// more than half full (the first array has first_size slots), placing its
// entries anew in slot order; find never changes the table. Entries are never
// removed. So a slot, and a reference to it, stays where it is until the next
// find_or_add or insert, and where each entry lies, which is the order each()
// walks, follows from the hashes and the sequence of calls alone.
//
// What a table holds is up to its slot type, so that each table pays for what it
// needs and no more: a key or none (an interned content is known by its number
// and compared by its owner), a value of any type, and its hash kept in the slot
// or worked out again when the table grows. A slot type provides
//   - a default state that is free: Slot{} is an empty slot;
//   - bool empty() const, which tells a free slot from an entry;
//   - std::size_t hash() const, the hash the entry was placed by.
// The table never compares keys itself: a lookup passes the hash and a test
// same(slot) that says whether an entry is the one sought.
//
// Alloc is the allocator of the slot array: the default one, whose memory the
// collector scans (a slot may then point to collected memory), or one of plain
// memory for slots without pointers (automata/fa.h).
#ifndef TOLVAR_GRAMMAR_TABLE_H
#define TOLVAR_GRAMMAR_TABLE_H

#include <cstddef>
#include <memory>
#include <vector>

template <class Slot, std::size_t first_size, class Alloc = std::allocator<Slot>>
class open_table_t {
  static_assert(first_size > 1 && (first_size & (first_size - 1)) == 0,
                "the first size of a table is a power of two");

 public:
  // The entry with hash h for which same(slot) holds, or nullptr.
  template <class Same>
  const Slot *find(std::size_t h, Same same) const {
    if (slots_.empty()) return nullptr;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot &s = slots_[i];
      if (s.empty()) return nullptr;
      if (same(s)) return &s;
    }
  }
  template <class Same>
  Slot *find(std::size_t h, Same same) {
    return const_cast<Slot *>(static_cast<const open_table_t *>(this)->find(h, same));
  }

  // The entry with hash h for which same(slot) holds; when there is none, the
  // slot make() returns (whose hash() is h) is entered, and fresh is set.
  template <class Same, class Make>
  Slot &find_or_add(std::size_t h, Same same, Make make, bool &fresh) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot &s = slots_[i];
      if (s.empty()) {
        s = make();
        ++used_;
        fresh = true;
        return s;
      }
      if (same(s)) {
        fresh = false;
        return s;
      }
    }
  }
  template <class Same, class Make>
  Slot &find_or_add(std::size_t h, Same same, Make make) {
    bool fresh;
    return find_or_add(h, same, make, fresh);
  }

  // Enters s without looking for an entry that matches it: the caller knows
  // there is none, or that a lookup may find either.
  void insert(const Slot &s) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(slots_, s);
    ++used_;
  }

  // Calls f(slot) for every entry, in slot order.
  template <class F>
  void each(F f) const {
    for (const Slot &s : slots_)
      if (!s.empty()) f(s);
  }

 private:
  std::vector<Slot, Alloc> slots_;
  std::size_t used_ = 0;

  static void place(std::vector<Slot, Alloc> &slots, const Slot &s) {
    std::size_t mask = slots.size() - 1;
    std::size_t i = s.hash() & mask;
    while (!slots[i].empty()) i = (i + 1) & mask;
    slots[i] = s;
  }
  void grow() {
    std::vector<Slot, Alloc> old(slots_.empty() ? first_size : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot &s : old)
      if (!s.empty()) place(slots_, s);
  }
};

#endif
