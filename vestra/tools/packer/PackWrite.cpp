// Phase 4 of Pack: the bundle files and the manifest (and with a version, "ver" and "res"), in
// plan order, from the files the workers prepare (PackPrepare.cpp).
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/tools/packer/internal/Pack.h"
#include "vestra/tools/packer/internal/PackOutput.h"
#include "vestra/tools/packer/internal/PackPrepare.h"
#include "vestra/update/CRC32.h"

namespace Tessel::packer {

namespace {

using platform::assets::AssetKind;
using platform::assets::BundleWriter;

// How many files beyond the bundle the writer waits for the workers may prepare.
size_t WindowFiles(int threads) { return size_t(std::max(threads, 1)) * 8; }

// Bytes of made bundles that may wait for their writes.
constexpr uint64_t kWriteBudget = uint64_t(256) << 20;

// A bundle made, kept alive until its writes are done.
struct MadeBundle {
  BundleWriter writer;
  std::vector<uint8_t> head;
};

// The file as its bundle takes it: a document checked and prepared here, on the writer's thread.
BundleWriter::Prepared Ready(const std::string& path, PreparedFile& file, const BundleWriter::Options& options,
                             uint32_t& crc) {
  if (file.failure) std::rethrow_exception(file.failure);
  if (!file.document) {
    crc = file.crc;
    return std::move(file.asset);
  }
  const AssetKind kind = KindOf(path);
  std::string_view text(reinterpret_cast<const char*>(file.text.data()), file.text.size());
  CheckDocument(path, text, kind == AssetKind::Prefab);
  try {
    BundleWriter::Prepared asset = BundleWriter::Prepare(kind, path, std::move(file.text), options);
    crc = CRC32::Compute(std::span<const uint8_t>(asset.stored));
    return asset;
  } catch (const platform::assets::BundleError& e) {
    throw PackError(fmt::format("{0}: {1}", path, e.what()));
  }
}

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

  // Every file in plan order; a worker may start one while it lies before the end of the bundle
  // the writer waits for plus a window.
  const int threads = options.threads > 0 ? options.threads : DefaultPackThreads();
  std::vector<std::string> order;
  std::vector<size_t> ahead;
  for (const PlannedBundle& bundle : bundles) {
    order.insert(order.end(), bundle.files.begin(), bundle.files.end());
    ahead.resize(order.size(), order.size() + WindowFiles(threads));
  }
  const BundleWriter::Options writerOptions{.compress = options.compress};
  FilePreparer preparer(root, order, std::move(ahead), writerOptions, threads);
  std::optional<ReleaseWriter> release;
  if (options.version >= 0) {
    std::vector<std::string> names;
    for (const PlannedBundle& bundle : bundles) names.push_back(bundle.name);
    names.push_back(ManifestBundleName());
    release.emplace(out, names);
  }
  // Bundles go to their files (and their place in "res") on workers while the next are made.
  ParallelWrites writes(threads, kWriteBudget);
  std::vector<AssetRef> assets;
  size_t next = 0;  // in `order`
  try {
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
      BundleWriter writer(writerOptions);
      std::vector<uint32_t> crcs;
      std::map<std::string, std::string> fileNames;  // lower-cased file name -> path
      for (const std::string& file : bundle.files) {
        auto [it, added] = fileNames.emplace(Lower(NameOf(file)), file);
        if (!added) {
          throw PackError(fmt::format("bundle '{0}' would hold two assets named '{1}': {2} and {3}", bundle.name,
                                      NameOf(file), it->second, file));
        }
        PreparedFile prepared = preparer.Take(next++);
        uint32_t crc = 0;
        BundleWriter::Prepared asset = Ready(file, prepared, writerOptions, crc);
        try {
          writer.Add(std::move(asset));
        } catch (const platform::assets::BundleError& e) {
          throw PackError(fmt::format("{0}: {1}", file, e.what()));
        }
        crcs.push_back(crc);
        assets.push_back(AssetRef{ref.id, dirIndex.at(DirOf(file)), NameOf(file)});
      }
      auto made = std::make_shared<MadeBundle>(MadeBundle{std::move(writer), {}});
      made->head = made->writer.Head();
      const Pieces pieces = made->writer.Contents();
      const uint32_t crc = CombinedCrc(made->head, pieces, crcs);
      uint64_t length = made->head.size();
      for (const auto& piece : pieces) length += piece.size();
      ref.len = int64_t(length);
      ref.hash = CrcText(crc);
      const uint64_t offset = release ? release->Reserve(crc, length) : 0;
      const ReleaseWriter* data = release ? &*release : nullptr;
      writes.Post(length, [made, target = out / bundle.name, data, offset] {
        const Pieces pieces = made->writer.Contents();
        WritePieces(target, made->head, pieces);
        if (data) data->WriteAt(offset, made->head, pieces);
      });
      manifest.bundles.push_back(std::move(ref));
      result.bundles.push_back(bundle.name);
    }
    writes.Wait();
  } catch (...) {
    writes.Wait();  // a write that failed belongs to an earlier bundle: its failure comes first
    throw;
  }
  std::sort(assets.begin(), assets.end(), [&](const AssetRef& a, const AssetRef& b) {
    return std::tie(manifest.dirs[a.dir], a.name) < std::tie(manifest.dirs[b.dir], b.name);
  });
  manifest.assets = std::move(assets);

  platform::assets::BundleWriter manifestWriter;
  manifestWriter.AddData("Manifest.asset", std::string(Manifest::TypeName), manifest.ToJson());
  const std::vector<uint8_t> manifestBytes = manifestWriter.ToBytes();
  const uint32_t manifestCrc = CRC32::Compute(std::span<const uint8_t>(manifestBytes));
  WriteBytes(out / ManifestBundleName(), manifestBytes);
  result.bundles.push_back(ManifestBundleName());
  result.manifestBundle = PackedFile{ManifestBundleName(), int64_t(manifestBytes.size()), CrcText(manifestCrc)};
  if (release) {
    release->Add(manifestCrc, manifestBytes, {});
    result.versionFiles = release->Finish(options.version);
  }
  return result;
}

}  // namespace Tessel::packer
