/*
 * Keeps a table of structured fields by component type and carries them over when a component is
 * cloned. The first Put also hooks CopyStructured into the engine's cloning. That function saves
 * each field of the source to JSON and loads it into the copy, while referenced objects travel
 * beside the JSON as indexes.
 */
#include "vestra/platform/assets/Serial.h"

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Instantiate.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::assets {
namespace {

// Built on first use, so registrations made during static initialisation find it ready.
std::unordered_map<std::type_index, std::vector<StructuredField>>& table() {
  static std::unordered_map<std::type_index, std::vector<StructuredField>> t;
  return t;
}

// Copies go through a JSON value whose references are indexes into a table of objects.
class TableWriter : public RefWriter {
 public:
  explicit TableWriter(const std::function<engine::Object*(engine::Object*)>& counterpart) : counterpart_(counterpart) {}
  nlohmann::json Write(engine::Object* target) override {
    // A dead target is written as null, so the copy's reference comes out empty.
    if (!target || !target->IsAlive()) return nullptr;
    objects.push_back(counterpart_(target));
    // The first live reference gets index 0, the second 1.
    return nlohmann::json{{"external", objects.size() - 1}};
  }
  std::vector<engine::Object*> objects;

 private:
  const std::function<engine::Object*(engine::Object*)>& counterpart_;
};

class TableReader : public RefReader {
 public:
  explicit TableReader(const std::vector<engine::Object*>& objects) : objects_(objects) {}
  errors::Result<engine::Object*> Read(const nlohmann::json& value) override {
    if (value.is_null()) return nullptr;
    auto it = value.find("external");
    if (it == value.end() || !it->is_number_unsigned() || it->get<uint64_t>() >= objects_.size())
      return errors::Failure{"bad reference in a copy"};
    return objects_[it->get<uint64_t>()];
  }

 private:
  const std::vector<engine::Object*>& objects_;
};

// The engine's clone copies plain fields; this copies the structured ones of every type in the
// copied component's registered chain, references mapped into the copy.
void CopyStructured(const engine::Component& source, engine::Component& copy,
                    const std::function<engine::Object*(engine::Object*)>& counterpart) {
  // Of matches one exact type, so inherited fields are found by walking the bases.
  for (const engine::TypeInfo* t = source.type(); t; t = t->base()) {
    const auto* fields = SceneFields::Of(t->cppType);
    if (!fields) continue;
    for (const StructuredField& f : *fields) {
      // A new writer per field restarts the indexes at 0, matching the reader made from its
      // objects.
      TableWriter writer(counterpart);
      nlohmann::json value = f.save(source, writer);
      TableReader reader(writer.objects);
      // A field that fails is logged and the rest are still copied.
      if (auto loaded = f.load(copy, value, reader); !loaded.ok())
        engine::Console::LogError("copy of " + source.ToString() + ": field '" + f.name + "': " + loaded.error());
    }
  }
}

}  // namespace

void SceneFields::Put(std::type_index type, StructuredField field) {
  static const int extension = engine::AddCloneExtension(CopyStructured);
  (void)extension;
  auto& fields = table()[type];
  // Registering a name again replaces that field in place, keeping its position.
  for (StructuredField& f : fields) {
    if (f.name == field.name) {
      f = std::move(field);
      return;
    }
  }
  fields.push_back(std::move(field));
}

const std::vector<StructuredField>* SceneFields::Of(std::type_index type) {
  auto it = table().find(type);
  return it == table().end() ? nullptr : &it->second;
}

}  // namespace platform::assets
