/*
 * Keeps refCount in step with the list of engine objects that hold a reference: each entry counts
 * for one.
 */
#include "vestra/resources/Reference.h"

namespace Tessel {

// Compacts the list in place, keeping its order. With holders A, gone, B and refCount 3, B moves
// to index 1, the list shrinks to 2 and refCount drops to 2.
bool Reference::IsUnused() {
  if (_requires) {
    auto& holders = *_requires;
    size_t kept = 0;
    for (size_t i = 0; i < holders.size(); ++i) {
      if (holders[i]) {
        if (kept != i) holders[kept] = std::move(holders[i]);
        ++kept;
      } else {
        --refCount;
      }
    }
    holders.resize(kept);
    if (holders.empty()) _requires.reset();
  }
  return refCount <= 0;
}

void Reference::Require(platform::engine::Object* obj) {
  if (!_requires) _requires = std::make_unique<std::vector<platform::engine::Ref<platform::engine::Object>>>();
  _requires->emplace_back(obj);
  ++refCount;
}

void Reference::Dequire(platform::engine::Object* obj) {
  if (!_requires) return;
  for (auto it = _requires->begin(); it != _requires->end(); ++it) {
    bool match = obj ? (*it && it->Get() == obj) : !*it;
    if (match) {
      _requires->erase(it);
      --refCount;
      return;
    }
  }
}

}  // namespace Tessel
