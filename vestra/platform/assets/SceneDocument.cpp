/*
 * Turns scene and prefab JSON into a checked tree of nodes, builds live objects from it, and turns
 * live objects back into nodes and JSON. Text goes through Read and ParseNode, which check its
 * shape, then Make and Check, which check ids, types, fields and references as a whole; FromNodes
 * enters at Make with nodes already built. Instantiate first creates every object and component,
 * then fills the fields, then activates the roots, so references may point forward and nothing
 * wakes half-filled. Save goes the other way, numbering everything before it writes any reference.
 */
#include "vestra/platform/assets/SceneDocument.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/Serial.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/text/Text.h"

namespace platform::assets {
namespace {

using engine::Console;
using engine::FieldInfo;
using engine::FieldKind;
using engine::FieldValue;
using engine::Object;
using engine::SceneObject;
using engine::TypeInfo;
using engine::TypeRegistry;
using errors::Failure;
using errors::Result;
using nlohmann::json;

// The deepest nesting of arrays and objects in `text`, strings skipped.
int NestingDepth(std::string_view text, int limit) {
  // Counting stops at the first level past the limit, so the result is at most limit + 1: "[[{"
  // with a limit of 2 returns 3. Brackets are not matched here; that is left to the parser.
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string. At the end of the text
      // this steps past it and the loop ends.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

using platform::text::Quoted;

// Is `j` a reference ({"ref": id} or {"external": i})?
// Whether a number read from a document is a finite float (placements and Float fields).
bool FitsFloat(double d) { return std::abs(d) <= double(std::numeric_limits<float>::max()); }

// Exactly one member is required, so {"ref": 3, "x": 1} is ordinary data and not a reference. The
// id's own type is not looked at; whoever reads the reference has to check it.
bool IsRef(const json& j) {
  return j.is_object() && j.size() == 1 && (j.contains("ref") || j.contains("external"));
}

// The structured fields of a component type and its registered bases.
const StructuredField* FindStructured(const TypeInfo* type, std::string_view name) {
  // Goes from the type itself up through its bases, so a field of the derived type is found before
  // one of the same name in a base.
  for (const TypeInfo* t = type; t; t = t->base()) {
    if (const auto* fields = SceneFields::Of(t->cppType))
      for (const StructuredField& f : *fields)
        if (f.name == name) return &f;
  }
  return nullptr;
}

std::vector<const StructuredField*> AllStructured(const TypeInfo* type) {
  // Holds pointers into the registered lists, not copies: the type's own fields first, then those
  // of each base.
  std::vector<const StructuredField*> out;
  for (const TypeInfo* t = type; t; t = t->base())
    if (const auto* fields = SceneFields::Of(t->cppType))
      for (const StructuredField& f : *fields) out.push_back(&f);
  return out;
}

// The "name" of an object's JSON, for messages ("" when it has none).
std::string NameOf(const json& j) {
  if (!j.is_object()) return {};
  auto it = j.find("name");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `path` names the object in messages: its names from the root, "Canvas/Title".
Result<void> ParseNode(const json& j, int depth, const std::string& path, SceneDocument::Node& node) {
  // Roots are read at depth 1, so exactly kMaxDepth levels are accepted. The limit also bounds
  // this function's recursion and that of the later walks over the parsed nodes.
  if (depth > SceneDocument::kMaxDepth) return Failure{"hierarchy deeper than " + std::to_string(SceneDocument::kMaxDepth)};
  const std::string here = "object " + Quoted(path);
  if (!j.is_object()) return Failure{here + ": an object must be a JSON object, found " + j.type_name()};
  // Here and below, a missing key leaves the Node's default in place; only a key that is present
  // with the wrong type is an error.
  if (auto it = j.find("name"); it != j.end()) {
    if (!it->is_string()) return Failure{here + ": \"name\" must be text"};
    node.name = it->get<std::string>();
  }
  if (auto it = j.find("id"); it != j.end()) {
    // An integer above the int64_t range, such as 9223372036854775808, turns negative in the
    // conversion and is refused by the same test. Negative ids must stay out because they mean "no
    // id" everywhere else.
    if (!it->is_number_integer() || it->get<int64_t>() < 0) return Failure{here + ": \"id\" must be a non-negative integer"};
    node.id = it->get<int64_t>();
  }
  if (auto it = j.find("active"); it != j.end()) {
    if (!it->is_boolean()) return Failure{here + ": \"active\" must be true or false"};
    node.active = it->get<bool>();
  }
  // Reads a fixed-size array of floats into `out`. A missing key succeeds and leaves `out` alone,
  // so the caller fills in the defaults beforehand.
  auto numbers = [&](const char* key, float* out, size_t count) -> Result<void> {
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (!it->is_array() || it->size() != count)
      return Failure{here + ": \"" + key + "\" must be an array of " + std::to_string(count) + " numbers"};
    for (size_t i = 0; i < count; ++i) {
      if (!(*it)[i].is_number())
        return Failure{here + ": \"" + key + "\" must be an array of " + std::to_string(count) + " numbers"};
      const double d = (*it)[i].get<double>();
      if (!FitsFloat(d))  // the document written back could not hold it
        return Failure{here + ": \"" + key + "\" holds " + (*it)[i].dump() + ", out of range for a float"};
      out[i] = static_cast<float>(d);
    }
    return {};
  };
  // The identity placement: no offset, no rotation (w is 1) and unit scale. ToJson leaves out
  // exactly these values and relies on them coming back from here.
  float p[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, sc[3] = {1, 1, 1};
  if (auto read = numbers("position", p, 3); !read.ok()) return read;
  if (auto read = numbers("rotation", r, 4); !read.ok()) return read;
  if (auto read = numbers("scale", sc, 3); !read.ok()) return read;
  node.position = engine::Vector3(p[0], p[1], p[2]);
  node.rotation = engine::Quaternion(r[0], r[1], r[2], r[3]);
  node.scale = engine::Vector3(sc[0], sc[1], sc[2]);
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) return Failure{here + ": \"components\" must be an array"};
    for (size_t i = 0; i < it->size(); ++i) {
      const json& c = (*it)[i];
      std::string at = here + ": component #" + std::to_string(i);
      if (!c.is_object()) return Failure{at + " must be a JSON object"};
      SceneDocument::Component comp;
      // Only the presence of the text is checked here. Whether such a type exists and can be
      // created is found out in Check, which also serves nodes that never were text.
      auto type = c.find("type");
      if (type == c.end() || !type->is_string()) return Failure{at + " has no \"type\" text"};
      comp.type = type->get<std::string>();
      if (auto id = c.find("id"); id != c.end()) {
        if (!id->is_number_integer() || id->get<int64_t>() < 0) return Failure{at + ": \"id\" must be a non-negative integer"};
        comp.id = id->get<int64_t>();
      }
      if (auto en = c.find("enabled"); en != c.end()) {
        if (!en->is_boolean()) return Failure{at + ": \"enabled\" must be true or false"};
        comp.enabled = en->get<bool>();
      }
      if (auto f = c.find("fields"); f != c.end()) {
        if (!f->is_object()) return Failure{at + ": \"fields\" must be a JSON object"};
        // Kept as raw JSON. Its values can be judged only with the component's type and, for
        // references, with all ids of the document, which are not known until the whole tree has
        // been read.
        comp.fields = *f;
      }
      node.components.push_back(std::move(comp));
    }
  }
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) return Failure{here + ": \"children\" must be an array"};
    // Sized once before the loop, so each child is parsed in place and its reference stays valid
    // during the recursion.
    node.children.resize(it->size());
    for (size_t i = 0; i < it->size(); ++i) {
      if (auto child = ParseNode((*it)[i], depth + 1, path + "/" + NameOf((*it)[i]), node.children[i]); !child.ok())
        return child;
    }
  }
  return {};
}

// What an id names, for checking references.
struct Target {
  bool isObject;
  // Also nullptr for a component of unknown type in a lenient check; comparisons of its type are
  // then skipped.
  const TypeInfo* type;  // component type, or nullptr for scene objects
};

// Resolves references to live objects while Instantiate fills fields. `byId` has to be complete
// before the first Read, since an id missing from it is an error and not a reason to wait.
class DocRefs : public RefReader {
 public:
  std::unordered_map<int64_t, Object*> byId;
  const std::vector<Object*>* externals = nullptr;
  Result<Object*> Read(const json& value) override {
    if (value.is_null()) return nullptr;
    if (!IsRef(value)) return Failure{std::string("expected a reference {\"ref\": id} or null, found ") + value.type_name()};
    if (auto r = value.find("ref"); r != value.end()) {
      if (!r->is_number_integer()) return Failure{"reference id must be an integer"};
      auto it = byId.find(r->get<int64_t>());
      if (it == byId.end()) return Failure{"reference to missing id " + r->dump()};
      return it->second;
    }
    // IsRef has established that the single key is "ref" or "external", so the key is present
    // here. The const operator[] needs that: it is undefined for a missing key.
    const json& e = value["external"];
    // Without a list of outside objects every external reference fails. The index test excludes
    // negative numbers, as those are not unsigned, and indexes past the end.
    if (!externals || !e.is_number_unsigned() || e.get<uint64_t>() >= externals->size())
      return Failure{"reference to an object outside the document"};
    Object* out = (*externals)[e.get<uint64_t>()];
    // An outside object destroyed since it was listed becomes a null reference, not a failure of
    // the whole build.
    if (out && !out->IsAlive()) out = nullptr;
    return out;
  }
};

// Writes references while Save runs. A target inside the saved trees becomes {"ref": id}; one
// outside is appended to `externals` and becomes {"external": index}. `ids` must be filled
// beforehand, or a target inside the trees would be taken for an outside one.
class SaveRefs : public RefWriter {
 public:
  std::unordered_map<const Object*, int64_t> ids;
  std::unordered_map<const Object*, size_t> outside;
  std::vector<Object*>* externals = nullptr;
  json Write(Object* target) override {
    if (!target || !target->IsAlive()) return nullptr;
    if (auto it = ids.find(target); it != ids.end()) return json{{"ref", it->second}};
    // Each outside object is listed once: with an empty list, two fields pointing at the same one
    // both get {"external": 0}, and the next different object gets 1.
    auto [it, fresh] = outside.emplace(target, externals->size());
    if (fresh) externals->push_back(target);
    return json{{"external", it->second}};
  }
};

json FromFieldValue(const FieldValue& v, RefWriter& refs) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* o = std::get_if<Object*>(&v)) return refs.Write(*o);
  // A value holding none of the types above is written as null.
  return nullptr;
}

