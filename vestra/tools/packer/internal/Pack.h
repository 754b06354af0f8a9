// The phases of Pack and the small helpers they share. Private to tools/packer/.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/tools/packer/Packer.h"

namespace Tessel::packer {

namespace fs = std::filesystem;

inline constexpr const char* kRuleFile = "pack.json";

std::string Lower(std::string text);
std::string DirOf(const std::string& path);
std::string NameOf(const std::string& path);
// The extension with its dot, lower-cased ("" when none).
std::string ExtensionOf(const std::string& name);

std::vector<uint8_t> ReadFile(const fs::path& path);
// Through a temporary file renamed into place, so a failed pack leaves no half-written file.
void WriteBytes(const fs::path& target, const std::vector<uint8_t>& bytes);

// Phase 1: the optional rule file.
struct Rule {
  std::string name;
  std::vector<std::string> include;
  std::vector<std::string> deps;
};
struct Rules {
  std::vector<Rule> bundles;
  std::vector<std::string> activeVariants;
};
// Empty rules when `file` does not exist.
Rules ReadRules(const fs::path& file);

// Phase 2: the resource files below `root`, as sorted relative generic paths. `out` (the pack's
// own output) is never entered.
std::vector<std::string> CollectSources(const fs::path& root, const fs::path& out, const std::string& folder);

// Phase 3: which file goes into which bundle, in manifest order (rule bundles first, then the
// directory bundles by name; empty bundles dropped).
struct PlannedBundle {
  std::string name;
  std::vector<std::string> files;  // manifest paths
  std::vector<std::string> deps;   // bundle names, as declared
};
struct Plan {
  std::vector<PlannedBundle> bundles;
  std::vector<std::string> emptyBundles;  // declared but left without files
};
Plan PlanBundles(const Rules& rules, const std::vector<std::string>& files, const PackOptions& options);

// Phase 4: the bundle files and the manifest bundle below `out`. Scene and prefab documents are
// checked first (CheckDocument).

// Checks a scene or prefab document as far as the packer knows its component types (the class
// binding's declarations among them: SceneDocument::Validate), so that a corrupt one fails the
// pack, not the player's scene load. Throws PackError naming the file, the object and what is
// wrong (PackDocuments.cpp).
void CheckDocument(const std::string& path, std::string_view text, bool prefab);
PackResult WriteBundles(const fs::path& root, const fs::path& out, const std::string& output, const Rules& rules,
                        const std::vector<std::string>& files, const Plan& plan, const PackOptions& options);

}  // namespace Tessel::packer
