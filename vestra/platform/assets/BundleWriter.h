// Writing a bundle file (the packer's side of BundleFile).
//
//   BundleWriter writer;
//   writer.AddText("Assets/Config/a.txt", "hello");
//   writer.AddTexture("Assets/UI/icon.png", pngBytes);      // size read from the PNG header
//   writer.AddData("Manifest.asset", "Tessel.Manifest", manifestJson);
//   writer.AddScene("Assets/Scenes/Main.scene", sceneJson);
//   writer.WriteTo("out/ui.bundle");                       // temporary file, then renamed
//
// Add* check what they are given and throw BundleError (naming the asset and what is wrong):
// a duplicate or empty name, a texture that is no PNG, audio that is no WAV, a data, prefab or
// scene document that is not JSON. Assets are stored in the order they were added.
//
// Compression: with `compress` on (the default) every asset of at least kCompressMinimum bytes
// is compressed with zstd and kept compressed only when that saves at least an eighth of its
// size; otherwise it is stored as is. Small assets, already-compressed PNGs and the like stay
// raw and cost no decompression on load. A cheap probe spares the real pass where it cannot pay
// (platform/assets/AssetCompression.h).
//
// Many assets at once: Prepare does all the work of an Add* (checks, compression, checksum) apart
// from any writer, on any thread; Add(Prepared) then puts the results into the bundle in the
// order wanted. `writer.AddText(n, t)` is `writer.Add(BundleWriter::Prepare(AssetKind::Text, n,
// t, options))`, byte for byte.
//
// Writing without assembling: Head() is the header and the table, Contents() the stored bytes
// of the assets in order; the bundle is Head() followed by every piece of Contents() (ToBytes).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vestra/platform/assets/AssetCompression.h"
#include "vestra/platform/assets/BundleFormat.h"

namespace platform::assets {

class BundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BundleWriter {
 public:
  static constexpr size_t kCompressMinimum = platform::assets::kCompressMinimum;

  struct Options {
    bool compress = true;
    int level = 6;  // zstd level
  };
  BundleWriter() = default;
  explicit BundleWriter(Options options) : options_(options) {}

  void AddText(std::string name, std::string_view text);
  void AddBytes(std::string name, std::span<const uint8_t> bytes);
  void AddTexture(std::string name, std::span<const uint8_t> png);
  void AddAudio(std::string name, std::span<const uint8_t> wav);
  void AddData(std::string name, std::string typeName, std::string_view json);
  void AddPrefab(std::string name, std::string_view json);
  void AddScene(std::string name, std::string_view json);

  // An asset ready for a bundle. Prepare checks what an Add* of `kind` checks and throws the same
  // BundleError (the duplicate name aside: that is the writer's to know); `typeName` is for
  // AssetKind::Data only. Thread-safe. The overload taking the bytes by value keeps them as the
  // stored bytes when they stay raw, without a copy.
  struct Prepared {
    AssetEntry entry;
    std::vector<uint8_t> stored;
  };
  static Prepared Prepare(AssetKind kind, std::string name, std::span<const uint8_t> bytes, const Options& options,
                          std::string typeName = {});
  static Prepared Prepare(AssetKind kind, std::string name, std::vector<uint8_t>&& bytes, const Options& options,
                          std::string typeName = {});
  // Throws BundleError when the name is taken.
  void Add(Prepared asset);

  size_t count() const { return assets_.size(); }
  bool Contains(std::string_view name) const;

  // The whole bundle.
  std::vector<uint8_t> ToBytes() const;
  // The bundle's header and table; what follows them is Contents(), in order.
  std::vector<uint8_t> Head() const;
  std::vector<std::span<const uint8_t>> Contents() const;
  // Writes the bundle to `path` through a temporary file renamed into place; throws BundleError
  // when the file cannot be written.
  void WriteTo(const std::string& path) const;

 private:
  // The entry of an asset of `kind`, its kind's checks done, its size set.
  static AssetEntry Describe(AssetKind kind, std::string name, std::span<const uint8_t> bytes, std::string typeName);
  static Prepared Store(AssetEntry entry, std::span<const uint8_t> bytes, std::vector<uint8_t>* owned,
                        const Options& options);
  static void CheckJson(const std::string& name, const char* what, std::string_view json);

  Options options_;
  std::vector<Prepared> assets_;
  std::unordered_set<std::string> names_;
};

}  // namespace platform::assets
