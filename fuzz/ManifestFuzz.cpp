// The manifest: the input is the JSON text of the data asset "Manifest.asset".
//
// Read as ManifestRequest reads it, then loaded into the index the resource library looks
// bundles up in; every asset path, bundle and variant is looked up. A malformed manifest is a
// std::runtime_error naming the field; a record that breaks the manifest's rules is skipped by
// the index. What reads must survive ToJson and read back equal.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vestra/resources/Manifest.h"
#include "vestra/resources/ManifestIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Tessel::Manifest manifest;
  try {
    manifest = Tessel::Manifest::FromJson(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  VESTRA_FUZZ_CHECK(Tessel::Manifest::FromJson(manifest.ToJson()) == manifest,
                    "a manifest written back by ToJson reads as another manifest");

  Tessel::ManifestIndex index;
  index.OnLoadManifest(manifest);
  VESTRA_FUZZ_CHECK(index.assetCount() <= manifest.assets.size(), "the index holds more assets than the manifest");
  for (const std::string& path : index.GetAllAssetPaths()) {
    const std::string* bundle = index.FindBundle(path);
    VESTRA_FUZZ_CHECK(bundle != nullptr, "an asset path of the index names no bundle");
    VESTRA_FUZZ_CHECK(Tessel::ManifestIndex::IsSafeBundleName(*bundle), "the index holds an unsafe bundle name");
    (void)index.GetAllDependencies(*bundle);
    (void)index.RemapVariantName(*bundle);
    (void)index.GetExistPath(path);
  }
  for (const auto& asset : manifest.assets) (void)index.GetExistPath(asset.name);
  for (const auto& bundle : manifest.bundles) {
    if (const auto* deps = index.FindDependencies(bundle.name))
      for (const std::string& dep : *deps)
        VESTRA_FUZZ_CHECK(Tessel::ManifestIndex::IsSafeBundleName(dep), "a dependency with an unsafe bundle name");
    (void)index.RemapVariantName(bundle.name);
  }
  return 0;
}