// Checks a plain field's JSON against its kind (references are checked separately).
bool FitsKind(const FieldInfo& f, const json& v) {
  switch (f.kind) {
    case FieldKind::Bool: return v.is_boolean();
    // 3 is accepted, 3.0 is not, since the parser keeps it as a floating-point number. Float and
    // Double fields below take both.
    case FieldKind::Int: return v.is_number_integer();
    case FieldKind::Float:
    case FieldKind::Double: return v.is_number();
    case FieldKind::String: return v.is_string();
    case FieldKind::ObjectRef: return v.is_null() || IsRef(v);
  }
  return false;
}

// A number of a Float or Double field must be finite in that type: the document written back
// could not hold it otherwise (JSON has no infinity; a float field turns 1e99 into one).
bool FitsRange(const FieldInfo& f, const json& v) {
  // Integers need no test: the largest 64-bit one is about 1.8e19, far below a float's limit of
  // about 3.4e38. 1e39 is refused for a Float field and accepted for a Double.
  if (!v.is_number_float() || (f.kind != FieldKind::Float && f.kind != FieldKind::Double)) return true;
  const double d = v.get<double>();
  return f.kind == FieldKind::Float ? FitsFloat(d) : std::isfinite(d);
}

// A plain field's value (FitsKind said it has the right kind); a failure's text may be empty.
Result<FieldValue> ToFieldValue(const FieldInfo& f, const json& v, DocRefs& refs) {
  switch (f.kind) {
    case FieldKind::Bool: return FieldValue(v.get<bool>());
    case FieldKind::Int:
      // FitsKind lets any integer through, also an unsigned one above INT64_MAX, which would turn
      // negative in the conversion below.
      if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return Failure{"integer out of range"};
      return FieldValue(v.get<int64_t>());
    case FieldKind::Float:
    case FieldKind::Double: return FieldValue(v.get<double>());
    case FieldKind::String: return FieldValue(v.get<std::string>());
    case FieldKind::ObjectRef: {
      auto target = refs.Read(v);
      if (!target.ok()) return Failure{target.error()};
      return FieldValue(target.value());
    }
  }
  // Reached only for a kind the switch does not name. With the text empty, Instantiate reports
  // that the field refused its value.
  return Failure{""};
}

