/*
 * Builds a bundle in memory and writes it out. Each asset goes through Prepare, where Describe
 * validates the bytes and fills in the metadata and Store settles the stored form and its CRC; Add
 * then takes the result into assets_ and refuses repeated names. The order of adding is the order
 * of both the table and the content, and offsets are worked out only when Head lays out the table.
 * Bad input and failed writes throw BundleError, whereas the reader returns its failures.
 */
#include "vestra/platform/assets/BundleWriter.h"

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

// Fills in what the uncompressed bytes can tell. storedSize, crc and the final compression are
// left to Store, and the content offset to Head. Text and Bytes assets are accepted with any
// content.
AssetEntry BundleWriter::Describe(AssetKind kind, std::string name, std::span<const uint8_t> bytes,
                                  std::string typeName) {
  AssetEntry e;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (kind) {
    case AssetKind::Texture: {
      auto info = ReadPngInfo(bytes);
      if (!info.ok()) throw BundleError("texture '" + name + "': " + info.error());
      e.width = info.value().width;
      e.height = info.value().height;
      break;
    }
    case AssetKind::Audio: {
      auto read = ReadWavInfo(bytes);
      if (!read.ok()) throw BundleError("audio clip '" + name + "': " + read.error());
      const WavInfo& info = read.value();
      e.channels = info.channels;
      e.bitsPerSample = info.bitsPerSample;
      e.frequency = info.frequency;
      e.samples = info.samples;
      break;
    }
    case AssetKind::Data:
      if (typeName.empty()) throw BundleError("data asset '" + name + "' needs a type name");
      CheckJson(name, "data asset", text);
      e.typeName = std::move(typeName);
      break;
    case AssetKind::Prefab: CheckJson(name, "prefab", text); break;
    case AssetKind::Scene: CheckJson(name, "scene", text); break;
    default: break;
  }
  // Moved only now, because the messages above still use `name`; the ones below read e.name.
  e.name = std::move(name);
  e.kind = kind;
  if (e.name.empty()) throw BundleError("an asset needs a name");
  // Head writes this length in 16 bits: 65536 would be stored as 0 and the reader would lose its
  // place in the table. The type name has the same limit because it is stored as metadata.
  if (e.name.size() > 0xFFFF) throw BundleError("asset name longer than 65535 bytes");
  if (e.typeName.size() > 0xFFFF)
    throw BundleError("type name of '" + e.name + "' longer than 65535 bytes");
  e.size = bytes.size();
  return e;
}

// `owned`, when not null, is the vector that `bytes` views. It is taken over only if the asset
// stays uncompressed; otherwise it is left as it was.
BundleWriter::Prepared BundleWriter::Store(AssetEntry entry, std::span<const uint8_t> bytes,
                                           std::vector<uint8_t>* owned, const Options& options) {
  Prepared p;
  entry.compression = Compression::None;
  if (options.compress) {
    StoredForm form = CompressForBundle(bytes, options.level);
    // If the compressed form was not chosen, `form` is dropped and the original bytes are stored,
    // so size and storedSize agree, as the reader demands.
    if (form.compressed) {
      p.stored = std::move(form.bytes);
      entry.compression = Compression::Zstd;
    }
  }
  if (entry.compression == Compression::None) {
    if (owned)
      p.stored = std::move(*owned);
    else
      p.stored.assign(bytes.begin(), bytes.end());
  }
  // Size and CRC are taken from the final stored form, the same bytes ReadChecked checks before
  // decompressing.
  entry.storedSize = p.stored.size();
  entry.crc = Crc32c(p.stored.data(), p.stored.size());
  p.entry = std::move(entry);
  return p;
}

BundleWriter::Prepared BundleWriter::Prepare(AssetKind kind, std::string name, std::span<const uint8_t> bytes,
                                             const Options& options, std::string typeName) {
  AssetEntry entry = Describe(kind, std::move(name), bytes, std::move(typeName));
  return Store(std::move(entry), bytes, nullptr, options);
}

// Spares a copy of the bytes when they are stored uncompressed. Describe has to finish first,
// since Store may empty the vector.
BundleWriter::Prepared BundleWriter::Prepare(AssetKind kind, std::string name, std::vector<uint8_t>&& bytes,
                                             const Options& options, std::string typeName) {
  AssetEntry entry = Describe(kind, std::move(name), bytes, std::move(typeName));
  return Store(std::move(entry), bytes, &bytes, options);
}

void BundleWriter::Add(Prepared asset) {
  // The insertion doubles as the duplicate test and comes before assets_ changes, so a refused
  // asset leaves the list as it was. The reader rejects a whole bundle over a repeated name.
  if (!names_.insert(asset.entry.name).second)
    throw BundleError("asset '" + asset.entry.name + "' is added twice");
  assets_.push_back(std::move(asset));
}

