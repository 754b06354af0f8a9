#include "platform/assets/Serial.h"

namespace platform::assets {
namespace {

std::unordered_map<std::type_index, std::vector<StructuredField>>& table() {
  static std::unordered_map<std::type_index, std::vector<StructuredField>> t;
  return t;
}

}  // namespace

void SceneFields::Put(std::type_index type, StructuredField field) {
  auto& fields = table()[type];
  for (StructuredField& f : fields) {
    if (f.name == field.name) {
      f = std::move(field);
      return;
    }
  }
  fields.push_back(std::move(field));
}

// The pointer leads into the live table, and a later Put for the same type can move the elements
// behind it.
const std::vector<StructuredField>* SceneFields::Of(std::type_index type) {
  auto it = table().find(type);
  return it == table().end() ? nullptr : &it->second;
}

}  // namespace platform::assets