const char* ExpectedOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool: return "true or false";
    case FieldKind::Int: return "an integer";
    case FieldKind::Float:
    case FieldKind::Double: return "a number";
    case FieldKind::String: return "text";
    case FieldKind::ObjectRef: return "a reference {\"ref\": id} or null";
  }
  return "?";
}

}  // namespace

Result<std::shared_ptr<SceneDocument>> SceneDocument::Parse(std::string_view text, Kind kind, std::string where) {
  // Strict: a component type that is not registered is an error, since the document is meant to be
  // instantiated.
  return Read(text, kind, std::move(where), false);
}

Result<void> SceneDocument::Validate(std::string_view text, Kind kind, std::string where) {
  // Lenient: unknown component types pass with their fields unchecked, apart from their ids. The
  // document is built like any other and then dropped; only the error is of interest.
  auto read = Read(text, kind, std::move(where), true);
  if (!read.ok()) return Failure{read.error()};
  return {};
}

Result<std::shared_ptr<SceneDocument>> SceneDocument::Read(std::string_view text, Kind kind, std::string where,
                                                           bool lenient) {
  // Check looks types up by name, so they must be registered first. Make does it again for callers
  // that come through FromNodes.
  RegisterAssetTypes();
  auto fail = [&](const std::string& what) -> Result<std::shared_ptr<SceneDocument>> {
    return Failure{where + ": " + what};
  };
  // Done on the raw text, before a JSON tree exists. The bound also covers code that later
  // recurses through field values, such as the reference search in Check.
  if (NestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth)
    return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  // The parser takes a NUL byte for the end of its input; what follows must not be ignored.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos)
    return fail("not a JSON document (a NUL byte at offset " + std::to_string(nul) + ")");
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {  // parse_error, or out_of_range for a number beyond double range
    // Cuts the library's prefix from the message: "[json.exception.parse_error.101] parse error at
    // ..." becomes "parse error at ...". A message of another form is passed on whole.
    std::string what = e.what();
    if (auto close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    return fail("not a JSON document (" + what + ")");
  }
  if (!doc.is_object()) return fail(std::string("a document must be a JSON object, found ") + doc.type_name());
  // A document without a version is read as the current one.
  if (auto v = doc.find("version"); v != doc.end()) {
    if (!v->is_number_integer() || v->get<int64_t>() < 1) return fail("\"version\" must be a positive integer");
    if (v->get<int64_t>() > 1)
      return fail("document version " + v->dump() + " is newer than this reader (1); update the player");
  }
  std::vector<Node> roots;
  if (kind == Kind::Scene) {
    auto objects = doc.find("objects");
    if (objects == doc.end() || !objects->is_array()) return fail("a scene needs an \"objects\" array");
    // Sized before parsing, so that each root is filled in place.
    roots.resize(objects->size());
    for (size_t i = 0; i < roots.size(); ++i) {
      if (auto node = ParseNode((*objects)[i], 1, NameOf((*objects)[i]), roots[i]); !node.ok()) return fail(node.error());
    }
  } else {
    auto root = doc.find("root");
    if (root == doc.end() || !root->is_object()) return fail("a prefab needs a \"root\" object");
    roots.resize(1);
    if (auto node = ParseNode(*root, 1, NameOf(*root), roots[0]); !node.ok()) return fail(node.error());
  }
  // Text may not hold external references: their indexes mean something only beside the list that
  // Save fills.
  return Make(std::move(roots), kind, std::move(where), false, lenient);
}

Result<std::shared_ptr<SceneDocument>> SceneDocument::FromNodes(std::vector<Node> roots, Kind kind, std::string where) {
  // External references are allowed here, as nodes from Save may hold them. Check cannot test
  // their indexes; that happens when Instantiate is given the list.
  return Make(std::move(roots), kind, std::move(where), true);
}

Result<std::shared_ptr<SceneDocument>> SceneDocument::Make(std::vector<Node> roots, Kind kind, std::string where,
                                                           bool allowExternal, bool lenient) {
  RegisterAssetTypes();
  std::shared_ptr<SceneDocument> doc(new SceneDocument());
  // The flags and the nodes must be in place before Check runs, because it reads them from the
  // document.
  doc->allowExternal_ = allowExternal;
  doc->lenient_ = lenient;
  doc->kind_ = kind;
  doc->where_ = std::move(where);
  doc->roots_ = std::move(roots);
  // Read always passes one root for a prefab, but nodes handed to FromNodes can be any number.
  if (kind == Kind::Prefab && doc->roots_.size() != 1)
    return Failure{doc->where_ + ": a prefab has exactly one root object"};
  if (auto checked = doc->Check(); !checked.ok()) return Failure{doc->where_ + ": " + checked.error()};
  return doc;
}

Result<void> SceneDocument::Check() {
  // Two passes are needed because a field may refer to an object further down the document: the
  // first collects every id with its type, the second checks fields against the complete table.
  // The first problem found ends the walk.
  std::string error;  // what the passes below found
  std::unordered_map<int64_t, Target> ids;
  const TypeInfo* scene_object_type = TypeRegistry::Find("Engine.SceneObject");

  // Pass 1: ids and component types.
  std::function<bool(const Node&, const std::string&)> collect = [&](const Node& n, const std::string& path) {
    std::string here = "object " + Quoted(path);
    // Objects and components share one id space, so an object and a component may not both be 5.
    // `return error = ..., false` stores the message and returns false through the comma operator.
    if (n.id >= 0 && !ids.emplace(n.id, Target{true, nullptr}).second)
      return error = here + ": id " + std::to_string(n.id) + " is used twice", false;
    for (size_t i = 0; i < n.components.size(); ++i) {
      const Component& c = n.components[i];
      std::string at = here + ": component #" + std::to_string(i);
      const TypeInfo* type = TypeRegistry::Find(c.type);
      if (!type && lenient_) {  // a type of another program: its fields are its own business
        // The id is still recorded, so references from known components to this one are not
        // reported as missing.
        if (c.id >= 0 && !ids.emplace(c.id, Target{false, nullptr}).second)
          return error = at + ": id " + std::to_string(c.id) + " is used twice", false;
        continue;
      }
      if (!type) return error = at + ": unknown type " + Quoted(c.type), false;
      if (!type->isComponent) return error = at + ": type " + Quoted(c.type) + " is not a component", false;
      if (!type->factory) return error = at + ": type " + Quoted(c.type) + " cannot be created", false;
      if (c.id >= 0 && !ids.emplace(c.id, Target{false, type}).second)
        return error = at + ": id " + std::to_string(c.id) + " is used twice", false;
    }
    for (const Node& child : n.children)
      if (!collect(child, path + "/" + child.name)) return false;
    return true;
  };
  for (const Node& root : roots_)
    if (!collect(root, root.name)) return Failure{error};

  // Every reference inside a JSON value names an id of the document (or, for clones, an outside object).
  std::function<Result<void>(const json&)> refs_exist = [&](const json& v) -> Result<void> {
    // A reference ends the descent. Any other array or object is searched through, so references
    // nested deep inside a structured value are found too; plain values pass.
    if (IsRef(v)) {
      if (auto r = v.find("ref"); r != v.end()) {
        if (!r->is_number_integer()) return Failure{"reference id must be an integer"};
        if (!ids.count(r->get<int64_t>())) return Failure{"reference to missing id " + r->dump()};
        return {};
      }
      if (!allowExternal_) return Failure{"reference to an object outside the document"};
      return {};
    }
    if (v.is_array() || v.is_object()) {
      for (const auto& e : v)
        if (auto inner = refs_exist(e); !inner.ok()) return inner;
    }
    return {};
  };

  // References inside structured fields: the id exists (checked above) and names an object of
  // the member's type.
  struct CheckRefs : RefReader {
    const std::unordered_map<int64_t, Target>* ids;
    const TypeInfo* sceneObjectType;
    Result<Object*> Read(const json& value) override { return ReadAs(value, nullptr); }
    Result<Object*> ReadAs(const json& value, const TypeInfo* wanted) override {
      if (value.is_null()) return nullptr;
      if (!IsRef(value)) return Failure{std::string("expected a reference {\"ref\": id} or null, found ") + value.type_name()};
      auto r = value.find("ref");
      if (r == value.end()) return nullptr;  // an outside object (clones only; checked above)
      auto it = ids->find(r->get<int64_t>());
      if (it == ids->end()) return Failure{"reference to missing id " + r->dump()};
      const TypeInfo* type = it->second.isObject ? sceneObjectType : it->second.type;
      // Skipped when the member accepts any object, and when the target's type is unknown, as it
      // is for unregistered components in a lenient check.
      if (wanted && type && !type->IsA(wanted->fullName))
        return Failure{"id " + r->dump() + " is a " + type->fullName + ", not a " + wanted->fullName};
      return nullptr;
    }
  } checking;
  // Borrows the table collected above, so `checking` is of use only after pass 1 and within this
  // call.
  checking.ids = &ids;
  checking.sceneObjectType = scene_object_type;

  // Pass 2: fields.
  std::function<bool(const Node&, const std::string&)> fields = [&](const Node& n, const std::string& path) {
    for (size_t i = 0; i < n.components.size(); ++i) {
      const Component& c = n.components[i];
      const TypeInfo* type = TypeRegistry::Find(c.type);
      std::string at = "object " + Quoted(path) + ": component #" + std::to_string(i) + " (" + c.type + ")";
      if (!type) continue;  // lenient: unknown
      for (const auto& [name, value] : c.fields.items()) {
        if (const FieldInfo* f = type->FindField(name)) {
          // The kind comes first: the range test and the reference test below presume a value of
          // the right shape.
          if (!FitsKind(*f, value))
            return error = at + ": field " + Quoted(name) + " must be " + ExpectedOf(f->kind) + ", found " + value.type_name(), false;
          if (!FitsRange(*f, value))
            return error = at + ": field " + Quoted(name) + " is out of range for a " + FieldKindName(f->kind) + ": " +
                           value.dump(), false;
          if (f->kind == FieldKind::ObjectRef && IsRef(value)) {
            if (auto exist = refs_exist(value); !exist.ok())
              return error = at + ": field " + Quoted(name) + ": " + exist.error(), false;
            // An empty refType accepts any object. External references are not compared, since
            // their targets are not known here.
            if (auto r = value.find("ref"); r != value.end() && !f->refType.empty()) {
              // at() cannot throw: refs_exist has just found this id. If the id belongs to a
              // component and the field wants a scene object, the IsA test below refuses it.
              const Target& t = ids.at(r->get<int64_t>());
              const TypeInfo* target_type = t.isObject ? scene_object_type : t.type;
              if (target_type && !target_type->IsA(f->refType))
                return error = at + ": field " + Quoted(name) + ": id " + r->dump() + " is a " + target_type->fullName +
                               ", not a " + f->refType, false;
            }
          }
        } else if (const StructuredField* s = FindStructured(type, name)) {
          // Runs ahead of the field's own check, which may be absent; dangling ids are therefore
          // caught for every structured field.
          if (auto exist = refs_exist(value); !exist.ok())
            return error = at + ": field " + Quoted(name) + ": " + exist.error(), false;
          if (s->check)
            if (auto checked = s->check(value, checking); !checked.ok())
              return error = at + ": field " + Quoted(name) + ": " + checked.error(), false;
        } else {
          // Only a warning, so documents with fields this program does not know still load.
          // Instantiate passes over such fields silently.
          Console::LogWarning(where_ + ": " + at + " has no field " + Quoted(name) + " (ignored)");
        }
      }
    }
    for (const Node& child : n.children)
      if (!fields(child, path + "/" + child.name)) return false;
    return true;
  };
  for (const Node& root : roots_)
    if (!fields(root, root.name)) return Failure{error};
  return {};
}

Result<std::vector<SceneObject*>> SceneDocument::Instantiate(SceneObject* parent,
                                                             const std::vector<Object*>* externals) const {
  if (parent && !parent->IsAlive()) return Failure{where_ + ": the parent object was destroyed"};
  std::string error;  // what went wrong while building
  DocRefs refs;
  refs.externals = externals;
  std::vector<SceneObject*> made;
  // A component whose fields wait for the second phase. `doc` points into roots_, which does not
  // change during this const call; `at` keeps the place for error messages, as the path is gone by
  // then.
  struct Pending {
    const Component* doc;
    engine::Component* component;
    std::string at;
  };
  std::vector<Pending> pending;

  std::function<bool(const Node&, SceneObject*, bool, const std::string&)> build =
      [&](const Node& n, SceneObject* under, bool root, const std::string& path) {
        SceneObject* o = SceneObject::Create(n.name, under);
        if (!o) return error = "object " + Quoted(path) + " could not be created", false;
        if (root) {
          o->SetActive(false);  // asleep until every field is set
          // Recorded before any component is added, so a failure further on still finds this root
          // and removes it.
          made.push_back(o);
        } else {
          // Children can take their own flag at once, as the root above them is still inactive.
          o->SetActive(n.active);
        }
        o->SetLocalPosition(n.position);
        o->SetLocalRotation(n.rotation);
        o->SetLocalScale(n.scale);
        // Objects without an id are built like the others, but no reference can reach them.
        if (n.id >= 0) refs.byId[n.id] = o;
        for (size_t i = 0; i < n.components.size(); ++i) {
          const Component& c = n.components[i];
          engine::Component* comp = o->AddComponent(c.type);
          std::string at = "object " + Quoted(path) + ": component #" + std::to_string(i) + " (" + c.type + ")";
          if (!comp) return error = at + ": could not be added", false;
          // Only behaviours have an enabled state; for other components the document's flag has no
          // effect.
          if (auto* b = dynamic_cast<engine::Behaviour*>(comp)) b->SetEnabled(c.enabled);
          if (c.id >= 0) refs.byId[c.id] = comp;
          pending.push_back(Pending{&c, comp, std::move(at)});
        }
        for (const Node& child : n.children)
          if (!build(child, o, false, path + "/" + child.name)) return false;
        return true;
      };

  bool ok = true;
  for (const Node& root : roots_)
    if (!(ok = build(root, parent, true, root.name))) break;
  if (ok) {
    // Every object and component of all roots exists by now, so a field may refer to something
    // built later than its own component, or under another root.
    for (const Pending& p : pending) {
      const TypeInfo* type = p.component->type();
      for (const auto& [name, value] : p.doc->fields.items()) {
        if (const FieldInfo* f = type ? type->FindField(name) : nullptr) {
          std::string why;
          bool set = false;
          // Checked again because the component's actual type supplies the field here. If the kind
          // does not fit, `why` stays empty and the message says the field refused its value.
          if (FitsKind(*f, value)) {
            auto v = ToFieldValue(*f, value, refs);
            if (v.ok()) set = f->set(*p.component, v.value());
            else why = v.error();
          }
          if (!set) {
            error = p.at + ": field " + Quoted(name) + (why.empty() ? " refused its value" : ": " + why);
            ok = false;
          }
        } else if (const StructuredField* s = FindStructured(type, name)) {
          if (auto loaded = s->load(*p.component, value, refs); !loaded.ok()) {
            error = p.at + ": field " + Quoted(name) + ": " + loaded.error();
            ok = false;
          }
        }
        if (!ok) break;
      }
      if (!ok) break;
    }
  }
  if (!ok) {
    // Only roots are in `made`; the rest was built beneath them. The caller thus gets either all
    // the roots or none.
    for (SceneObject* o : made) engine::DestroyImmediate(o);
    return Failure{where_ + ": " + error};
  }
  // After a complete build `made` holds one object for each root in the same order, so the indexes
  // match. Activation comes last, when the fields of every root are set, because a component woken
  // earlier could look at one not filled yet.
  for (size_t i = 0; i < made.size(); ++i) made[i]->SetActive(roots_[i].active);
  return made;
}

std::vector<SceneDocument::Node> SceneDocument::Save(const std::vector<SceneObject*>& roots,
                                                     std::vector<Object*>& externals) {
  SaveRefs refs;
  refs.externals = &externals;
  // Ids start at 1 and go object first, then its components: a root with two components gets 1, 2
  // and 3, and the next object visited gets 4. All roots share the count, so references between
  // them stay inside the document.
  int64_t next = 1;
  for (SceneObject* root : roots)
    root->ForEachInTree(true, [&](const SceneObject* o) {
      refs.ids[o] = next++;
      for (engine::Component* c : o->components()) refs.ids[c] = next++;
    });

  // Runs only after the numbering above is complete; otherwise a reference to an object saved
  // later would be written as external.
  std::function<Node(const SceneObject*)> save = [&](const SceneObject* o) {
    Node n;
    n.id = refs.ids[o];
    n.name = o->name();
    n.active = o->activeSelf();
    n.position = o->localPosition();
    n.rotation = o->localRotation();
    n.scale = o->localScale();
    for (engine::Component* c : o->components()) {
      const TypeInfo* type = c->type();
      if (!type || !type->factory) {
        Console::LogError("cannot copy component " + c->TypeFullName() + " of " + Quoted(o->path()) +
                          ": its type is not registered with a factory (left out)");
        continue;
      }
      Component doc;
      doc.id = refs.ids[c];
      doc.type = type->fullName;
      if (auto* b = dynamic_cast<engine::Behaviour*>(c)) doc.enabled = b->enabled();
      // Fields without a getter are left out, so a copy keeps whatever its factory gave them.
      for (const FieldInfo* f : type->AllFields())
        if (f->get) doc.fields[f->name] = FromFieldValue(f->get(*c), refs);
      for (const StructuredField* s : AllStructured(type)) doc.fields[s->name] = s->save(*c, refs);
      n.components.push_back(std::move(doc));
    }
    for (const SceneObject* child : o->children()) n.children.push_back(save(child));
    return n;
  };
  std::vector<Node> out;
  for (SceneObject* root : roots) out.push_back(save(root));
  return out;
}

json SceneDocument::ToJson(const std::vector<Node>& roots, Kind kind) {
  std::function<json(const Node&)> node = [&](const Node& n) {
    json j = json::object();
    // Defaults are mostly left out to keep the document small, and ParseNode puts them back: an
    // object at the origin with unit scale has neither "position" nor "scale". Name and active
    // state are written in every case.
    if (n.id >= 0) j["id"] = n.id;
    j["name"] = n.name;
    j["active"] = n.active;
    const engine::Vector3 p = n.position, sc = n.scale;
    const engine::Quaternion r = n.rotation;
    if (p.x != 0 || p.y != 0 || p.z != 0) j["position"] = {p.x, p.y, p.z};
    if (r.x != 0 || r.y != 0 || r.z != 0 || r.w != 1) j["rotation"] = {r.x, r.y, r.z, r.w};
    if (sc.x != 1 || sc.y != 1 || sc.z != 1) j["scale"] = {sc.x, sc.y, sc.z};
    if (!n.components.empty()) {
      json comps = json::array();
      for (const Component& c : n.components) {
        json cj = json::object();
        if (c.id >= 0) cj["id"] = c.id;
        cj["type"] = c.type;
        // A component without this key counts as enabled, so only false needs writing.
        if (!c.enabled) cj["enabled"] = false;
        if (!c.fields.empty()) cj["fields"] = c.fields;
        comps.push_back(std::move(cj));
      }
      j["components"] = std::move(comps);
    }
    if (!n.children.empty()) {
      json kids = json::array();
      for (const Node& c : n.children) kids.push_back(node(c));
      j["children"] = std::move(kids);
    }
    return j;
  };
  json doc = json::object();
  doc["version"] = 1;
  if (kind == Kind::Prefab) {
    // With no roots this gives an empty "root" object, while a scene gets an empty "objects"
    // array. Of several roots, a prefab writes only the first.
    doc["root"] = roots.empty() ? json::object() : node(roots.front());
  } else {
    json objects = json::array();
    for (const Node& n : roots) objects.push_back(node(n));
    doc["objects"] = std::move(objects);
  }
  return doc;
}

}  // namespace platform::assets
