// The manifest index: the lookup tables built from the manifest, and the search paths that
// complete short asset paths.
//
//   _assetToBundles        manifest path -> bundle name
//   _bundleToDependencies  bundle name   -> dependency bundle names, in load order
//
// A manifest of 20,000 bundles is read on every start, so the tables hold each name once: the
// bundle names in _bundleNames, the asset paths in one block of text per manifest, the tables
// views of them (a few allocations per entry instead of a string copy in every table). A loaded
// manifest is checked at once (its error lines come from OnLoadManifest, as ever) and its tables
// are made when the first lookup needs them: a start that loads no asset makes none.
//   _activeVariants        "base.variant" entries, in manifest order
//   _searchPaths           directory prefixes, in registration order
//
// Assets owns one index and forwards its static index operations here. Records that break the
// manifest's invariants are skipped with a logged error (docs/resources.md lists them).
// Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/resources/Manifest.h"
#include "vestra/resources/ViewTable.h"

namespace Tessel {

class ManifestIndex {
 public:
  // Fills the tables from a manifest; entries already present stay unless replaced by name.
  void OnLoadManifest(const Manifest& manifest);
  // The same, taking the manifest's bundle names instead of copying them.
  void OnLoadManifest(Manifest&& manifest);

  void AddSearchPath(std::string path) { _searchPaths.push_back(std::move(path)); }

  // The manifest path that `path` names: itself when it is a key, else the first search path
  // + "/" + path that is. Otherwise logs "资源没有收集打包" + path and answers `path`.
  std::string GetExistPath(std::string_view path) const;

  // The bundle that holds the asset at manifest path `path`, or nullptr.
  const std::string* FindBundle(std::string_view path) const;

  // Dependencies of a bundle in load order; a new empty array for an unknown bundle.
  std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
  // The same without a copy, valid until the next OnLoadManifest or Clear; nullptr for an unknown
  // bundle.
  const std::vector<std::string>* FindDependencies(std::string_view bundle) const;

  // The active variant to load in place of bundle `name` ('ui.oriel3d' -> 'ui.hd').
  std::string RemapVariantName(std::string_view name) const;

  std::vector<std::string> GetAllAssetPaths() const;

  void Clear();

  const std::vector<std::string>& activeVariants() const { return _activeVariants; }
  const std::vector<std::string>& searchPaths() const { return _searchPaths; }
  size_t assetCount() const;

  // A bundle name may become a file path below the bundle directory: it must be relative, without
  // "." or ".." segments, backslashes or empty segments.
  static bool IsSafeBundleName(std::string_view name);

 private:
  void Load(Manifest&& manifest);
  void Build() const;
  void Insert(Manifest& manifest) const;

  std::vector<std::string> _activeVariants;
  // The manifests loaded and checked whose tables are not made yet (Build makes them, in order).
  mutable std::vector<Manifest> _pending;
  mutable std::deque<std::string> _bundleNames;         // every usable bundle's name (stable addresses)
  mutable std::vector<std::unique_ptr<char[]>> _paths;  // the asset paths of each manifest, back to back
  mutable ViewTable<const std::string*> _assetToBundles;              // into _paths -> into _bundleNames
  mutable ViewTable<std::vector<std::string>> _bundleToDependencies;  // into _bundleNames
  std::vector<std::string> _searchPaths;
};

}  // namespace Tessel
