// A registry of requests by key. The key is the request's own `url` (a view into it: the url of
// a registered request never changes), so registering costs one hash-map node and no copy.
// Enumeration follows the order of registration (collection passes, and so their unload order
// and log lines, follow the order in which requests were created).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tessel {

template <class T>
class Registry {
 public:
  using Pointer = std::shared_ptr<T>;

  const Pointer* FindPointer(std::string_view key) const {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : &it->second.value;
  }

  // Registers `value` under its url; false (and nothing changes) when the key is present.
  bool Add(Pointer value) {
    std::string_view key = value->url;
    return _index.try_emplace(key, Entry{std::move(value), _next++}).second;
  }

  // Removes the entry under `key` only when it is `value` itself.
  bool RemoveIf(std::string_view key, const T* value) {
    auto it = _index.find(key);
    if (it == _index.end() || it->second.value.get() != value) return false;
    _index.erase(it);
    return true;
  }

  // Calls fn(pointer) for every entry, in registration order.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    std::vector<const Entry*> entries;
    entries.reserve(_index.size());
    for (const auto& [key, entry] : _index) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    for (const Entry* entry : entries) fn(entry->value);
  }

  void Clear() { _index.clear(); }
  size_t size() const { return _index.size(); }

 private:
  struct Entry {
    Pointer value;
    uint64_t order;
  };
  std::unordered_map<std::string_view, Entry> _index;
  uint64_t _next = 0;
};

}  // namespace Tessel
