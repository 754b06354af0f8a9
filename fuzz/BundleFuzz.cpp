// Bundle files: the input is one bundle as it would arrive in a download.
//
// Opens it from memory, finds every asset by its name, reads each one (CRC check, zstd), then
// loads it as the game does: every asset as its object (texts, textures, audio, data records,
// prefab documents) and every scene document. Nothing may crash; an asset that reads must have
// its stated size; a name in the table must find an asset.
//
// Built twice. fuzz_bundle takes the bytes as they come, so mutations mostly meet the header,
// table and asset checksums. fuzz_bundle_fixed (VESTRA_FUZZ_FIX_CHECKSUMS) first puts the magic,
// the content size and every checksum right, as a writer would have, so mutations reach the
// table's fields, the compressed streams and the documents behind them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/assets/ByteOrder.h"
#include "vestra/platform/assets/Crc32c.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/updater/UpdateTypes.h"

namespace {

using namespace platform::assets;

void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Makes the checks a writer would have passed come out right: the magic, a content size that
// fits the bytes, each asset's CRC-32C over its stored bytes, and the table's CRC-32C.
[[maybe_unused]] void FixChecksums(std::vector<uint8_t>& b) {
  if (b.size() < kBundleHeaderSize) return;
  std::memcpy(b.data(), kBundleMagic, sizeof kBundleMagic);
  uint8_t* h = b.data();
  uint64_t after = b.size() - kBundleHeaderSize;
  uint32_t count = LoadLE32(h + 16);
  uint32_t tableSize = LoadLE32(h + 20);
  if (tableSize > after) {
    tableSize = uint32_t(after);
    StoreLE32(h + 20, tableSize);
  }
  uint64_t contentSize = after - tableSize;
  StoreLE64(h + 32, contentSize);
  uint8_t* table = h + kBundleHeaderSize;
  const uint8_t* content = table + tableSize;
  size_t pos = 0;
  for (uint32_t i = 0; i < count && pos <= tableSize && tableSize - pos >= kBundleEntryFixedSize; ++i) {
    uint8_t* e = table + pos;
    uint16_t nameLength = LoadLE16(e + 2), metaLength = LoadLE16(e + 4);
    uint64_t offset = LoadLE64(e + 8), stored = LoadLE64(e + 16);
    if (stored <= contentSize && offset <= contentSize - stored) StoreLE32(e + 32, Crc32c(content + offset, stored));
    pos += kBundleEntryFixedSize + nameLength + metaLength;
  }
  StoreLE32(h + 24, Crc32c(table, tableSize));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  static const bool ready = [] {
    platform::engine::Engine::Reset();  // a manual clock: a frame takes no game time
    Tessel::RegisterUpdateTypes();      // the component types of the player's own prefabs and scenes
    return true;
  }();
  (void)ready;

  std::vector<uint8_t> bytes(data, data + size);
#ifdef VESTRA_FUZZ_FIX_CHECKSUMS
  FixChecksums(bytes);
#endif

  auto opened = BundleFile::FromMemory(bytes, "fuzz.bundle");
  if (!opened.ok()) {
    VESTRA_FUZZ_CHECK(!opened.error().empty(), "a refused bundle has no error");
    return 0;
  }
  const std::shared_ptr<BundleFile> file = std::move(opened).value();
  VESTRA_FUZZ_CHECK(file->length() <= bytes.size(), "the bundle claims more bytes than it has");
  for (const AssetEntry& entry : file->entries()) {
    const AssetEntry* found = file->Find(entry.name);
    VESTRA_FUZZ_CHECK(found != nullptr, "an asset of the table is not found by its name");
    VESTRA_FUZZ_CHECK(Lower(found->name) == Lower(entry.name), "a name found an asset of another name");
    auto read = file->Read(entry);
    if (read.ok()) {
      VESTRA_FUZZ_CHECK(read.value().size() == entry.size, "an asset read gave other than its size");
    } else {
      VESTRA_FUZZ_CHECK(!read.error().empty(), "a failed read has no error");
    }
    if (entry.kind == AssetKind::Scene && read.ok()) {
      const std::vector<uint8_t>& out = read.value();
      std::string_view text(reinterpret_cast<const char*>(out.data()), out.size());
      auto doc = SceneDocument::Parse(text, SceneDocument::Kind::Scene, entry.name);
      VESTRA_FUZZ_CHECK(doc.ok() || !doc.error().empty(), "a refused scene has no error");
    }
  }

  auto loaded = Bundle::LoadFromMemory(std::move(bytes), "fuzz.bundle");
  VESTRA_FUZZ_CHECK(loaded.ok(), "a bundle that opened once did not open again");
  Bundle* bundle = loaded.value();
  for (const AssetEntry& entry : bundle->file().entries()) {
    if (entry.kind != AssetKind::Scene) (void)bundle->LoadAsset(entry.name, nullptr);
  }
  bundle->Unload(true);
  platform::engine::Engine::Frame();  // destroyed objects' memory goes at the end of a frame
  return 0;
}
