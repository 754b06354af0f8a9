// The bundle file format: constants and the description of one stored asset.
//
// A bundle is one little-endian binary blob (docs/formats.md, "Bundle"):
//
//   header   40 bytes: magic "VBUNDLE\x1A", format version, entry count, table size, table CRC,
//            content size
//   table    one record per asset: kind, compression, offsets and sizes, CRC-32C of the stored
//            bytes, the name, and per-kind metadata (texture size, audio format, data type name)
//   content  the stored bytes of every asset, back to back
//
// A bundle may sit at any byte offset inside a larger file (the virtual disk); every offset in
// it is relative to its own start. BundleWriter writes it, BundleFile reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::assets {

inline constexpr char kBundleMagic[8] = {'V', 'B', 'U', 'N', 'D', 'L', 'E', '\x1A'};
inline constexpr uint32_t kBundleVersion = 1;
inline constexpr size_t kBundleHeaderSize = 40;
inline constexpr size_t kBundleEntryFixedSize = 36;

// A compressed asset may expand to at most this many times its stored size; the reader rejects
// larger claims, so a hostile bundle cannot make it allocate without bound.
inline constexpr uint64_t kMaxExpansion = 1024;

// What an asset is. The numbers are stored in files: never renumber.
enum class AssetKind : uint8_t {
  Text = 1,     // UTF-8 text (a text asset: bytes and text)
  Bytes = 2,    // raw bytes (also loadable as a text asset)
  Texture = 3,  // encoded PNG image; width and height in the metadata
  Audio = 4,    // WAV file; channels, bits, rate and sample frames in the metadata
  Data = 5,     // a serialised record (JSON) of a named type, such as the manifest
  Prefab = 6,   // a prefab document (JSON)
  Scene = 7,    // a scene document (JSON)
};

// "Text", "Bytes", ... or "Unknown".
const char* AssetKindName(AssetKind kind);
bool IsKnownKind(uint8_t kind);

enum class Compression : uint8_t {
  None = 0,
  Zstd = 1,
};

// One entry of a bundle's table.
struct AssetEntry {
  std::string name;  // as given to the writer, for example "Assets/UI/MessageBox.prefab"
  AssetKind kind = AssetKind::Bytes;
  Compression compression = Compression::None;
  uint64_t offset = 0;      // of the stored bytes, from the start of the content section
  uint64_t storedSize = 0;  // bytes in the file
  uint64_t size = 0;        // bytes after decompression
  uint32_t crc = 0;         // CRC-32C of the stored bytes (Crc32c.h)

  // Texture
  uint32_t width = 0;
  uint32_t height = 0;
  // Audio
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  uint32_t frequency = 0;
  uint64_t samples = 0;  // sample frames per channel
  // Data: full name of the record's type, for example "Tessel.Manifest"
  std::string typeName;

  // The last path component of `name` ("MessageBox.prefab").
  std::string_view fileName() const;
};

// The last component of a '/'-separated path.
std::string_view FileNameOf(std::string_view path);
// The file name without its last extension ("Main.scene" -> "Main").
std::string_view StemOf(std::string_view path);

}  // namespace platform::assets
