// A registry of requests by key that enumerates in insertion order (collection passes, and so
// their unload order and log lines, follow the order in which requests were created).
// Lookup is one hash probe by string_view; insertion and removal are O(1).
#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "resources/StringMap.h"

namespace Tessel {

template <class T>
class Registry {
 public:
  using Pointer = std::shared_ptr<T>;

  // The request under `key`, or nullptr.
  T* Find(std::string_view key) const {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : it->second->get();
  }
  const Pointer* FindPointer(std::string_view key) const {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : &*it->second;
  }

  // False (and nothing changes) when the key is present.
  bool Add(const std::string& key, Pointer value) {
    if (_index.find(key) != _index.end()) return false;
    _order.push_back(std::move(value));
    _index.emplace(key, std::prev(_order.end()));
    return true;
  }

  // Removes the entry under `key` only when it is `value` itself.
  bool RemoveIf(std::string_view key, const T* value) {
    auto it = _index.find(key);
    if (it == _index.end() || it->second->get() != value) return false;
    _order.erase(it->second);
    _index.erase(it);
    return true;
  }

  void Clear() {
    _index.clear();
    _order.clear();
  }
  size_t size() const { return _order.size(); }
  auto begin() const { return _order.begin(); }
  auto end() const { return _order.end(); }

 private:
  std::list<Pointer> _order;
  StringMap<typename std::list<Pointer>::iterator> _index;
};

}  // namespace Tessel
