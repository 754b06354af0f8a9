// The engine objects that assets load as.
//
//   kind in the bundle    loads as        registered full name
//   Text, Bytes           TextAsset       "Engine.TextAsset"
//   Texture               Texture2D       "Engine.Texture2D"
//   Audio                 AudioClip       "Engine.AudioClip"
//   Data                  DataAsset       "Engine.DataAsset", or the registered subclass named by
//                                         the asset's type name (below)
//   Prefab                Prefab          "Engine.Prefab"   (Instantiate.h makes scene objects)
//   Scene                 -               loaded through the SceneManager, never as an object
//
// Data assets: when the type name stored with a data asset is registered in the TypeRegistry
// as a subclass of "Engine.DataAsset" with a factory, the asset loads as that class and its
// FromJson fills it; otherwise it loads as a plain DataAsset that keeps the JSON text.
//
//   class Manifest : public platform::assets::DataAsset {
//     errors::Result<void> FromJson(const nlohmann::json& j) override { ... }
//   };
//   TypeRegistry::Register<Manifest>("Tessel.Manifest", "Engine.DataAsset");
//
// Loaded assets are free-standing engine objects (NewObject): they live until destroyed, or until
// the bundle they came from is unloaded with unloadAllLoadedObjects. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/assets/BundleFormat.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/errors/Result.h"

namespace platform::assets {

class SceneDocument;

// Registers the types above (once; every entry point of this directory calls it).
void RegisterAssetTypes();

// Text or raw bytes.
class TextAsset : public engine::Object {
 public:
  TextAsset() = default;
  TextAsset(std::string name, std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The bytes as UTF-8 text, exactly as stored.
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  std::vector<uint8_t> bytes_;
};

// An encoded PNG image with its size; the pixels are not decoded.
class Texture2D : public engine::Object {
 public:
  Texture2D() = default;
  Texture2D(std::string name, uint32_t width, uint32_t height, std::vector<uint8_t> png);
  // Reads the size from the PNG header; fails with the reason when the bytes are no PNG.
  static errors::Result<Texture2D*> FromPng(std::string name, std::vector<uint8_t> png);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint8_t>& encodedBytes() const { return png_; }

 private:
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> png_;
};

// A WAV file with its format; samples are not decoded.
class AudioClip : public engine::Object {
 public:
  AudioClip() = default;
  AudioClip(std::string name, uint16_t channels, uint32_t frequency, uint16_t bitsPerSample,
            uint64_t samples, std::vector<uint8_t> wav);
  // Reads the format from the WAV chunks; fails with the reason when the bytes are no WAV.
  static errors::Result<AudioClip*> FromWav(std::string name, std::vector<uint8_t> wav);
  uint16_t channels() const { return channels_; }
  uint32_t frequency() const { return frequency_; }
  uint16_t bitsPerSample() const { return bits_; }
  uint64_t samples() const { return samples_; }  // sample frames per channel
  double length() const { return frequency_ ? double(samples_) / frequency_ : 0.0; }  // seconds
  const std::vector<uint8_t>& bytes() const { return wav_; }

 private:
  uint16_t channels_ = 0, bits_ = 0;
  uint32_t frequency_ = 0;
  uint64_t samples_ = 0;
  std::vector<uint8_t> wav_;
};

// A serialised record.
class DataAsset : public engine::Object {
 public:
  DataAsset() = default;
  // The full name of the record type, as stored ("Tessel.Manifest").
  const std::string& typeName() const { return typeName_; }
  // The record as JSON text, as stored.
  const std::string& json() const { return json_; }
  // Subclasses read their fields here; a failure (with the reason) refuses the asset.
  virtual errors::Result<void> FromJson(const nlohmann::json& record) { return {}; }
  // A subclass that can read its record from the text itself, without a JSON document (a large
  // record of many small objects), answers true here when it did; FromJson is then not called.
  // False leaves the text to the document and FromJson, as for every other subclass.
  virtual bool FromText(std::string_view text) { return false; }

  // Makes the asset from a stored record: the registered subclass of `typeName` if any.
  // Fails when the text is no JSON or FromJson refuses it.
  static errors::Result<DataAsset*> Create(std::string name, std::string typeName, std::string json);

 private:
  std::string typeName_, json_;
};

// A prefab: a parsed document of scene objects, ready to be instantiated (Instantiate.h).
class Prefab : public engine::Object {
 public:
  Prefab() = default;
  Prefab(std::string name, std::shared_ptr<const SceneDocument> document);
  const std::shared_ptr<const SceneDocument>& document() const { return document_; }

 private:
  std::shared_ptr<const SceneDocument> document_;
};

// The type an asset of this entry loads as (nullptr for scenes).
const engine::TypeInfo* NaturalTypeOf(const AssetEntry& entry);
// True when an object of type `natural` serves a request for `wanted` (nullptr: anything).
bool TypeFits(const engine::TypeInfo* natural, const engine::TypeInfo* wanted);

// The registered type of T, looked up once.
template <class T>
const engine::TypeInfo* TypeOf() {
  static const engine::TypeInfo* type = (RegisterAssetTypes(), engine::TypeRegistry::Of<T>());
  return type;
}

}  // namespace platform::assets
