/*
 * Runs the packing phases in order: the rules and the collected files feed the plan, and the
 * writer takes all three. Both paths are made canonical first, and the bundle names are formed
 * here.
 */
#include "vestra/tools/packer/Packer.h"

#include <algorithm>

#include <fmt/format.h>

#include "vestra/resources/Assets.h"
#include "vestra/resources/ManifestRequest.h"
#include "vestra/tools/packer/internal/Pack.h"

namespace Tessel {

std::string DirectoryBundleName(const std::string& directory) {
  std::string name = packer::Lower(directory);
  std::replace(name.begin(), name.end(), '/', '_');
  // The top folder itself has an empty directory name, so its files go to a bundle called "root"
  // plus the extension.
  if (name.empty()) name = "root";
  return name + std::string(Assets::Extension);
}

std::string ManifestBundleName() { return ManifestRequest::BundleNameOf(packer::NameOf(std::string(Assets::ManifestAsset))); }

PackResult Pack(const std::string& folder, const std::string& output, const PackOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(folder), ec);
  if (ec || !fs::is_directory(root)) throw PackError(fmt::format("resource folder {0} does not exist", folder));
  // weakly_canonical accepts a path whose last parts do not exist yet, so the output folder need
  // not be there beforehand.
  const fs::path out = fs::weakly_canonical(fs::path(output), ec);
  if (ec) throw PackError(fmt::format("output {0} is not a usable path", output));

  const packer::Rules rules = packer::ReadRules(root / packer::kRuleFile);
  const std::vector<std::string> files = packer::CollectSources(root, out, folder);
  const packer::Plan plan = packer::PlanBundles(rules, files, options);
  return packer::WriteBundles(root, out, output, rules, files, plan, options);
}

}  // namespace Tessel
