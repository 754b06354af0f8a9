/*
 * Registers the engine's asset classes and builds assets from stored bytes or records. FromPng and
 * FromWav make their object only after the format information could be read, and keep the encoded
 * bytes as they came. A data record picks its class through the type registry, falls back to plain
 * DataAsset, and is handed to the engine only once its text is accepted. NaturalTypeOf and
 * TypeFits answer which type an entry loads as and whether that serves a request.
 */
#include "vestra/platform/assets/AssetTypes.h"

#include <nlohmann/json.hpp>

#include "vestra/platform/assets/MediaInfo.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::assets {

using engine::TypeInfo;
using engine::TypeRegistry;
using errors::Failure;
using errors::Result;

namespace {

// Registered once per process: the registry keeps its entries (and their addresses) for good.
struct Types {
  const TypeInfo* text;
  const TypeInfo* texture;
  const TypeInfo* audio;
  const TypeInfo* data;
  const TypeInfo* prefab;
};

// The function-local static registers on the first call, so whoever reads the table finds the
// types already registered.
const Types& types() {
  static const Types t = [] {
    Types r;
    r.text = TypeRegistry::Register<TextAsset>("Engine.TextAsset").info();
    r.texture = TypeRegistry::Register<Texture2D>("Engine.Texture2D").info();
    r.audio = TypeRegistry::Register<AudioClip>("Engine.AudioClip").info();
    r.data = TypeRegistry::Register<DataAsset>("Engine.DataAsset").info();
    r.prefab = TypeRegistry::Register<Prefab>("Engine.Prefab").info();
    return r;
  }();
  return t;
}

}  // namespace

void RegisterAssetTypes() { types(); }

TextAsset::TextAsset(std::string name, std::vector<uint8_t> bytes)
    : Object(std::move(name)), bytes_(std::move(bytes)) {}

Texture2D::Texture2D(std::string name, uint32_t width, uint32_t height, std::vector<uint8_t> png)
    : Object(std::move(name)), width_(width), height_(height), png_(std::move(png)) {}

Result<Texture2D*> Texture2D::FromPng(std::string name, std::vector<uint8_t> png) {
  auto info = ReadPngInfo(png);
  if (!info.ok()) return Failure{info.error()};
  return engine::NewObject<Texture2D>(std::move(name), info.value().width, info.value().height, std::move(png));
}

AudioClip::AudioClip(std::string name, uint16_t channels, uint32_t frequency, uint16_t bitsPerSample,
                     uint64_t samples, std::vector<uint8_t> wav)
    : Object(std::move(name)),
      channels_(channels),
      bits_(bitsPerSample),
      frequency_(frequency),
      samples_(samples),
      wav_(std::move(wav)) {}

Result<AudioClip*> AudioClip::FromWav(std::string name, std::vector<uint8_t> wav) {
  auto read = ReadWavInfo(wav);
  if (!read.ok()) return Failure{read.error()};
  const WavInfo& info = read.value();
  return engine::NewObject<AudioClip>(std::move(name), info.channels, info.frequency, info.bitsPerSample,
                                      info.samples, std::move(wav));
}

Result<DataAsset*> DataAsset::Create(std::string name, std::string typeName, std::string json) {
  // IsA below asks for Engine.DataAsset, so the base types are registered first.
  RegisterAssetTypes();
  std::unique_ptr<engine::Object> made;
  const TypeInfo* type = TypeRegistry::Find(typeName);
  if (type && type->factory && type->IsA("Engine.DataAsset")) made = type->factory();
  // If the factory's object is no DataAsset, the cast gives nullptr and made still destroys it.
  auto* asset = dynamic_cast<DataAsset*>(made.get());
  if (asset) {
    made.release();
  } else {
    asset = new DataAsset();
  }
  // Owns the asset until it is accepted, so each failure return below deletes it.
  std::unique_ptr<DataAsset> owned(asset);
  // Passed without a move: the failure messages below still need name.
  owned->SetName(name);
  owned->typeName_ = std::move(typeName);
  owned->json_ = std::move(json);
  if (!owned->FromText(owned->json_)) {
    // With exceptions off, malformed text such as {"a": comes back as a discarded value.
    nlohmann::json record = nlohmann::json::parse(owned->json_, nullptr, false);
    // The parser takes a NUL byte for the end of its input; what follows must not be ignored.
    if (record.is_discarded() || owned->json_.find('\0') != std::string::npos)
      return Failure{"data asset '" + name + "' is not a JSON document"};
    if (auto read = owned->FromJson(record); !read.ok())
      return Failure{"data asset '" + name + "' (" + owned->typeName_ + "): " +
                     (read.error().empty() ? "refused" : read.error())};
  }
  // Only an accepted asset gets here; ownership passes from the unique_ptr to the engine.
  DataAsset* out = owned.release();
  engine::detail::AdoptFreeObject(out);
  return out;
}

Prefab::Prefab(std::string name, std::shared_ptr<const SceneDocument> document)
    : Object(std::move(name)), document_(std::move(document)) {}

const TypeInfo* NaturalTypeOf(const AssetEntry& entry) {
  const Types& t = types();
  switch (entry.kind) {
    case AssetKind::Text:
    case AssetKind::Bytes: return t.text;
    case AssetKind::Texture: return t.texture;
    case AssetKind::Audio: return t.audio;
    case AssetKind::Data: {
      const TypeInfo* registered = TypeRegistry::Find(entry.typeName);
      // The same conditions as in DataAsset::Create; changing one without the other would announce
      // a type the asset does not load as.
      if (registered && registered->factory && registered->IsA("Engine.DataAsset")) return registered;
      return t.data;
    }
    case AssetKind::Prefab: return t.prefab;
    case AssetKind::Scene: return nullptr;
  }
  return nullptr;
}

bool TypeFits(const TypeInfo* natural, const TypeInfo* wanted) {
  // natural may be nullptr, as for a scene, only when wanted is too. A registered Tessel.Manifest
  // serves a request for Engine.DataAsset through IsA.
  return !wanted || natural == wanted || natural->IsA(wanted->fullName);
}

}  // namespace platform::assets
