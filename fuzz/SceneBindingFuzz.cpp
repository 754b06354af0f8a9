// Scene documents with class-binding declarations: the input is the JSON text of one scene.
//
// Parsed against the player's component types and ClassBind (its declarations' document form,
// ClassData.h). The declarations are read without a script domain: the binding pass needs one,
// reading them does not. A document that parses must pass Validate too, be written back by
// ToJson to JSON that reads as the same document, and build under an inactive parent; every
// built ClassBind then holds fresh declarations (no run-time state, field kinds in range,
// references into the built objects), and the same declarations are found again in a copy of the
// objects (own records, references into the copy) and in the objects saved and read back. A
// refusal must come with its error line; nothing may escape as an exception.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "vestra/binding/ClassBind.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Instantiate.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/updater/UpdateTypes.h"

namespace {

using platform::assets::SceneDocument;
using platform::engine::SceneObject;
using Vestra::Core::ClassBind;
using Vestra::Core::ClassField;

// The child indices from `top` down to `o`; "-" for none, "outside" for an object not under it.
std::string PathBelow(const SceneObject* top, const SceneObject* o) {
  if (o == nullptr) return "-";
  std::string path;
  for (const SceneObject* at = o; at != top; at = at->parent()) {
    if (at == nullptr) return "outside";
    path = "/" + std::to_string(at->siblingIndex()) + path;
  }
  return path;
}

// Every ClassBind's declarations under `top`, as text, checking what every fresh one holds.
std::string Declarations(const SceneObject* top) {
  std::string out;
  top->ForEachInTree(true, [&](const SceneObject* o) {
    for (const auto* cb : o->GetComponents<ClassBind>()) {
      out += "cb " + PathBelow(top, o) + "\n";
      for (const auto& d : cb->scriptsToBind) {
        if (!d) {
          out += " null\n";
          continue;
        }
        VESTRA_FUZZ_CHECK(!d->BoundData && !d->Added && !d->Activated && !d->ClrInstance && !d->ClassType,
                          "a declaration read from a document has run-time state");
        out += " class " + d->FullName() + (d->activeAfter ? " active" : " inactive") + "\n";
        for (const auto& f : d->fields.items) {
          if (!f) {
            out += "  null\n";
            continue;
          }
          auto kind = static_cast<std::int32_t>(f->fieldType);
          VESTRA_FUZZ_CHECK(kind >= 0 && kind < ClassField::kFieldTypeCount, "a field kind out of range");
          std::string ref = PathBelow(top, f->sceneObject.Get());
          VESTRA_FUZZ_CHECK(ref != "outside", "a declaration refers to an object outside its document");
          out += "  " + std::to_string(kind) + " " + f->fieldName + " " + (f->value ? "'" + *f->value + "'" : "none") +
                 " " + ref + "\n";
        }
      }
    }
  });
  return out;
}

// The records of two trees are distinct objects (a copy starts with its own declarations).
bool SharesRecords(const SceneObject* a, const SceneObject* b) {
  std::vector<const void*> seen;
  a->ForEachInTree(true, [&](const SceneObject* o) {
    for (const auto* cb : o->GetComponents<ClassBind>())
      for (const auto& d : cb->scriptsToBind) seen.push_back(d.get());
  });
  bool shared = false;
  b->ForEachInTree(true, [&](const SceneObject* o) {
    for (const auto* cb : o->GetComponents<ClassBind>())
      for (const auto& d : cb->scriptsToBind)
        if (d && std::find(seen.begin(), seen.end(), d.get()) != seen.end()) shared = true;
  });
  return shared;
}

void Exercise(std::string_view text) {
  auto parsed = SceneDocument::Parse(text, SceneDocument::Kind::Scene, "fuzz.scene");
  if (!parsed.ok()) {
    VESTRA_FUZZ_CHECK(!parsed.error().empty(), "a refused document has no error");
    return;
  }
  auto validated = SceneDocument::Validate(text, SceneDocument::Kind::Scene, "fuzz.scene");
  VESTRA_FUZZ_CHECK(validated.ok(), "Validate refuses a document that Parse takes");
  const auto& doc = parsed.value();
  {  // every number Parse takes is one the document written back holds
    const std::string written = SceneDocument::ToJson(doc->roots(), SceneDocument::Kind::Scene).dump();
    auto again = SceneDocument::Parse(written, SceneDocument::Kind::Scene, "fuzz.scene (written back)");
    VESTRA_FUZZ_CHECK(again.ok(), "a document written back by ToJson does not parse");
    VESTRA_FUZZ_CHECK(SceneDocument::ToJson(again.value()->roots(), SceneDocument::Kind::Scene).dump() == written,
                      "a document written back by ToJson reads as another document");
  }

  auto* parent = SceneObject::Create("FuzzParent");
  parent->SetActive(false);
  auto built = doc->Instantiate(parent);
  VESTRA_FUZZ_CHECK(built.ok(), "a parsed document does not build");
  const std::string declared = Declarations(parent);

  // A copy: the same declarations, its own records, references into the copy.
  SceneObject* copy = platform::engine::Instantiate(parent);
  VESTRA_FUZZ_CHECK(copy != nullptr, "the built objects cannot be copied");
  VESTRA_FUZZ_CHECK(Declarations(copy) == declared, "a copy holds other declarations");
  VESTRA_FUZZ_CHECK(!SharesRecords(parent, copy), "a copy shares declaration records with its source");
  platform::engine::DestroyImmediate(copy);

  // Saved and read back: the same declarations.
  std::vector<platform::engine::Object*> externals;
  const nlohmann::json saved = SceneDocument::ToJson(SceneDocument::Save(built.value(), externals), SceneDocument::Kind::Scene);
  VESTRA_FUZZ_CHECK(externals.empty(), "objects saved from one document refer outside it");
  if (!declared.empty()) {
    auto reread = SceneDocument::Parse(saved.dump(), SceneDocument::Kind::Scene, "fuzz.scene (saved)");
    VESTRA_FUZZ_CHECK(reread.ok(), ("saved objects do not parse: " + (reread.ok() ? std::string() : reread.error())).c_str());
    auto* second = SceneObject::Create("FuzzParent");
    second->SetActive(false);
    VESTRA_FUZZ_CHECK(reread.value()->Instantiate(second).ok(), "saved objects do not build");
    VESTRA_FUZZ_CHECK(Declarations(second) == declared, "saved objects read back hold other declarations");
    platform::engine::DestroyImmediate(second);
  }
  platform::engine::DestroyImmediate(parent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  static const bool ready = [] {
    platform::engine::Engine::Reset();
    Tessel::RegisterUpdateTypes();
    ClassBind::RegisterType();
    return true;
  }();
  (void)ready;
  Exercise(std::string_view(reinterpret_cast<const char*>(data), size));
  platform::engine::Engine::Frame();  // destroyed objects' memory goes at the end of a frame
  return 0;
}
