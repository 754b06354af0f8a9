// A table from names to values whose keys are views of text kept elsewhere (the
// manifest index's own blocks), for the tables a start fills with tens of thousands of entries.
//
// The entries sit in one vector in the order they were first added; an open-addressing array of
// their positions (a power of two in size, at most half full) finds them by name. No node and no
// key copy per entry: 20,000 entries are two allocations, not 40,000. Assigning a name that is
// there replaces its value and keeps its place. The text the keys view must outlive the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace Tessel {

template <class T>
class ViewTable {
 public:
  using Entry = std::pair<std::string_view, T>;

  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  void reserve(size_t count) {
    entries_.reserve(count);
    Grow(count);
  }

  void clear() {
    entries_.clear();
    slots_.clear();
  }

  void insert_or_assign(std::string_view key, T value) {
    Grow(entries_.size() + 1);
    const size_t mask = slots_.size() - 1;
    for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        entries_.emplace_back(key, std::move(value));
        slots_[at] = uint32_t(entries_.size());
        return;
      }
      Entry& entry = entries_[slots_[at] - 1];
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
  }

  const T* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = Hash(key) & mask; slots_[at] != 0; at = (at + 1) & mask) {
      const Entry& entry = entries_[slots_[at] - 1];
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }

 private:
  static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // Room for `count` entries with the array at most half full.
  void Grow(size_t count) {
    if (count * 2 <= slots_.size()) return;
    size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t at = Hash(entries_[i].first) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = uint32_t(i + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // positions in entries_ + 1; 0 is an empty slot
};

}  // namespace Tessel
