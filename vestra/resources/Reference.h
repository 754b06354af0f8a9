// Reference: the reference count that every load request carries.
//
// Callers hold counted references, never ownership: Retain and Release move `refCount` by one and
// never unload anything. An engine object may also hold a reference for as long as it lives
// (Require); when it is destroyed, the next IsUnused gives that reference back. Only the
// collection pass of Assets (RemoveUnusedAssets) acts on an unused request.
//
//   request->Retain();           // refCount 1
//   request->Require(sprite);    // refCount 2, held while `sprite` lives
//   request->Release();          // refCount 1
//   Destroy(sprite); ...         // after the object is gone:
//   request->IsUnused();         // true: the dead holder gave its reference back, refCount 0
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vestra/platform/engine/Object.h"

namespace Tessel {

class Reference {
 public:
  virtual ~Reference() = default;

  // Number of references held; starts at 0 and may go to 0 or below.
  int32_t refCount = 0;

  void Retain() { ++refCount; }
  void Release() { --refCount; }

  // Drops holders that are gone (each gives back one reference), then answers refCount <= 0.
  bool IsUnused();

  // True while the holder list exists: from the first Require until an IsUnused finds it empty.
  bool checkRequires() const { return _requires != nullptr; }

  // `obj` holds one reference for as long as it lives (duplicates allowed; nullptr counts as gone).
  void Require(platform::engine::Object* obj);
  // Gives back the reference of the first holder entry that is `obj`; nothing when there is none.
  // Dequire(nullptr) matches the first entry that is gone.
  void Dequire(platform::engine::Object* obj);

  size_t requireCount() const { return _requires ? _requires->size() : 0; }

 private:
  std::unique_ptr<std::vector<platform::engine::Ref<platform::engine::Object>>> _requires;
};

}  // namespace Tessel
