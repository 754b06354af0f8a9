/*
 * Reads bundles from a file or from memory and hands out checked asset bytes. Open and FromMemory
 * fill in where the bytes come from and then share Parse, which validates the header and table,
 * copies each record into entries_ and builds the exact-name index. After that ReadAt is the one
 * place that knows whether bytes come from the descriptor or from memory_: fd_ below zero means
 * memory. Find turns a name into an entry, and Read uses that entry's offset and sizes without
 * checking them against the content size again, so an entry must come from the same bundle.
 * Failures travel back as Result, and those of file-backed bundles also reach the process-wide
 * damage handler.
 */
#include "vestra/platform/assets/BundleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "vestra/platform/assets/ByteOrder.h"
#include "vestra/platform/assets/Crc32c.h"
#include "vestra/platform/text/Text.h"

namespace platform::assets {
namespace {

using errors::Failure;
using errors::Result;
using platform::text::Quoted;

// Eight bytes a step (a byte a step made hashing most of the cost of opening a small bundle),
// then mixed so that the low bits, which pick the slot, depend on every byte. A tail is read with
// whole loads (the last eight bytes again, overlapping), never assembled byte by byte. Only in
// memory: nothing stored depends on it.
uint64_t Load64(const char* p) {
  // memcpy because the name bytes may start at any address; a cast to uint64_t* would need
  // alignment.
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint32_t Load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

size_t NameHash(std::string_view s) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = s.data();
  const size_t n = s.size();
  // Seeding with the length keeps short names apart whose loaded bytes agree: "a" and "aa" both
  // load as the same three bytes below.
  uint64_t h = uint64_t(n) * kMul;
  auto mix = [&h](uint64_t word) { h = (std::rotl(h, 23) ^ word) * kMul; };
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) mix(Load64(p + i));
    // The tail overlaps what was already mixed: for 11 bytes the loop takes 0 to 7 and this load
    // takes 3 to 10.
    if (i < n) mix(Load64(p + n - 8));
  } else if (n >= 4) {
    mix(uint64_t(Load32(p)) << 32 | Load32(p + n - 4));
  } else if (n > 0) {
    // One to three bytes: first, middle and last, which may coincide. For n = 2 these are p[0],
    // p[1], p[1]; for n = 3 each byte once.
    mix(uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 | uint8_t(p[n - 1]));
  }
  // A multiplication carries only upwards, so the high half is folded down before and after it;
  // the tables mask off all but the low bits.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return size_t(h);
}

// The metadata bytes each kind carries (Data: any length, the type name).
bool MetaLengthFits(AssetKind kind, size_t length) {
  // Parse relies on this before it loads fixed positions from the metadata: two 32-bit values for
  // a texture (8 bytes), 2 + 2 + 4 + 8 for audio (16 bytes).
  switch (kind) {
    case AssetKind::Texture: return length == 8;
    case AssetKind::Audio: return length == 16;
    case AssetKind::Data: return true;
    default: return length == 0;
  }
}

// Owns one zstd context. ReadChecked keeps one per thread, since a context must not serve two
// decompressions at once, and it is freed when the thread ends.
struct DCtx {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  ~DCtx() { ZSTD_freeDCtx(ctx); }
};

}  // namespace

const char* AssetKindName(AssetKind kind) {
  switch (kind) {
    case AssetKind::Text: return "Text";
    case AssetKind::Bytes: return "Bytes";
    case AssetKind::Texture: return "Texture";
    case AssetKind::Audio: return "Audio";
    case AssetKind::Data: return "Data";
    case AssetKind::Prefab: return "Prefab";
    case AssetKind::Scene: return "Scene";
  }
  return "Unknown";
}

// Parse calls this on the raw byte before casting it to AssetKind, so the range must match the
// enum: a new kind numbered 8 is refused until the bound is raised.
bool IsKnownKind(uint8_t kind) { return kind >= 1 && kind <= 7; }

