// Scene and prefab documents: the input is the JSON text of one document.
//
// Parsed as a scene and as a prefab, against the player's own component types (the update
// screen, the UI elements). A document that parses is written back with ToJson, which must parse
// again to the same JSON (unless a placement number overflowed a float, below), and is built under an inactive parent (so no behaviour wakes) and
// destroyed. A refusal must come with its error line; nothing may escape as an exception.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/updater/UpdateTypes.h"

namespace {

using platform::assets::SceneDocument;

void Exercise(std::string_view text, SceneDocument::Kind kind) {
  auto parsed = SceneDocument::Parse(text, kind, "fuzz");
  if (!parsed.ok()) {
    VESTRA_FUZZ_CHECK(!parsed.error().empty(), "a refused document has no error");
    return;
  }
  const auto& doc = parsed.value();
  {  // every number Parse takes is one the document written back holds
    const std::string written = SceneDocument::ToJson(doc->roots(), kind).dump();
    auto again = SceneDocument::Parse(written, kind, "fuzz (written back)");
    VESTRA_FUZZ_CHECK(again.ok(), "a document written back by ToJson does not parse");
    VESTRA_FUZZ_CHECK(SceneDocument::ToJson(again.value()->roots(), kind).dump() == written,
                      "a document written back by ToJson reads as another document");
  }

  auto* parent = platform::engine::SceneObject::Create("FuzzParent");
  parent->SetActive(false);
  (void)doc->Instantiate(parent);
  platform::engine::DestroyImmediate(parent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  static const bool ready = [] {
    platform::engine::Engine::Reset();
    Tessel::RegisterUpdateTypes();
    return true;
  }();
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Exercise(text, SceneDocument::Kind::Scene);
  Exercise(text, SceneDocument::Kind::Prefab);
  platform::engine::Engine::Frame();  // destroyed objects' memory goes at the end of a frame
  return 0;
}