void BundleWriter::AddText(std::string name, std::string_view text) {
  Add(Prepare(AssetKind::Text, std::move(name), AsBytes(text), options_));
}

void BundleWriter::AddBytes(std::string name, std::span<const uint8_t> bytes) {
  Add(Prepare(AssetKind::Bytes, std::move(name), bytes, options_));
}

void BundleWriter::AddTexture(std::string name, std::span<const uint8_t> png) {
  Add(Prepare(AssetKind::Texture, std::move(name), png, options_));
}

void BundleWriter::AddAudio(std::string name, std::span<const uint8_t> wav) {
  Add(Prepare(AssetKind::Audio, std::move(name), wav, options_));
}

void BundleWriter::AddData(std::string name, std::string typeName, std::string_view json) {
  Add(Prepare(AssetKind::Data, std::move(name), AsBytes(json), options_, std::move(typeName)));
}

void BundleWriter::AddPrefab(std::string name, std::string_view json) {
  Add(Prepare(AssetKind::Prefab, std::move(name), AsBytes(json), options_));
}

void BundleWriter::AddScene(std::string name, std::string_view json) {
  Add(Prepare(AssetKind::Scene, std::move(name), AsBytes(json), options_));
}

// Header and table, without the content. `content` is the running offset: stored sizes of 10, 25
// and 7 give offsets 0, 10 and 35 and a content size of 42. That matches the real layout only if
// the stored bytes follow back to back in the order of assets_.
std::vector<uint8_t> BundleWriter::Head() const {
  std::vector<uint8_t> table;
  uint64_t content = 0;
  for (const Prepared& p : assets_) {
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
    // Two filler bytes bring the 64-bit fields to offset 8. The fixed part must come to
    // kBundleEntryFixedSize: 1 + 1 + 2 + 2 + 2 + 8 + 8 + 8 + 4 = 36.
    AppendLE16(table, 0);
    AppendLE64(table, content);
    AppendLE64(table, e.storedSize);
    AppendLE64(table, e.size);
    AppendLE32(table, e.crc);
    table.insert(table.end(), e.name.begin(), e.name.end());
    table.insert(table.end(), meta.begin(), meta.end());
    content += e.storedSize;
  }
  // Both values go into 32-bit header fields, so larger ones would be cut off without notice.
  if (table.size() > 0xFFFFFFFFu) throw BundleError("bundle table larger than 4 GiB");
  if (assets_.size() > 0xFFFFFFFFu) throw BundleError("too many assets for one bundle");

  std::vector<uint8_t> out(kBundleHeaderSize + table.size());
  std::memcpy(out.data(), kBundleMagic, 8);
  // Shrinking to the magic keeps the capacity allocated above, so the fields appended next and the
  // table need no reallocation.
  out.resize(8);
  AppendLE32(out, kBundleVersion);
  AppendLE32(out, 0);  // flags
  AppendLE32(out, uint32_t(assets_.size()));
  AppendLE32(out, uint32_t(table.size()));
  // Covers the table alone, not the header's own fields.
  AppendLE32(out, Crc32c(table.data(), table.size()));
  AppendLE32(out, 0);  // reserved
  AppendLE64(out, content);
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

// The spans view the writer's own buffers and must not outlive it. Written after Head in this
// order, they give the same bytes as ToBytes without joining them in memory.
std::vector<std::span<const uint8_t>> BundleWriter::Contents() const {
  std::vector<std::span<const uint8_t>> pieces;
  pieces.reserve(assets_.size());
  for (const Prepared& p : assets_) pieces.emplace_back(p.stored);
  return pieces;
}

std::vector<uint8_t> BundleWriter::ToBytes() const {
  std::vector<uint8_t> out = Head();
  size_t total = out.size();
  for (const Prepared& p : assets_) total += p.stored.size();
  // Reserved once for the whole bundle, so the appends below do not reallocate and copy it again.
  out.reserve(total);
  for (const Prepared& p : assets_) out.insert(out.end(), p.stored.begin(), p.stored.end());
  return out;
}

// Writes a temporary file beside the target and renames it over the target at the end, so a failed
// write leaves an existing bundle at `path` untouched.
void BundleWriter::WriteTo(const std::string& path) const {
  std::vector<uint8_t> bytes = ToBytes();
  std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) throw BundleError("cannot write " + temporary + " (" + std::strerror(errno) + ")");
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The call stands left of && so that it runs even after a failed write: the file must be closed
  // in any case, and a full disk may show up only when buffered bytes are flushed.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because std::remove may overwrite errno.
    int err = errno;
    std::remove(temporary.c_str());
    throw BundleError("cannot write " + path + " (" + std::strerror(err) + ")");
  }
}

}  // namespace platform::assets
