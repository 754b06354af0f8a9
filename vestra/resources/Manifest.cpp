/*
 * Converts the manifest to JSON text and back. Reading first tries the direct text reader and
 * falls back to a parsed document, whose fields are checked one by one. The small helpers treat an
 * absent or null field as empty and throw when a present one has the wrong type, so a bad record
 * stops the whole read instead of being dropped.
 */
#include "vestra/resources/Manifest.h"

#include "vestra/resources/internal/ManifestText.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Tessel {

namespace {

using nlohmann::json;

const json* Field(const json& object, const char* name, json::value_t kind, const char* where) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  // The parser stores a non-negative integer as number_unsigned, a different type from
  // number_integer. Comparing types alone would accept -7 and refuse 7, so integers get the wider
  // test.
  bool ok = it->type() == kind ||
            (kind == json::value_t::number_integer && it->is_number_integer());
  if (!ok) {
    throw std::runtime_error(std::string("manifest: field '") + name + "' of " + where + " has the wrong type (" +
                             it->type_name() + ")");
  }
  return &*it;
}

std::string Text(const json& object, const char* name, const char* where) {
  const json* value = Field(object, name, json::value_t::string, where);
  return value ? value->get<std::string>() : std::string();
}

template <class Int>
Int Number(const json& object, const char* name, const char* where) {
  const json* value = Field(object, name, json::value_t::number_integer, where);
  // An absent number reads as 0, so an asset without 'bundle' refers to the first bundle.
  return value ? value->get<Int>() : Int{0};
}

const json* Array(const json& object, const char* name, const char* where) {
  return Field(object, name, json::value_t::array, where);
}

}  // namespace

void Manifest::ToJson(json& out) const {
  out = json::object();
  out["activeVariants"] = activeVariants;
  // The array is created before the loop so that an empty list is still written as [].
  json& assetsJson = out["assets"] = json::array();
  for (const AssetRef& a : assets) assetsJson.push_back({{"bundle", a.bundle}, {"dir", a.dir}, {"name", a.name}});
  json& bundlesJson = out["bundles"] = json::array();
  for (const BundleRef& b : bundles) {
    // The braces become one JSON object because each inner pair begins with a string.
    bundlesJson.push_back({{"deps", b.deps}, {"hash", b.hash}, {"id", b.id}, {"len", b.len}, {"name", b.name}});
  }
  out["dirs"] = dirs;
}

std::string Manifest::ToJson() const {
  json out;
  ToJson(out);
  return out.dump();
}

Manifest Manifest::FromJson(std::string_view text) {
  Manifest plain;
  // When the direct reader declines, whatever it left in `plain` is dropped and the text is read
  // again from the start.
  if (detail::ReadManifestText(text, plain)) return plain;  // without a document, when it has the plain shape
  // With exceptions off, a syntax error gives a discarded value, which is turned into the same
  // std::runtime_error as the other failures.
  json parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // A NUL byte ends the parser's input early: the text after it would be ignored.
  if (parsed.is_discarded() || text.find('\0') != std::string_view::npos)
    throw std::runtime_error("manifest: not a JSON document");
  return FromJson(parsed);
}

Manifest Manifest::FromJson(const json& in) {
  // Valid JSON such as [] or 3 gets this far and is refused here.
  if (!in.is_object()) throw std::runtime_error("manifest: not a JSON object");
  Manifest m;
  if (const json* v = Array(in, "activeVariants", "Manifest")) {
    for (const json& e : *v) {
      if (!e.is_string()) throw std::runtime_error("manifest: an entry of 'activeVariants' is not a string");
      m.activeVariants.push_back(e.get<std::string>());
    }
  }
  if (const json* v = Array(in, "assets", "Manifest")) {
    for (const json& e : *v) {
      if (!e.is_object()) throw std::runtime_error("manifest: an entry of 'assets' is not an object");
      m.assets.push_back({Number<int32_t>(e, "bundle", "AssetRef"), Number<int32_t>(e, "dir", "AssetRef"),
                          Text(e, "name", "AssetRef")});
    }
  }
  if (const json* v = Array(in, "bundles", "Manifest")) {
    for (const json& e : *v) {
      // Skipping a bad entry would shift the bundles after it, while 'deps' and AssetRef::bundle
      // refer to them by position.
      if (!e.is_object()) throw std::runtime_error("manifest: an entry of 'bundles' is not an object");
      BundleRef b;
      if (const json* deps = Array(e, "deps", "BundleRef")) {
        for (const json& d : *deps) {
          // An index written as 2.0 is a floating-point value to the parser and is refused.
          if (!d.is_number_integer()) throw std::runtime_error("manifest: an entry of 'deps' is not an integer");
          b.deps.push_back(d.get<int32_t>());
        }
      }
      b.hash = Text(e, "hash", "BundleRef");
      b.id = Number<int32_t>(e, "id", "BundleRef");
      b.len = Number<int64_t>(e, "len", "BundleRef");
      b.name = Text(e, "name", "BundleRef");
      m.bundles.push_back(std::move(b));
    }
  }
  if (const json* v = Array(in, "dirs", "Manifest")) {
    for (const json& e : *v) {
      // AssetRef::dir counts positions in this list, so an entry can't be left out here either.
      if (!e.is_string()) throw std::runtime_error("manifest: an entry of 'dirs' is not a string");
      m.dirs.push_back(e.get<std::string>());
    }
  }
  return m;
}

}  // namespace Tessel
