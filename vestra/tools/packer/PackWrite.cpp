// Phase 4 of Pack: the bundle files and the manifest.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/tools/packer/internal/Pack.h"
#include "vestra/update/Utility.h"

namespace Tessel::packer {

namespace {

platform::assets::AssetKind KindOf(const std::string& name) {
  using platform::assets::AssetKind;
  static const std::set<std::string> text{".txt", ".json", ".csv", ".xml", ".md", ".html", ".yaml", ".yml", ".lua", ".js"};
  const std::string ext = ExtensionOf(name);
  if (ext == ".png") return AssetKind::Texture;
  if (ext == ".wav") return AssetKind::Audio;
  if (ext == ".prefab") return AssetKind::Prefab;
  if (ext == ".scene") return AssetKind::Scene;
  if (text.count(ext)) return AssetKind::Text;
  return AssetKind::Bytes;
}

void AddAsset(platform::assets::BundleWriter& writer, const std::string& path, const std::vector<uint8_t>& bytes) {
  using platform::assets::AssetKind;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (KindOf(path)) {
    case AssetKind::Texture: writer.AddTexture(path, bytes); break;
    case AssetKind::Audio: writer.AddAudio(path, bytes); break;
    case AssetKind::Prefab:
      CheckDocument(path, text, true);
      writer.AddPrefab(path, text);
      break;
    case AssetKind::Scene:
      CheckDocument(path, text, false);
      writer.AddScene(path, text);
      break;
    case AssetKind::Text: writer.AddText(path, text); break;
    default: writer.AddBytes(path, bytes); break;
  }
}

std::string HashText(const std::vector<uint8_t>& bytes) { return Utility::GetCRC32Hash(std::span<const uint8_t>(bytes)); }

}  // namespace

PackResult WriteBundles(const fs::path& root, const fs::path& out, const std::string& output, const Rules& rules,
                        const std::vector<std::string>& files, const Plan& plan, const PackOptions& options) {
  const std::vector<PlannedBundle>& bundles = plan.bundles;
  std::map<std::string, int32_t> indexOf;
  for (size_t i = 0; i < bundles.size(); ++i) indexOf[bundles[i].name] = static_cast<int32_t>(i);
  const std::set<std::string> empty(plan.emptyBundles.begin(), plan.emptyBundles.end());

  PackResult result;
  Manifest& manifest = result.manifest;
  manifest.activeVariants = rules.activeVariants;
  std::set<std::string> dirSet;
  for (const std::string& file : files) dirSet.insert(DirOf(file));
  manifest.dirs.assign(dirSet.begin(), dirSet.end());
  std::map<std::string, int32_t> dirIndex;
  for (size_t i = 0; i < manifest.dirs.size(); ++i) dirIndex[manifest.dirs[i]] = static_cast<int32_t>(i);

  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) throw PackError(fmt::format("cannot create {0}: {1}", output, ec.message()));
  std::vector<AssetRef> assets;
  for (size_t i = 0; i < bundles.size(); ++i) {
    const PlannedBundle& bundle = bundles[i];
    BundleRef ref;
    ref.id = static_cast<int32_t>(i);
    ref.name = bundle.name;
    std::set<std::string> seenDeps;
    for (const std::string& dep : bundle.deps) {
      auto it = indexOf.find(dep);
      if (it == indexOf.end()) {
        if (empty.count(dep)) continue;  // an empty bundle: nothing to load first
        throw PackError(fmt::format("bundle '{0}' depends on '{1}', which is not a bundle of this pack", bundle.name, dep));
      }
      if (seenDeps.insert(dep).second) ref.deps.push_back(it->second);
    }
    platform::assets::BundleWriter writer(platform::assets::BundleWriter::Options{.compress = options.compress});
    std::map<std::string, std::string> fileNames;  // lower-cased file name -> path
    for (const std::string& file : bundle.files) {
      auto [it, added] = fileNames.emplace(Lower(NameOf(file)), file);
      if (!added) {
        throw PackError(fmt::format("bundle '{0}' would hold two assets named '{1}': {2} and {3}", bundle.name,
                                    NameOf(file), it->second, file));
      }
      try {
        AddAsset(writer, file, ReadFile(root / file));
      } catch (const platform::assets::BundleError& e) {
        throw PackError(fmt::format("{0}: {1}", file, e.what()));
      }
      assets.push_back(AssetRef{ref.id, dirIndex.at(DirOf(file)), NameOf(file)});
    }
    std::vector<uint8_t> bytes = writer.ToBytes();
    ref.len = static_cast<int64_t>(bytes.size());
    ref.hash = HashText(bytes);
    WriteBytes(out / bundle.name, bytes);
    manifest.bundles.push_back(std::move(ref));
    result.bundles.push_back(bundle.name);
  }
  std::sort(assets.begin(), assets.end(), [&](const AssetRef& a, const AssetRef& b) {
    return std::tie(manifest.dirs[a.dir], a.name) < std::tie(manifest.dirs[b.dir], b.name);
  });
  manifest.assets = std::move(assets);

  platform::assets::BundleWriter manifestWriter;
  manifestWriter.AddData("Manifest.asset", std::string(Manifest::TypeName), manifest.ToJson());
  WriteBytes(out / ManifestBundleName(), manifestWriter.ToBytes());
  result.bundles.push_back(ManifestBundleName());
  return result;
}

}  // namespace Tessel::packer
