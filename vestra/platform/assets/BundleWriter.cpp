#include "vestra/platform/assets/BundleWriter.h"

#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vestra/platform/assets/ByteOrder.h"
#include "vestra/platform/assets/Crc32c.h"
#include "vestra/platform/assets/MediaInfo.h"

namespace platform::assets {
namespace {

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool BundleWriter::Contains(std::string_view name) const {
  return names_.count(std::string(name)) != 0;
}

void BundleWriter::CheckJson(const std::string& name, const char* what, std::string_view json) {
  // A NUL byte would end the parser's input early: the text after it would go unchecked.
  if (json.find('\0') != std::string_view::npos || !nlohmann::json::accept(json))
    throw BundleError(std::string(what) + " '" + name + "' is not a JSON document");
}

void BundleWriter::Add(AssetEntry entry, std::span<const uint8_t> bytes) {
  if (entry.name.empty()) throw BundleError("an asset needs a name");
  if (entry.name.size() > 0xFFFF) throw BundleError("asset name longer than 65535 bytes");
  if (entry.typeName.size() > 0xFFFF)
    throw BundleError("type name of '" + entry.name + "' longer than 65535 bytes");
  if (!names_.insert(entry.name).second)
    throw BundleError("asset '" + entry.name + "' is added twice");
  Pending p;
  entry.size = bytes.size();
  entry.compression = Compression::None;
  if (options_.compress && bytes.size() >= kCompressMinimum) {
    std::vector<uint8_t> packed(ZSTD_compressBound(bytes.size()));
    size_t n = ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(),
                             options_.level);
    // Worth it only when it saves an eighth; never past what the reader accepts.
    if (!ZSTD_isError(n) && n <= bytes.size() - bytes.size() / 8 &&
        bytes.size() / kMaxExpansion <= n) {
      packed.resize(n);
      p.stored = std::move(packed);
      entry.compression = Compression::Zstd;
    }
  }
  if (entry.compression == Compression::None) p.stored.assign(bytes.begin(), bytes.end());
  entry.storedSize = p.stored.size();
  entry.crc = Crc32c(p.stored.data(), p.stored.size());
  p.entry = std::move(entry);
  assets_.push_back(std::move(p));
}

void BundleWriter::AddText(std::string name, std::string_view text) {
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Text;
  Add(std::move(e), AsBytes(text));
}

void BundleWriter::AddBytes(std::string name, std::span<const uint8_t> bytes) {
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Bytes;
  Add(std::move(e), bytes);
}

void BundleWriter::AddTexture(std::string name, std::span<const uint8_t> png) {
  auto info = ReadPngInfo(png);
  if (!info.ok()) throw BundleError("texture '" + name + "': " + info.error());
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Texture;
  e.width = info.value().width;
  e.height = info.value().height;
  Add(std::move(e), png);
}

void BundleWriter::AddAudio(std::string name, std::span<const uint8_t> wav) {
  auto read = ReadWavInfo(wav);
  if (!read.ok()) throw BundleError("audio clip '" + name + "': " + read.error());
  const WavInfo& info = read.value();
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Audio;
  e.channels = info.channels;
  e.bitsPerSample = info.bitsPerSample;
  e.frequency = info.frequency;
  e.samples = info.samples;
  Add(std::move(e), wav);
}

void BundleWriter::AddData(std::string name, std::string typeName, std::string_view json) {
  if (typeName.empty()) throw BundleError("data asset '" + name + "' needs a type name");
  CheckJson(name, "data asset", json);
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Data;
  e.typeName = std::move(typeName);
  Add(std::move(e), AsBytes(json));
}

void BundleWriter::AddPrefab(std::string name, std::string_view json) {
  CheckJson(name, "prefab", json);
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Prefab;
  Add(std::move(e), AsBytes(json));
}

void BundleWriter::AddScene(std::string name, std::string_view json) {
  CheckJson(name, "scene", json);
  AssetEntry e;
  e.name = std::move(name);
  e.kind = AssetKind::Scene;
  Add(std::move(e), AsBytes(json));
}

std::vector<uint8_t> BundleWriter::ToBytes() const {
  std::vector<uint8_t> table;
  uint64_t content = 0;
  for (const Pending& p : assets_) {
    const AssetEntry& e = p.entry;
    std::vector<uint8_t> meta;
    switch (e.kind) {
      case AssetKind::Texture:
        AppendLE32(meta, e.width);
        AppendLE32(meta, e.height);
        break;
      case AssetKind::Audio:
        AppendLE16(meta, e.channels);
        AppendLE16(meta, e.bitsPerSample);
        AppendLE32(meta, e.frequency);
        AppendLE64(meta, e.samples);
        break;
      case AssetKind::Data: meta.assign(e.typeName.begin(), e.typeName.end()); break;
      default: break;
    }
    table.push_back(uint8_t(e.kind));
    table.push_back(uint8_t(e.compression));
    AppendLE16(table, uint16_t(e.name.size()));
    AppendLE16(table, uint16_t(meta.size()));
    AppendLE16(table, 0);
    AppendLE64(table, content);
    AppendLE64(table, e.storedSize);
    AppendLE64(table, e.size);
    AppendLE32(table, e.crc);
    table.insert(table.end(), e.name.begin(), e.name.end());
    table.insert(table.end(), meta.begin(), meta.end());
    content += e.storedSize;
  }
  if (table.size() > 0xFFFFFFFFu) throw BundleError("bundle table larger than 4 GiB");
  if (assets_.size() > 0xFFFFFFFFu) throw BundleError("too many assets for one bundle");

  std::vector<uint8_t> out(kBundleHeaderSize + table.size() + content);
  std::memcpy(out.data(), kBundleMagic, 8);
  out.resize(8);
  AppendLE32(out, kBundleVersion);
  AppendLE32(out, 0);  // flags
  AppendLE32(out, uint32_t(assets_.size()));
  AppendLE32(out, uint32_t(table.size()));
  AppendLE32(out, Crc32c(table.data(), table.size()));
  AppendLE32(out, 0);  // reserved
  AppendLE64(out, content);
  out.insert(out.end(), table.begin(), table.end());
  for (const Pending& p : assets_) out.insert(out.end(), p.stored.begin(), p.stored.end());
  return out;
}

void BundleWriter::WriteTo(const std::string& path) const {
  std::vector<uint8_t> bytes = ToBytes();
  std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) throw BundleError("cannot write " + temporary + " (" + std::strerror(errno) + ")");
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::remove(temporary.c_str());
    throw BundleError("cannot write " + path + " (" + std::strerror(err) + ")");
  }
}

}  // namespace platform::assets
