// Phase 1 of Pack: the rule file "pack.json" (docs/packing.md).
#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vestra/tools/packer/internal/Pack.h"

namespace Tessel::packer {

using nlohmann::json;

namespace {

std::vector<std::string> StringArray(const json& object, const char* field, const std::string& where) {
  std::vector<std::string> out;
  auto it = object.find(field);
  // A missing field counts as an empty list; a field of the wrong type is an error, as is a single
  // element that is not a string.
  if (it == object.end()) return out;
  if (!it->is_array()) throw PackError(fmt::format("{0}: '{1}' must be an array of strings", where, field));
  for (const json& e : *it) {
    if (!e.is_string()) throw PackError(fmt::format("{0}: '{1}' must be an array of strings", where, field));
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace

Rules ReadRules(const fs::path& file) {
  Rules rules;
  // Without a rule file the rules are empty, and the plan then groups the files by directory.
  if (!fs::exists(file)) return rules;
  std::vector<uint8_t> bytes = ReadFile(file);
  // The last argument turns parser exceptions off; broken input gives a discarded value, tested
  // below.
  json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  const std::string where = file.string();
  bool nul = std::find(bytes.begin(), bytes.end(), uint8_t(0)) != bytes.end();  // would end the parser's input early
  if (nul || doc.is_discarded() || !doc.is_object()) throw PackError(fmt::format("{0}: not a JSON object", where));
  rules.activeVariants = StringArray(doc, "activeVariants", where);
  for (const std::string& variant : rules.activeVariants) {
    // Only the presence of a dot is checked, not the text on either side.
    if (variant.find('.') == std::string::npos) {
      throw PackError(fmt::format("{0}: active variant '{1}' must be base.variant", where, variant));
    }
  }
  auto bundles = doc.find("bundles");
  if (bundles == doc.end()) return rules;
  if (!bundles->is_array()) throw PackError(fmt::format("{0}: 'bundles' must be an array", where));
  for (size_t i = 0; i < bundles->size(); ++i) {
    const json& entry = (*bundles)[i];
    const std::string at = fmt::format("{0}: bundles[{1}]", where, i);
    // contains has to come before the lookup, because operator[] on a const object requires the
    // key to exist.
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
      throw PackError(fmt::format("{0} needs a \"name\"", at));
    }
    Rule rule;
    // Any string passes here; PlanBundles decides whether it is a valid bundle name.
    rule.name = entry["name"].get<std::string>();
    rule.include = StringArray(entry, "include", at);
    rule.deps = StringArray(entry, "deps", at);
    // The order of the file is kept, since the first matching rule takes a file.
    rules.bundles.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace Tessel::packer
