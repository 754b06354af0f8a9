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
// raw and cost no decompression on load.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vestra/platform/assets/BundleFormat.h"

namespace platform::assets {

class BundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BundleWriter {
 public:
  static constexpr size_t kCompressMinimum = 256;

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

  size_t count() const { return assets_.size(); }
  bool Contains(std::string_view name) const;

  // The whole bundle.
  std::vector<uint8_t> ToBytes() const;
  // Writes the bundle to `path` through a temporary file renamed into place; throws BundleError
  // when the file cannot be written.
  void WriteTo(const std::string& path) const;

 private:
  struct Pending {
    AssetEntry entry;
    std::vector<uint8_t> stored;
  };
  void Add(AssetEntry entry, std::span<const uint8_t> bytes);
  static void CheckJson(const std::string& name, const char* what, std::string_view json);

  Options options_;
  std::vector<Pending> assets_;
  std::unordered_set<std::string> names_;
};

}  // namespace platform::assets
