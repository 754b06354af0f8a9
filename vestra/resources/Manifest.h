// The manifest: which bundle holds which asset, and which bundles a bundle needs first.
//
// Written by the packer (tools/packer/Packer.h) as the data asset "Manifest.asset" inside the bundle
// 'manifest.oriel3d'; read back by ManifestRequest and handed to Assets::OnLoadManifest.
// Field names and order are the ones the game reads. An asset's manifest path is
// dirs[dir] + "/" + name ('Assets/HotUpdateResources/Prefab/Title.png').
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Tessel {

// One asset that the build collected.
struct AssetRef {
  int32_t bundle = 0;  // index into Manifest::bundles of the bundle that holds it
  int32_t dir = 0;     // index into Manifest::dirs of its directory
  std::string name;    // file name with extension, no directory
  bool operator==(const AssetRef&) const = default;
};

// One bundle; its position in Manifest::bundles is its index.
struct BundleRef {
  std::vector<int32_t> deps;  // indexes of the bundles to load first, in load order
  std::string hash;           // content hash as written by the build (not read at run time)
  int32_t id = 0;             // own index (not read at run time)
  int64_t len = 0;            // file length in bytes (not read at run time)
  std::string name;           // bundle name = file name relative to the bundle directory
  bool operator==(const BundleRef&) const = default;
};

struct Manifest {
  std::vector<std::string> activeVariants;  // "base.variant", for example 'ui.hd'
  std::vector<AssetRef> assets;
  std::vector<BundleRef> bundles;
  std::vector<std::string> dirs;  // project paths without a trailing "/"
  bool operator==(const Manifest&) const = default;

  // The type name under which the manifest is stored as a data asset.
  static constexpr std::string_view TypeName = "Tessel.Manifest";

  // The serialized form inside the bundle: a JSON object with the four arrays under their field
  // names. Reading accepts missing arrays (empty); a present field of the wrong kind throws
  // std::runtime_error naming the field.
  std::string ToJson() const;
  static Manifest FromJson(std::string_view text);
  static Manifest FromJson(const nlohmann::json& json);
  void ToJson(nlohmann::json& json) const;
};

}  // namespace Tessel
