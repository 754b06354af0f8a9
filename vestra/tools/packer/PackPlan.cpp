// Phase 3 of Pack: every file into a bundle — the first rule that covers it, else the bundle of
// its directory.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "vestra/resources/ManifestIndex.h"
#include "vestra/tools/packer/internal/Pack.h"

namespace Tessel::packer {

namespace {

// An include names a file or a directory. "ui" and "ui/" both cover "ui/a.png" but not
// "ui2/a.png", because a slash must follow the directory. An empty include, or one of slashes
// only, covers every path.
bool Covers(const std::string& include, const std::string& path) {
  if (include == path) return true;
  std::string dir = include;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir.empty() || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

}  // namespace

Plan PlanBundles(const Rules& rules, const std::vector<std::string>& files, const PackOptions& options) {
  std::vector<PlannedBundle> bundles;
  std::map<std::string, size_t> byName;
  auto bundleNamed = [&](const std::string& name) -> PlannedBundle& {
    // The map holds positions and not pointers, because push_back may move the bundles. The
    // returned reference is likewise good only until the next bundle is added.
    auto [it, added] = byName.emplace(name, bundles.size());
    if (added) bundles.push_back(PlannedBundle{name, {}, {}});
    return bundles[it->second];
  };
  for (const Rule& rule : rules.bundles) {
    if (!ManifestIndex::IsSafeBundleName(rule.name)) {
      throw PackError(fmt::format("pack.json: '{0}' is not a valid bundle name", rule.name));
    }
    if (rule.name == ManifestBundleName()) {
      throw PackError(fmt::format("pack.json: '{0}' is the manifest's own bundle", rule.name));
    }
    // Rules that share a name feed one bundle, and their dependencies add up.
    PlannedBundle& bundle = bundleNamed(rule.name);
    bundle.deps.insert(bundle.deps.end(), rule.deps.begin(), rule.deps.end());
    for (const std::string& include : rule.include) {
      // Tested against all files, including those an earlier rule will take, so only an include
      // that matches nothing at all stops the pack.
      if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return Covers(include, f); })) {
        throw PackError(fmt::format("pack.json: include '{0}' of bundle '{1}' names no file", include, rule.name));
      }
    }
  }
  // The bundles up to here keep the order of the rules; the later sort starts behind them.
  const size_t ruleBundles = bundles.size();
  std::vector<std::pair<std::string, std::string>> directoryFiles;  // (bundle, file)
  for (const std::string& file : files) {
    const Rule* taker = nullptr;
    for (const Rule& rule : rules.bundles) {
      if (std::any_of(rule.include.begin(), rule.include.end(), [&](const std::string& i) { return Covers(i, file); })) {
        taker = &rule;
        // The first match wins: with "ui/a.png" in rule one and "ui" in rule two, a.png goes to
        // rule one.
        break;
      }
    }
    if (taker) {
      bundleNamed(taker->name).files.push_back(file);
    } else {
      directoryFiles.emplace_back(DirectoryBundleName(DirOf(file)), file);
    }
  }
  std::sort(directoryFiles.begin(), directoryFiles.end());
  for (const auto& [bundle, file] : directoryFiles) bundleNamed(bundle).files.push_back(file);
  // Moves bundles, so the positions in byName no longer hold; the search below goes by name
  // instead.
  std::sort(bundles.begin() + static_cast<std::ptrdiff_t>(ruleBundles), bundles.end(),
            [](const PlannedBundle& a, const PlannedBundle& b) { return a.name < b.name; });
  for (const auto& [name, deps] : options.dependencies) {
    auto it = std::find_if(bundles.begin(), bundles.end(), [&name = name](const PlannedBundle& b) { return b.name == name; });
    if (it == bundles.end()) throw PackError(fmt::format("dependencies: '{0}' is not a bundle of this pack", name));
    it->deps.insert(it->deps.end(), deps.begin(), deps.end());
  }
  Plan plan;
  for (PlannedBundle& bundle : bundles) {
    // Split off only now, so that dependencies could still be attached to a bundle left without
    // files.
    if (bundle.files.empty()) {
      plan.emptyBundles.push_back(bundle.name);
    } else {
      plan.bundles.push_back(std::move(bundle));
    }
  }
  return plan;
}

}  // namespace Tessel::packer