// The result is a view into `path` and lives no longer than its storage. Without a slash it is the
// whole path; after a trailing slash it is empty.
std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view StemOf(std::string_view path) {
  std::string_view name = FileNameOf(path);
  size_t dot = name.find_last_of('.');
  // A dot in first place does not start an extension, so ".config" keeps its name; only the last
  // extension goes, so "a.tar.gz" gives "a.tar".
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string_view AssetEntry::fileName() const { return FileNameOf(name); }

BundleFile::~BundleFile() {
  // fd_ is -1 for bundles from memory and after ReadWhole has closed the file, so nothing is
  // closed twice.
  if (fd_ >= 0) ::close(fd_);
}

std::string BundleFile::where() const {
  if (offset_ == 0) return path_;
  return path_ + " at offset " + std::to_string(offset_);
}

std::string BundleFile::Fail(const std::string& what) const { return where() + ": " + what; }

namespace {

std::mutex& DamageLock() {
  // Constructed on first use, so a handler may be set from another file's static initialisers.
  static std::mutex lock;
  return lock;
}

DamageHandler& Damage() {
  static DamageHandler handler;
  return handler;
}

void ReportDamage(const std::string& path, uint64_t offset, const std::string& reason) {
  // The handler is copied under the lock and called outside it, so it may itself call
  // SetDamageHandler without a deadlock. It also means that a handler just replaced can still be
  // running on another thread.
  DamageHandler handler;
  {
    std::lock_guard<std::mutex> hold(DamageLock());
    handler = Damage();
  }
  if (handler) handler(path, offset, reason);
}

}  // namespace

void SetDamageHandler(DamageHandler handler) {
  std::lock_guard<std::mutex> hold(DamageLock());
  Damage() = std::move(handler);
}

Result<std::shared_ptr<BundleFile>> BundleFile::Open(const std::string& path, uint64_t offset) {
  std::shared_ptr<BundleFile> file(new BundleFile());
  // Set before anything can fail, because Fail builds its message from them.
  file->path_ = path;
  file->offset_ = offset;
  file->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  file->fromFile_ = true;
  if (file->fd_ < 0) return Failure{file->Fail(std::string("cannot open bundle (") + std::strerror(errno) + ")")};
  struct stat st {};
  // The size checks and positioned reads below need a regular file; a directory or pipe stops
  // here.
  if (::fstat(file->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Failure{file->Fail("not a regular file")};
  uint64_t size = uint64_t(st.st_size);
  // An offset equal to the size passes, leaves nothing available, and is then reported by Parse as
  // truncated.
  if (offset > size) {
    std::string error = file->Fail("offset lies past the end of the file (" + std::to_string(size) + " bytes)");
    ReportDamage(path, offset, error);
    return Failure{std::move(error)};
  }
  // A small bundle standing alone (or at the end of its file) is read whole with one read, and
  // its file closed: its header, table and assets then cost no system call each.
  uint64_t available = size - offset;
  if (available <= kReadWholeLimit) {
    if (auto read = file->ReadWhole(available); !read.ok()) {
      ReportDamage(path, offset, read.error());
      return Failure{read.error()};
    }
  }
  auto parsed = Parse(std::move(file), available);
  // Parse does not report damage itself; its failures are reported here, once, whichever check
  // they came from.
  if (!parsed.ok()) ReportDamage(path, offset, parsed.error());
  return parsed;
}

Result<std::shared_ptr<BundleFile>> BundleFile::FromMemory(std::vector<uint8_t> bytes, std::string label) {
  std::shared_ptr<BundleFile> file(new BundleFile());
  file->path_ = std::move(label);
  file->given_ = std::move(bytes);
  // memory_ views given_, so the bytes must be moved into their final place first.
  file->memory_ = file->given_;
  // Taken before the call: the order in which arguments are evaluated is not fixed, and `file`
  // could already be moved from.
  uint64_t available = file->memory_.size();
  return Parse(std::move(file), available);
}

Result<void> BundleFile::ReadWhole(uint64_t size) {
  // Not zeroed first: every byte is read over.
  auto whole = std::make_unique_for_overwrite<uint8_t[]>(size_t(size));
  // Runs while fd_ is still open. Once fd_ is -1, ReadAt serves from memory_, so memory_ has to be
  // set before that.
  if (auto read = ReadAt(0, whole.get(), size_t(size)); !read.ok()) return read;
  read_ = std::move(whole);
  memory_ = std::span<const uint8_t>(read_.get(), size_t(size));
  ::close(fd_);
  fd_ = -1;
  return {};
}

// `position` counts from the bundle's start; offset_ is added only for the file, since memory_
// already begins at the bundle. pread moves no shared file position, so threads can read through
// one descriptor at the same time.
Result<void> BundleFile::ReadAt(uint64_t position, void* into, size_t size) const {
  if (fd_ < 0) {
    // Compared by subtraction, because position + size could wrap around and pass.
    if (position > memory_.size() || size > memory_.size() - position) return Failure{Fail("unexpected end of data")};
    // An empty span may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (size) std::memcpy(into, memory_.data() + position, size);
    return {};
  }
  auto* out = static_cast<uint8_t*>(into);
  uint64_t at = offset_ + position;
  // pread may return fewer bytes than asked for, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  while (size > 0) {
    ssize_t got = ::pread(fd_, out, size, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure{Fail(std::string("read failed (") + std::strerror(errno) + ")")};
    if (got == 0) return Failure{Fail("unexpected end of file (was it truncated after opening?)")};
    out += got;
    at += uint64_t(got);
    size -= size_t(got);
  }
  return {};
}

// `available` is the number of bytes from the bundle's start to the end of its file or buffer. It
// may exceed the bundle's length, as when a bundle sits inside a larger file; bytes after the
// content are ignored.
Result<std::shared_ptr<BundleFile>> BundleFile::Parse(std::shared_ptr<BundleFile> file, uint64_t available) {
  auto fail = [&](const std::string& what) -> Result<std::shared_ptr<BundleFile>> {
    return Failure{file->Fail(what)};
  };
  if (available < kBundleHeaderSize) {
    // A short file that does not even start with the magic is no bundle at all.
    uint8_t head[8] = {};
    // 20 bytes of something else give "bad magic"; 20 bytes that begin with the magic, or fewer
    // than 8 bytes of anything, give "truncated".
    if (available >= 8 && file->ReadAt(0, head, 8).ok() && std::memcmp(head, kBundleMagic, 8) != 0)
      return fail("not a bundle (bad magic)");
    return fail("truncated: " + std::to_string(available) + " bytes, a bundle header needs " +
                std::to_string(kBundleHeaderSize));
  }
  uint8_t header[kBundleHeaderSize];
  if (auto read = file->ReadAt(0, header, sizeof header); !read.ok()) return Failure{read.error()};
  if (std::memcmp(header, kBundleMagic, 8) != 0) return fail("not a bundle (bad magic)");
  // The positions mirror BundleWriter::Head. The words at 12 and 28 (flags and reserved there) are
  // not looked at.
  uint32_t version = LoadLE32(header + 8);
  uint32_t count = LoadLE32(header + 16);
  uint32_t table_size = LoadLE32(header + 20);
  uint32_t table_crc = LoadLE32(header + 24);
  uint64_t content_size = LoadLE64(header + 32);
  if (version == 0) return fail("corrupt header (format version 0)");
  if (version > kBundleVersion)
    return fail("format version " + std::to_string(version) + " is newer than this reader (" +
                std::to_string(kBundleVersion) + "); update the player or repack the bundle");
  uint64_t after_header = available - kBundleHeaderSize;
  // The order of these two checks matters: once table_size is known to fit, after_header -
  // table_size below cannot wrap, and neither can the total computed from both sizes.
  if (table_size > after_header)
    return fail("truncated: the table of " + std::to_string(table_size) +
                " bytes runs past the end (" + std::to_string(after_header) +
                " bytes after the header)");
  if (content_size > after_header - table_size)
    return fail("truncated: the content of " + std::to_string(content_size) +
                " bytes runs past the end (" + std::to_string(after_header - table_size) +
                " bytes after the table)");
  // Bounds the count before memory is reserved for it: 10 assets need at least 360 bytes of table.
  // The product is taken in 64 bits so that a large count cannot wrap.
  if (uint64_t(count) * kBundleEntryFixedSize > table_size)
    return fail("corrupt header (" + std::to_string(count) + " assets cannot fit in a table of " +
                std::to_string(table_size) + " bytes)");

  // A small bundle is read whole, in one read, and its file closed: its assets then cost no
  // system call each, and hundreds of loaded bundles hold no file descriptors.
  uint64_t total = kBundleHeaderSize + uint64_t(table_size) + content_size;
  // Reached with an open file when much follows the bundle, such as a 100 KiB bundle inside a disk
  // of many megabytes: Open saw too many bytes available, and only the header tells the real
  // length.
  if (file->fd_ >= 0 && total <= kReadWholeLimit)
    if (auto read = file->ReadWhole(total); !read.ok()) return Failure{read.error()};

  // The table: a view of the bytes in memory, or read from the file.
  std::vector<uint8_t> read_table;
  std::span<const uint8_t> table;
  if (file->fd_ < 0 && kBundleHeaderSize + uint64_t(table_size) <= file->memory_.size()) {
    table = std::span<const uint8_t>(file->memory_.data() + kBundleHeaderSize, table_size);
  } else {
    // A larger bundle's table lives only until Parse returns; names and type names are therefore
    // copied into the entries, not viewed.
    read_table.resize(table_size);
    if (auto read = file->ReadAt(kBundleHeaderSize, read_table.data(), read_table.size()); !read.ok())
      return Failure{read.error()};
    table = read_table;
  }
  // Checked before any record is decoded. The checks below still run, since a matching CRC says
  // nothing about whether the values make sense.
  if (Crc32c(table.data(), table.size()) != table_crc)
    return fail("corrupt table (CRC mismatch)");

  file->version_ = version;
  file->content_ = kBundleHeaderSize + table_size;
  file->length_ = file->content_ + content_size;
  file->entries_.reserve(count);
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    auto numbered = [i] { return "asset #" + std::to_string(i); };
    // pos never exceeds the table size, so the subtraction cannot wrap. Until the name is read,
    // messages can only number the asset.
    if (table.size() - pos < kBundleEntryFixedSize) return fail("corrupt table (" + numbered() + " cut short)");
    const uint8_t* p = table.data() + pos;
    uint8_t kind = p[0], compression = p[1];
    // The two bytes at 6 are skipped; the 64-bit fields start at 8 and the fixed part ends at 36,
    // where the name and then the metadata follow.
    uint16_t name_length = LoadLE16(p + 2), meta_length = LoadLE16(p + 4);
    AssetEntry e;
    e.offset = LoadLE64(p + 8);
    e.storedSize = LoadLE64(p + 16);
    e.size = LoadLE64(p + 24);
    e.crc = LoadLE32(p + 32);
    pos += kBundleEntryFixedSize;
    if (table.size() - pos < size_t(name_length) + meta_length)
      return fail("corrupt table (" + numbered() + ": name or metadata runs past the table)");
    e.name.assign(reinterpret_cast<const char*>(table.data() + pos), name_length);
    const uint8_t* meta = table.data() + pos + name_length;
    pos += size_t(name_length) + meta_length;
    if (e.name.empty()) return fail("corrupt table (" + numbered() + " has an empty name)");
    auto at = [&e] { return "asset " + Quoted(e.name); };
    if (!IsKnownKind(kind))
      return fail("unknown asset kind " + std::to_string(kind) + " for " + at());
    e.kind = AssetKind(kind);
    // Tested on the raw byte, before it becomes a Compression, so later code meets only None and
    // Zstd.
    if (compression > uint8_t(Compression::Zstd))
      return fail("unknown compression " + std::to_string(compression) + " for " + at());
    e.compression = Compression(compression);
    if (!MetaLengthFits(e.kind, meta_length))
      return fail("corrupt table (" + at() + ": " + std::to_string(meta_length) +
                  " metadata bytes for a " + AssetKindName(e.kind) + " asset)");
    switch (e.kind) {
      case AssetKind::Texture:
        e.width = LoadLE32(meta);
        e.height = LoadLE32(meta + 4);
        break;
      case AssetKind::Audio:
        e.channels = LoadLE16(meta);
        e.bitsPerSample = LoadLE16(meta + 2);
        e.frequency = LoadLE32(meta + 4);
        e.samples = LoadLE64(meta + 8);
        break;
      case AssetKind::Data: e.typeName.assign(reinterpret_cast<const char*>(meta), meta_length); break;
      default: break;
    }
    // The first half keeps the subtraction in the second from wrapping. With 100 bytes of content
    // and 60 stored, offset 40 passes and 41 fails.
    if (e.storedSize > content_size || e.offset > content_size - e.storedSize)
      return fail(at() + " lies past the end of the bundle (offset " + std::to_string(e.offset) +
                  " + " + std::to_string(e.storedSize) + " bytes > content of " +
                  std::to_string(content_size) + ")");
    // ReadChecked depends on this equality: for an uncompressed asset it sizes its buffer by
    // `size` and checks the CRC over it.
    if (e.compression == Compression::None && e.size != e.storedSize)
      return fail("corrupt table (" + at() + ": size " + std::to_string(e.size) +
                  " differs from stored size " + std::to_string(e.storedSize) + ")");
    // Dividing avoids the overflow that multiplying storedSize could cause. The division rounds
    // down, so 10 stored bytes may claim up to 11263. Zero stored bytes are refused because even
    // an empty zstd frame takes some.
    if (e.compression == Compression::Zstd &&
        (e.storedSize == 0 || e.size / kMaxExpansion > e.storedSize))
      return fail("corrupt table (" + at() + " claims " + std::to_string(e.size) + " bytes from " +
                  std::to_string(e.storedSize) + " compressed)");
    file->entries_.push_back(std::move(e));
  }
  if (pos != table.size()) return fail("corrupt table (bytes left after the last asset)");

  // The index of exact names, which every lookup tries first; the case-blind ones are built by
  // the first lookup that needs them (most never do).
  size_t slots = 4;
  while (slots < size_t(count) * 2) slots *= 2;
  // The slot count is a power of two, so a mask replaces the modulo, and at least twice the asset
  // count: 5 assets get 16 slots. At least half stay free, which is what ends the probe loops; an
  // empty bundle still gets 4.
  file->by_name_.assign(slots, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string& name = file->entries_[i].name;
    for (size_t at = NameHash(name) & (slots - 1);; at = (at + 1) & (slots - 1)) {
      uint32_t& slot = file->by_name_[at];
      if (slot == 0) {
        slot = i + 1;
        break;
      }
      // Only exact duplicates make the bundle fail. Names that differ in case alone are accepted,
      // and the case-blind index keeps the first.
      if (file->entries_[slot - 1].name == name)
        return fail("corrupt table (asset " + Quoted(name) + " appears twice)");
    }
  }
  return file;
}

namespace {

void Lower(std::string_view from, char* to) {
  // Changes ASCII letters only and keeps the length, so UTF-8 sequences pass unchanged; `to` needs
  // room for from.size() bytes.
  for (char c : from) *to++ = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Puts entry `index` under `key` unless an earlier entry holds that key.
template <class KeyOf>
void Insert(std::vector<uint32_t>& slots, uint32_t index, std::string_view key, KeyOf keyOf) {
  // `slots` must have a power-of-two size and a free slot left, or the loop below would not end.
  const size_t mask = slots.size() - 1;
  for (size_t at = NameHash(key) & mask;; at = (at + 1) & mask) {
    uint32_t& slot = slots[at];
    if (slot == 0) {
      slot = index + 1;
      return;
    }
    if (keyOf(slot - 1) == key) return;  // the first one keeps the name
  }
}

}  // namespace

// Const, yet it fills mutable members, so it must run only through the call_once in Find; other
// threads wait there until the tables are complete.
void BundleFile::BuildCaseBlindIndexes() const {
  const uint32_t count = uint32_t(entries_.size());
  size_t name_bytes = 0;
  for (const AssetEntry& e : entries_) name_bytes += e.name.size();
  lower_.resize(name_bytes);
  lower_start_.resize(count);
  // `at` grows by the current name's length before i advances: names of 6 and 5 bytes start at 0
  // and 6. The lengths stay in entries_, which is why Lower must not change them.
  for (uint32_t i = 0, at = 0; i < count; at += uint32_t(entries_[i].name.size()), ++i) {
    lower_start_[i] = at;
    Lower(entries_[i].name, lower_.data() + at);
  }
  // The same slot count as by_name_: neither table gets more than one key per entry, so free slots
  // remain here too.
  by_lower_name_.assign(by_name_.size(), 0);
  by_lower_file_name_.assign(by_name_.size(), 0);
  for (uint32_t i = 0; i < count; ++i) {
    Insert(by_lower_name_, i, LowerName(i), [this](uint32_t j) { return LowerName(j); });
    Insert(by_lower_file_name_, i, LowerFileName(i), [this](uint32_t j) { return LowerFileName(j); });
  }
}

std::string_view BundleFile::LowerName(uint32_t index) const {
  return {lower_.data() + lower_start_[index], entries_[index].name.size()};
}

std::string_view BundleFile::LowerFileName(uint32_t index) const { return FileNameOf(LowerName(index)); }

template <class KeyOf>
const AssetEntry* BundleFile::Probe(const std::vector<uint32_t>& slots, std::string_view key, KeyOf keyOf) const {
  // An empty table would turn the mask into all ones and index past the end.
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t at = NameHash(key) & mask;; at = (at + 1) & mask) {
    uint32_t slot = slots[at];
    // Nothing is ever removed from these tables, so a free slot proves that the key is absent.
    if (slot == 0) return nullptr;
    if (keyOf(slot - 1) == key) return &entries_[slot - 1];
  }
}

// Tries the three indexes in turn. For an entry "Assets/UI/MessageBox.prefab", "messagebox.prefab"
// is found by the last one, but "UI/MessageBox.prefab" by none, since file-name keys hold no
// slash. The pointer leads into entries_ and lives as long as the bundle; null means not found.
const AssetEntry* BundleFile::Find(std::string_view name) const {
  if (const AssetEntry* e = Probe(by_name_, name, [this](uint32_t i) -> std::string_view { return entries_[i].name; }))
    return e;
  std::call_once(case_blind_once_, [this] { BuildCaseBlindIndexes(); });
  // Names up to 256 bytes are lowered on the stack. `lower` views whichever buffer was used, so
  // both live to the end of the function.
  char buffer[256];
  std::string heap;
  char* out = buffer;
  if (name.size() > sizeof buffer) {
    heap.resize(name.size());
    out = heap.data();
  }
  Lower(name, out);
  std::string_view lower(out, name.size());
  if (const AssetEntry* e = Probe(by_lower_name_, lower, [this](uint32_t i) { return LowerName(i); })) return e;
  return Probe(by_lower_file_name_, lower, [this](uint32_t i) { return LowerFileName(i); });
}

Result<std::vector<uint8_t>> BundleFile::Read(const AssetEntry& entry) const {
  auto read = ReadChecked(entry);
  // Wrapping ReadChecked lets each of its failure exits be reported once; bundles from FromMemory
  // are not reported.
  if (!read.ok() && fromFile_) ReportDamage(path_, offset_, read.error());
  return read;
}

Result<std::vector<uint8_t>> BundleFile::ReadChecked(const AssetEntry& entry) const {
  // The message is made only on a failure: a read that succeeds allocates nothing but its bytes.
  auto corrupt = [&](std::string_view why) -> Failure<std::string> {
    return Failure{Fail("asset " + Quoted(entry.name) + " is corrupt (" + std::string(why) + ")")};
  };
  const uint64_t position = content_ + entry.offset;
  const uint8_t* stored = nullptr;
  // Kept between reads, one per thread, so compressed reads reuse it without a lock. `stored` may
  // point into it, so it must not be resized or released before decompression is done.
  thread_local std::vector<uint8_t> scratch;
  if (fd_ < 0 && position <= memory_.size() && entry.storedSize <= memory_.size() - position) {
    stored = memory_.data() + position;  // checked where it lies, copied once
  } else if (entry.compression == Compression::None) {
    // Uncompressed bytes from the file go straight into the result, without passing through
    // scratch.
    std::vector<uint8_t> out(entry.size);
    if (auto read = ReadAt(position, out.data(), out.size()); !read.ok()) return Failure{read.error()};
    if (Crc32c(out.data(), out.size()) != entry.crc) return corrupt("CRC mismatch");
    return out;
  } else {
    scratch.resize(entry.storedSize);
    if (auto read = ReadAt(position, scratch.data(), scratch.size()); !read.ok()) return Failure{read.error()};
    stored = scratch.data();
  }
  // The CRC covers the stored form, so damaged bytes are turned away before the decompressor sees
  // them.
  if (Crc32c(stored, entry.storedSize) != entry.crc) return corrupt("CRC mismatch");
  if (entry.compression == Compression::None) return std::vector<uint8_t>(stored, stored + entry.storedSize);

  thread_local DCtx dctx;
  unsigned long long frame = ZSTD_getFrameContentSize(stored, entry.storedSize);
  // Compared before the output is allocated. A frame that does not record its size, or whose
  // header cannot be read, yields a special huge value and fails here as well.
  if (frame != entry.size)
    return corrupt("compressed stream does not hold " + std::to_string(entry.size) + " bytes");
  std::vector<uint8_t> out(entry.size);
  size_t got = ZSTD_decompressDCtx(dctx.ctx, out.data(), out.size(), stored, entry.storedSize);
  // Past 4 MiB the buffer is given back, so that one large asset does not stay pinned to the
  // thread. Swapping frees the memory; clear() would keep the capacity.
  if (scratch.capacity() > (size_t(1) << 22)) std::vector<uint8_t>().swap(scratch);
  if (ZSTD_isError(got) || got != entry.size)
    return corrupt(ZSTD_isError(got) ? std::string(ZSTD_getErrorName(got)) : "short stream");
  return out;
}

// Streams the bundle in blocks of 1 MiB, so memory use does not grow with its length: 2.5 MiB take
// two full blocks and a half one. This is zlib's CRC-32, a different polynomial from the CRC-32C
// in the table, so the two values cannot be compared.
Result<void> BundleFile::VerifyCrc(uint32_t expected) const {
  std::vector<uint8_t> block(size_t(1) << 20);
  uLong crc = crc32_z(0, nullptr, 0);
  for (uint64_t at = 0; at < length_;) {
    size_t n = size_t(std::min<uint64_t>(block.size(), length_ - at));
    if (auto read = ReadAt(at, block.data(), n); !read.ok()) return read;
    crc = crc32_z(crc, block.data(), n);
    at += n;
  }
  if (uint32_t(crc) != expected) {
    char text[64];
    // uLong may be wider than the unsigned int that %08x expects, hence the casts.
    std::snprintf(text, sizeof text, "CRC-32 %08x differs from the expected %08x", unsigned(crc), unsigned(expected));
    std::string error = Fail(text);
    if (fromFile_) ReportDamage(path_, offset_, error);
    return Failure{std::move(error)};
  }
  return {};
}

}  // namespace platform::assets
