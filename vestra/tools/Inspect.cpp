/*
 * Works out what kind of file it was given, reads it, and prints it as text or as one JSON
 * document. RunInspect takes the kind from Kind and hands the command to the reader for it. A
 * reader throws when the file cannot be read, which RunInspect turns into exit 1, or into a usage
 * error when the public key is at fault; a file that reads well but fails its checks gets
 * kExitVerification from the reader itself. Signatures and patch lists are also compared with the
 * "ver" in their own folder.
 */
#include "vestra/tools/Inspect.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/resources/Manifest.h"
#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/KeyChain.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VDisk.h"
#include "vestra/update/VFile.h"

namespace vestra::tools {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::io::BinaryReader;
using platform::io::FileMode;
using platform::io::FileStream;

namespace {

std::string fmt_crc(uint32_t crc) {
  // Eight hex digits and the terminator. Small values are padded, so 255 gives "000000ff".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

// The records of a version list, read as it is; nullopt when the file is not one (its records do
// not end where the file does).
struct VersionList {
  int32_t version = 0;
  std::vector<Tessel::VFile> records;
};

// Serves as a probe as well as a reader: a failure, including an exception from a file that ends
// too early, comes back as nullopt, so Kind can try it on arbitrary bytes.
std::optional<VersionList> ReadVersionList(const std::string& path) {
  try {
    FileStream stream(path, FileMode::Open);
    BinaryReader reader(stream);
    VersionList list;
    list.version = reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    // Arbitrary bytes read as a count can be huge; the bound rejects them before the loop starts
    // to build records.
    if (count < 0 || count > 1000000) return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
      Tessel::VFile f;
      f.Deserialize(reader);
      if (f.len < 0) return std::nullopt;
      list.records.push_back(std::move(f));
    }
    if (stream.Position() != stream.Length()) return std::nullopt;
    return list;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool LooksLikeVersionList(const std::string& path) { return ReadVersionList(path).has_value(); }

// A disk is told by its index: it must load, hold at least one record, and place its records
// inside the file. An empty index is refused because it proves nothing about the content.
bool LooksLikeDisk(const std::string& path) {
  try {
    platform::engine::ConsoleCapture quiet;
    Tessel::VDisk disk;
    if (!disk.Load(path) || disk.files().empty()) return false;
    const int64_t size = int64_t(fs::file_size(path));
    for (const auto& f : disk.files())
      if (f->offset < 0 || f->len < 0 || f->offset + f->len > size) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The width of a table's name column: its longest name.
template <typename List, typename Name>
int NameWidth(const List& list, Name name, size_t least = 4) {
  // Starting from `least` keeps the column at that width when the names are shorter or the list is
  // empty. The result is an int because printf's "%-*s" takes its width as one.
  size_t width = least;
  for (const auto& item : list) width = std::max(width, std::string(name(item)).size());
  return int(width);
}

// The order decides: --as wins without a look at the file, then the magic, then the structure,
// then the file's name. The empty text means that none of them told.
std::string Kind(const InspectCommand& command) {
  if (!command.as.empty()) return command.as;
  std::ifstream in(command.file, std::ios::binary);
  char magic[sizeof platform::assets::kBundleMagic] = {};
  // A file shorter than the buffer leaves the rest zero, so gcount is tested before each
  // comparison to see that the compared bytes were really read.
  in.read(magic, sizeof magic);
  if (in.gcount() == std::streamsize(sizeof magic) &&
      std::memcmp(magic, platform::assets::kBundleMagic, sizeof magic) == 0)
    return "bundle";
  if (in.gcount() >= 4 && std::memcmp(magic, Tessel::VersionSignature::kMagic, 4) == 0) return "sig";
  if (in.gcount() >= 4 && std::memcmp(magic, Tessel::PatchList::kMagic, 4) == 0) return "patches";
  if (in.gcount() >= 4 && std::memcmp(magic, Tessel::KeyChain::kMagic, 4) == 0) return "keys";
  // No magic: a version list is read whole by its own structure; else a disk by its index.
  if (LooksLikeVersionList(command.file)) return "ver";
  if (LooksLikeDisk(command.file)) return "res";
  // The content told nothing, so the name decides. A damaged "ver" or "res" still reaches its
  // reader this way, which can then say what is wrong with it; a renamed file was already
  // recognised above by its content.
  const std::string name = fs::path(command.file).filename().string();
  if (name == Tessel::VersionSignature::Filename) return "sig";
  if (name == Tessel::PatchList::Filename) return "patches";
  if (name == Tessel::KeyChain::Filename) return "keys";
  if (name == "ver" || name == "ver.tmp") return "ver";
  if (name == "res") return "res";
  return "";
}

// The fields that a version list and a disk have in common; InspectRes adds the offset and the
// outcome of its check.
json Record(const Tessel::VFile& f) { return {{"name", f.name}, {"bytes", f.len}, {"hash", f.hash}}; }

// Unlike ReadVersionList, this lets exceptions through, so that RunInspect can print the reason.
// It also does not ask that the records end where the file does, so such a file can still be shown
// with --as ver.
int InspectVer(const InspectCommand& command) {
  FileStream stream(command.file, FileMode::Open);
  BinaryReader reader(stream);
  const int32_t version = reader.ReadInt32();
  const int32_t count = reader.ReadInt32();
  if (count < 0) throw std::runtime_error("the record count is negative (" + std::to_string(count) + "): not a version list");
  std::vector<Tessel::VFile> records;
  for (int32_t i = 0; i < count; ++i) {
    Tessel::VFile f;
    f.Deserialize(reader);
    records.push_back(std::move(f));
  }
  if (command.json) {
    json list = json::array();
    for (const auto& r : records) list.push_back(Record(r));
    std::printf("%s\n", json({{"file", command.file}, {"kind", "ver"}, {"version", version}, {"records", list}}).dump(2).c_str());
    return kExitSuccess;
  }
  std::printf("%s: version list, version %d, %d records\n", command.file.c_str(), version, count);
  const int width = NameWidth(records, [](const Tessel::VFile& r) { return r.name; });
  for (const auto& r : records)
    std::printf("  %-*s %12lld bytes  %s\n", width, r.name.c_str(), static_cast<long long>(r.len), r.hash.c_str());
  return kExitSuccess;
}

// The hash text of `len` bytes at `offset`; "" when the file ends before.
std::string HashAt(int fd, int64_t offset, int64_t len) {
  // Reads in pieces of 1 MiB, so a large record is not held in memory whole: 2.5 MiB take reads of
  // 1, 1 and 0.5 MiB when pread returns what it was asked for.
  std::vector<uint8_t> buffer(1 << 20);
  uint32_t crc = 0xFFFFFFFFu;
  int64_t done = 0;
  while (done < len) {
    size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), len - done));
    // pread may return less than asked; the next read then starts at offset + done and asks for
    // what is left.
    ssize_t got = ::pread(fd, buffer.data(), want, offset + done);
    // Zero means the file ended and a negative value is an error. Both give the empty text, which
    // InspectRes counts as damage. A record of length 0 does not come here and gets the hash of no
    // bytes.
    if (got <= 0) return {};
    crc = Tessel::Crc32Kernels::Update(crc, buffer.data(), size_t(got));
    done += got;
  }
  // CRC-32 starts from all ones and inverts the result at the end; leaving out either step would
  // change the text that InspectRes compares with the record's hash.
  return Tessel::Utility::ToHash(Tessel::CRC32::UInt32ToBigEndianBytes(~crc));
}

int InspectRes(const InspectCommand& command) {
  Tessel::VDisk disk;
  if (!disk.Load(command.file)) throw std::runtime_error("no such file");
  int fd = ::open(command.file.c_str(), O_RDONLY | O_CLOEXEC);
  const int64_t size = int64_t(fs::file_size(command.file));
  int damaged = 0;
  json list = json::array();
  // Rows are collected while the records are hashed, because the header with the totals is printed
  // before them; with JSON they are dropped.
  std::vector<std::string> lines;
  const int width = NameWidth(disk.files(), [](const auto& f) { return f->name; });
  for (const auto& f : disk.files()) {
    // The bounds are checked before reading: in a file of 1000 bytes, a record at 900 with 200
    // bytes would end at 1100, so it is reported as past the end and not hashed.
    const bool inside = f->offset >= 0 && f->offset + f->len <= size;
    const std::string actual = inside && fd >= 0 ? HashAt(fd, f->offset, f->len) : std::string();
    // An empty `actual` means that nothing was hashed, because the record lies outside, the file
    // did not open, or a read failed. It must count as damage whatever hash the record holds. The
    // letter case of the hash does not matter.
    const bool ok = !actual.empty() && Tessel::Utility::EqualsIgnoreCase(actual, f->hash);
    if (!ok) ++damaged;
    json r = Record(*f);
    r["offset"] = f->offset;
    r["ok"] = ok;
    if (!ok) r["problem"] = inside ? "its bytes hash to " + actual : std::string("it lies past the end of the file");
    list.push_back(r);
    char line[512];
    std::snprintf(line, sizeof line, "  %-*s %12lld bytes  %s  at %10lld  %s", width, f->name.c_str(),
                  static_cast<long long>(f->len), f->hash.c_str(), static_cast<long long>(f->offset),
                  ok ? "ok" : inside ? ("DAMAGED (hashes to " + actual + ")").c_str() : "DAMAGED (past the end)");
    lines.push_back(line);
  }
  if (fd >= 0) ::close(fd);
  // One damaged record is enough for the failing exit code, in text and in JSON alike; the listing
  // is still complete, since the loop does not stop at the first one.
  const int status = damaged ? kExitVerification : kExitSuccess;
  if (command.json) {
    std::printf("%s\n", json({{"file", command.file}, {"kind", "res"}, {"bytes", size}, {"indexBytes", disk.Pos()},
                              {"records", list}, {"damaged", damaged}})
                            .dump(2)
                            .c_str());
    return status;
  }
  std::printf("%s: virtual disk, %zu records, %lld bytes (index %lld)\n", command.file.c_str(), disk.files().size(),
              static_cast<long long>(size), static_cast<long long>(disk.Pos()));
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  if (damaged)
    std::printf("%d damaged record%s: loading %s fails its checks, and the player's next update pass downloads "
                "%s again\n",
                damaged, damaged == 1 ? "" : "s", damaged == 1 ? "it" : "them", damaged == 1 ? "it" : "them");
  return status;
}

// Each asset's manifest path and the bundle that holds it, by path.
std::map<std::string, std::string> AssetMap(const Tessel::Manifest& m) {
  // Indices from the manifest are checked before use: a directory out of range leaves the bare
  // name, a bundle out of range shows as "?". With the directory "Assets/UI" and the name "a.png"
  // the key is "Assets/UI/a.png"; a second asset with the same path replaces the first.
  std::map<std::string, std::string> map;
  for (const Tessel::AssetRef& a : m.assets) {
    const std::string dir = a.dir >= 0 && size_t(a.dir) < m.dirs.size() ? m.dirs[size_t(a.dir)] + "/" : std::string();
    const std::string bundle = a.bundle >= 0 && size_t(a.bundle) < m.bundles.size() ? m.bundles[size_t(a.bundle)].name : "?";
    map[dir + a.name] = bundle;
  }
  return map;
}

int InspectBundle(const InspectCommand& command) {
  // The result's error text is thrown on, so RunInspect reports it like a failure of the other
  // readers.
  auto opened = platform::assets::BundleFile::Open(command.file, 0);
  if (!opened.ok()) throw std::runtime_error(opened.error());
  const std::shared_ptr<platform::assets::BundleFile> file = std::move(opened).value();
  auto compression = [](platform::assets::Compression c) {
    return c == platform::assets::Compression::Zstd ? "zstd" : "none";
  };
  // The manifest bundle: which bundle holds which asset.
  std::optional<Tessel::Manifest> manifest;
  // The manifest is found by its type name, not by the name of the bundle or entry. If its bytes
  // cannot be read, `manifest` stays empty and the entries are still listed, without the manifest
  // part; of several such entries the last one read counts.
  for (const auto& e : file->entries())
    if (e.typeName == Tessel::Manifest::TypeName)
      if (auto bytes = file->Read(e); bytes.ok())
        manifest = Tessel::Manifest::FromJson(std::string_view(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
  if (command.json) {
    json list = json::array();
    for (const auto& e : file->entries()) {
      json a = {{"name", e.name},          {"kind", platform::assets::AssetKindName(e.kind)},
                {"compression", compression(e.compression)}, {"storedBytes", e.storedSize},
                {"bytes", e.size},         {"crc32c", fmt_crc(e.crc)}};
      if (!e.typeName.empty()) a["type"] = e.typeName;
      list.push_back(a);
    }
    json doc = {{"file", command.file}, {"kind", "bundle"}, {"formatVersion", file->version()},
                {"bytes", file->length()}, {"assets", list}};
    if (manifest) {
      json map = json::object();
      for (const auto& [asset, bundle] : AssetMap(*manifest)) map[asset] = bundle;
      doc["manifest"] = {{"bundles", manifest->bundles.size()}, {"assets", map}};
    }
    std::printf("%s\n", doc.dump(2).c_str());
    return kExitSuccess;
  }
  std::printf("%s: bundle (format %u), %zu assets, %llu bytes\n", command.file.c_str(), file->version(),
              file->entries().size(), static_cast<unsigned long long>(file->length()));
  const int width = NameWidth(file->entries(), [](const auto& e) { return e.name; });
  for (const auto& e : file->entries())
    std::printf("  %-*s %-7s %-4s %10llu bytes (%llu stored)  crc32c %s%s%s\n", width, e.name.c_str(),
                platform::assets::AssetKindName(e.kind), compression(e.compression),
                static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.storedSize),
                fmt_crc(e.crc).c_str(), e.typeName.empty() ? "" : "  ", e.typeName.c_str());
  if (manifest) {
    std::printf("manifest: %zu assets in %zu bundles\n", manifest->assets.size(), manifest->bundles.size());
    const int bundleWidth = NameWidth(manifest->bundles, [](const Tessel::BundleRef& b) { return b.name; });
    for (const Tessel::BundleRef& b : manifest->bundles) {
      std::string deps;
      // Dependencies are indices into the same list of bundles; one out of range is left out of
      // the row instead of being looked up.
      for (int32_t d : b.deps)
        if (d >= 0 && size_t(d) < manifest->bundles.size()) deps += (deps.empty() ? "" : ", ") + manifest->bundles[size_t(d)].name;
      std::printf("  %-*s %10lld bytes  %s%s%s\n", bundleWidth, b.name.c_str(), static_cast<long long>(b.len),
                  b.hash.c_str(), deps.empty() ? "" : "  needs ", deps.c_str());
    }
    const auto map = AssetMap(*manifest);
    const int assetWidth = NameWidth(map, [](const auto& a) { return a.first; });
    std::printf("asset -> bundle:\n");
    for (const auto& [asset, bundle] : map) std::printf("  %-*s -> %s\n", assetWidth, asset.c_str(), bundle.c_str());
  }
  return kExitSuccess;
}

// Throws when the file cannot be opened; an empty file gives an empty vector, which is left to the
// caller's parser to judge.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Thrown for a --public-key that cannot be read or parsed, so that RunInspect blames the option
// and not the inspected file. It derives from std::runtime_error, so its handler must stand before
// the one for std::exception.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Two separate questions are answered here. Whether the neighbouring "ver" is the signed one needs
// no key: its length and SHA-256 are compared with those in the signature. Whether the signature
// itself holds is checked when --public-key is given.
int InspectSig(const InspectCommand& command) {
  const std::vector<uint8_t> bytes = Bytes(command.file);
  auto parsed = Tessel::VersionSignature::Parse(bytes);
  if (!parsed.ok()) throw std::runtime_error(parsed.error());
  const Tessel::VersionSignature& sig = parsed.value();
  // The list it belongs to: "ver" in the same folder.
  const std::string listPath = (fs::path(command.file).parent_path() / "ver").string();
  std::error_code ec;
  std::optional<std::vector<uint8_t>> list;
  // With an error code passed in, a missing "ver" gives false instead of an exception, and `list`
  // stays empty.
  if (fs::is_regular_file(listPath, ec)) list = Bytes(listPath);
  std::string matches = "no ver beside it";
  if (list)
    matches = (int64_t(list->size()) == sig.listLength && Tessel::Sha256::Of(*list) == sig.listDigest)
                  ? "the ver beside it matches"
                  : "the ver beside it does NOT match";
  std::string verdict;
  int status = kExitSuccess;
  // Without a key the verdict stays empty and the exit code is success, even when the "ver" beside
  // the file does not match; a script that relies on the exit code has to pass the key.
  if (!command.publicKey.empty()) {
    std::string text = command.publicKey;
    // The option may hold the key's text or the path of a file with it. Text that parses as a key
    // is taken as one, and no file is opened.
    if (!Tessel::SigningPublicKey::Parse(text).ok()) {
      std::ifstream in(command.publicKey, std::ios::binary);
      if (!in) throw Usage("cannot read the public key file " + command.publicKey);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto key = Tessel::SigningPublicKey::Parse(text);
    if (!key.ok()) throw Usage(command.publicKey + ": " + key.error());
    // The signature covers the list's bytes, so without them nothing can be verified. That counts
    // as refused, not as undecided, and sets the failing exit code.
    if (!list) {
      verdict = "REFUSED: there is no ver beside it to verify";
      status = kExitVerification;
    } else if (auto verified = Tessel::VerifyVersionList(*list, bytes, Tessel::KeyChain(key.value())); verified.ok()) {
      // A key the given one endorsed (through the endorsements this file carries) is as good.
      verdict = verified.value().signer.Id() == key.value().Id()
                    ? "verified: the key signed this list"
                    : "verified: the key " + Tessel::Sha256::Text(verified.value().signer.Id()).substr(0, 16) +
                          "... signed this list, and the given key endorses it through the endorsements carried here";
    } else {
      verdict = "REFUSED: " + verified.error();
      status = kExitVerification;
    }
  }
  if (command.json) {
    json files = json::array();
    for (const auto& d : sig.files) files.push_back(Tessel::Sha256::Text(d));
    json named = json::array();
    // The signature holds digests without names; digest i belongs to record i of the list. Names
    // from a list that does not match would land on the wrong digests, so they are added for a
    // matching one. The loop stops at the shorter of the two.
    if (list && matches == "the ver beside it matches")
      if (auto records = ReadVersionList(listPath))
        for (size_t i = 0; i < records->records.size() && i < sig.files.size(); ++i)
          named.push_back({{"name", records->records[i].name}, {"sha256", Tessel::Sha256::Text(sig.files[i])}});
    json doc = {{"file", command.file},
                {"kind", "sig"},
                {"algorithm", "Ed25519"},
                {"keyId", Tessel::Sha256::Text(sig.keyId)},
                {"version", sig.version},
                {"listBytes", sig.listLength},
                {"listSha256", Tessel::Sha256::Text(sig.listDigest)},
                {"files", files},
                {"list", matches}};
    if (!named.empty()) doc["records"] = named;
    // The two arrays appear only for the format with a key section, so a consumer can tell "no
    // such section" from a section that is there but empty.
    if (sig.Format() == Tessel::VersionSignature::kFormatKeys) {
      json revoked = json::array();
      for (const auto& id : sig.revoked) revoked.push_back(Tessel::Sha256::Text(id));
      json endorsements = json::array();
      for (const auto& e : sig.endorsements)
        endorsements.push_back({{"signer", Tessel::Sha256::Text(e.signer)},
                                {"keyId", Tessel::Sha256::Text(Tessel::SigningPublicKey::FromRaw(e.next).Id())},
                                {"publicKey", Tessel::SigningPublicKey::FromRaw(e.next).Hex()}});
      doc["revoked"] = revoked;
      doc["endorsements"] = endorsements;
    }
    // Absent when no key was given, so false means that the check was made and failed; "problem"
    // then holds the reason.
    if (!verdict.empty()) doc["verified"] = status == kExitSuccess;
    if (status != kExitSuccess) doc["problem"] = verdict;
    std::printf("%s\n", doc.dump(2).c_str());
    return status;
  }
  std::printf("%s: version list signature (Ed25519), version %d, %zu files\n", command.file.c_str(), sig.version,
              sig.files.size());
  std::printf("  key id  %s\n", Tessel::Sha256::Text(sig.keyId).c_str());
  std::printf("  list    %lld bytes, SHA-256 %s (%s)\n", static_cast<long long>(sig.listLength),
              Tessel::Sha256::Text(sig.listDigest).c_str(), matches.c_str());
  // The names of the records, from the ver beside it when it matches (the digests follow its order).
  std::vector<std::string> names;
  if (list && matches == "the ver beside it matches")
    if (auto records = ReadVersionList(listPath))
      for (const auto& r : records->records) names.push_back(r.name);
  // The least width is 0 here: when no names are known, the column and the gap after it vanish
  // from the rows below.
  const int width = NameWidth(names, [](const std::string& n) { return n; }, 0);
  for (size_t i = 0; i < sig.files.size(); ++i)
    std::printf("  record %-4zu %-*s%sSHA-256 %s\n", i, width, i < names.size() ? names[i].c_str() : "", width ? "  " : "",
                Tessel::Sha256::Text(sig.files[i]).c_str());
  // The key section (format 2, docs/signing.md "Changing keys").
  for (const auto& id : sig.revoked) std::printf("  revokes  %s\n", Tessel::Sha256::Text(id).c_str());
  for (const auto& e : sig.endorsements)
    std::printf("  endorses %s (by %s)\n", Tessel::Sha256::Text(Tessel::SigningPublicKey::FromRaw(e.next).Id()).c_str(),
                Tessel::Sha256::Text(e.signer).c_str());
  if (!verdict.empty()) std::printf("%s\n", verdict.c_str());
  return status;
}

// A chain of keys "ver.keys" (docs/signing.md, "Changing keys"): each accepted signature file it
// keeps (its key, version, endorsements, revocations); with --public-key (the built-in key), the
// chain that key follows through it, and exit 5 when part of the file does not verify from it.
int InspectKeys(const InspectCommand& command) {
  const std::vector<uint8_t> bytes = Bytes(command.file);
  // Twelve bytes reach to the end of the statement count, which sits at offset 8. Testing the size
  // first keeps memcmp and the read of the count inside the buffer.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), Tessel::KeyChain::kMagic, 4) != 0)
    throw std::runtime_error("it is not a chain of keys (it does not start with \"VKEY\")");
  // Puts a little-endian number together byte by byte, independent of the machine's byte order and
  // of alignment: the bytes 2C 01 00 00 give 300. It checks no bounds, so the caller must know
  // that four bytes are there.
  const auto i32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    return int32_t(v);
  };
  json statements = json::array();
  std::string text;
  const int32_t count = i32(8);
  size_t at = 12;
  // The count comes from the file and may claim more than there is, so the loop also ends when
  // fewer than four bytes are left for a length. `at` does not pass the end, so the unsigned
  // subtraction cannot wrap; a negative count lists nothing.
  for (int32_t i = 0; i < count && bytes.size() - at >= 4; ++i) {
    const int32_t length = i32(at);
    at += 4;
    // With a negative length, or one beyond the remaining bytes, the start of the next statement
    // is unknown. The listing ends here and keeps what was read so far.
    if (length < 0 || bytes.size() - at < size_t(length)) break;
    auto sig = Tessel::VersionSignature::Parse(std::span<const uint8_t>(bytes).subspan(at, size_t(length)));
    // Moves on before the parse is judged: the length is known even when the statement cannot be
    // read, so the statements after it are still listed.
    at += size_t(length);
    if (!sig.ok()) {
      statements.push_back({{"problem", sig.error()}});
      text += "  statement " + std::to_string(i + 1) + ": cannot be read: " + sig.error() + "\n";
      continue;
    }
    json endorsements = json::array();
    text += fmt::format("  statement {}: version {} signed by {}\n", i + 1, sig.value().version,
                        Tessel::Sha256::Text(sig.value().keyId));
    for (const auto& e : sig.value().endorsements) {
      // An endorsement stores the raw key, so its id is computed here. That gives it the same form
      // as the ids of the signers, and a reader can follow an endorsed key to the statement it
      // signed.
      const std::string next = Tessel::Sha256::Text(Tessel::SigningPublicKey::FromRaw(e.next).Id());
      endorsements.push_back({{"signer", Tessel::Sha256::Text(e.signer)}, {"keyId", next}});
      text += "    endorses " + next + " (by " + Tessel::Sha256::Text(e.signer) + ")\n";
    }
    json revoked = json::array();
    for (const auto& id : sig.value().revoked) {
      revoked.push_back(Tessel::Sha256::Text(id));
      text += "    revokes  " + Tessel::Sha256::Text(id) + "\n";
    }
    statements.push_back({{"version", sig.value().version},
                          {"keyId", Tessel::Sha256::Text(sig.value().keyId)},
                          {"endorsements", endorsements},
                          {"revoked", revoked}});
  }
  std::string verdict;
  int status = kExitSuccess;
  json chainKeys = json::array(), chainRevoked = json::array();
  if (!command.publicKey.empty()) {
    std::string keyText = command.publicKey;
    if (!Tessel::SigningPublicKey::Parse(keyText).ok()) {
      std::ifstream in(command.publicKey, std::ios::binary);
      if (!in) throw Usage("cannot read the public key file " + command.publicKey);
      keyText.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto key = Tessel::SigningPublicKey::Parse(keyText);
    if (!key.ok()) throw Usage(command.publicKey + ": " + key.error());
    std::string ignored;
    // An empty `ignored` afterwards stands for a file that verified as a whole. Otherwise it holds
    // the reason, and the chain still has a current key, which is why both verdicts can name one.
    const Tessel::KeyChain chain = Tessel::KeyChain::FromFile(key.value(), bytes, &ignored);
    for (const auto& k : chain.keys()) chainKeys.push_back(Tessel::Sha256::Text(k.Id()));
    for (const auto& id : chain.revoked()) chainRevoked.push_back(Tessel::Sha256::Text(id));
    verdict = ignored.empty() ? "verified: a player built with the key follows it to the current key " +
                                    Tessel::Sha256::Text(chain.Current().Id())
                              : "REFUSED from where it does not verify (" + ignored + "); the player's current key is " +
                                    Tessel::Sha256::Text(chain.Current().Id());
    if (!ignored.empty()) status = kExitVerification;
  }
  if (command.json) {
    json doc = {{"file", command.file}, {"kind", "keys"}, {"statements", statements}};
    // The chain starts from the given key, so its fields are left out when there is none.
    // "statements" is printed either way and tells what the file says, not what was verified.
    if (!verdict.empty()) {
      doc["chain"] = chainKeys;
      doc["revoked"] = chainRevoked;
      doc["verified"] = status == kExitSuccess;
    }
    if (status != kExitSuccess) doc["problem"] = verdict;
    std::printf("%s\n", doc.dump(2).c_str());
    return status;
  }
  std::printf("%s: chain of keys, %d statement(s)\n%s", command.file.c_str(), count, text.c_str());
  if (!verdict.empty()) std::printf("%s\n", verdict.c_str());
  return status;
}

// A patch list "ver.patches" (docs/patches.md): the "ver" it belongs to and whether the one beside
// it is that one, then each patch; with --public-key, whether the key signed it (exit 5 if not).
int InspectPatches(const InspectCommand& command) {
  const std::vector<uint8_t> bytes = Bytes(command.file);
  auto parsed = Tessel::PatchList::Parse(bytes);
  if (!parsed.ok()) throw std::runtime_error(parsed.error());
  const Tessel::PatchList& list = parsed.value();
  const std::string listPath = (fs::path(command.file).parent_path() / "ver").string();
  std::error_code ec;
  std::string matches = "no ver beside it";
  std::vector<uint8_t> ver;
  if (fs::is_regular_file(listPath, ec)) {
    ver = Bytes(listPath);
    // Checked without a key, this sets only the text about the match. A patch list beside a
    // different "ver" still exits with success unless --public-key is given.
    matches = Tessel::PatchList::Check(list, ver, nullptr).ok() ? "the ver beside it matches"
                                                                 : "the ver beside it does NOT match";
  }
  std::string verdict;
  int status = kExitSuccess;
  if (!command.publicKey.empty()) {
    std::string text = command.publicKey;
    if (!Tessel::SigningPublicKey::Parse(text).ok()) {
      std::ifstream in(command.publicKey, std::ios::binary);
      if (!in) throw Usage("cannot read " + command.publicKey);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto key = Tessel::SigningPublicKey::Parse(text);
    if (!key.ok()) throw Usage(key.error());
    // The second check takes the key as well, so the verdict can refuse the list for its "ver" or
    // for its signature. With no "ver" beside the file, `ver` is empty here.
    auto checked = Tessel::PatchList::Check(list, ver, &key.value());
    verdict = checked.ok() ? "verified: the key signed this list" : "REFUSED: " + checked.error();
    if (!checked.ok()) status = kExitVerification;
  }
  if (command.json) {
    json entries = json::array();
    for (const Tessel::PatchEntry& e : list.entries)
      entries.push_back({{"name", e.name}, {"bytes", e.len}, {"hash", e.hash}, {"sourceBytes", e.sourceLen},
                         {"sourceHash", e.sourceHash}, {"patch", e.patch}, {"patchBytes", e.patchLen},
                         {"patchHash", e.patchHash}, {"scriptsDecrypted", e.transform == Tessel::PatchEntry::kScriptAssemblyDecrypted}});
    json doc = {{"file", command.file}, {"kind", "patches"}, {"version", list.version}, {"listBytes", list.listLength},
                {"listSha256", Tessel::Sha256::Text(list.listDigest)}, {"ver", matches},
                {"signed", list.algorithm == Tessel::PatchList::kEd25519}, {"patches", entries}};
    // The JSON carries the verdict's text itself under "verdict", while InspectSig and InspectKeys
    // write a boolean "verified" and put the text under "problem" on failure. A consumer of
    // several kinds has to handle both forms.
    if (!verdict.empty()) doc["verdict"] = verdict;
    std::printf("%s\n", doc.dump(2).c_str());
    return status;
  }
  std::printf("%s: patch list, version %d, %zu patch%s, %s\n", command.file.c_str(), list.version,
              list.entries.size(), list.entries.size() == 1 ? "" : "es", list.algorithm == Tessel::PatchList::kEd25519 ? "signed (Ed25519)" : "unsigned");
  std::printf("  ver     %lld bytes, SHA-256 %s (%s)\n", static_cast<long long>(list.listLength),
              Tessel::Sha256::Text(list.listDigest).c_str(), matches.c_str());
  for (const Tessel::PatchEntry& e : list.entries)
    std::printf("  %-40s %s (%lld bytes) -> %s (%lld bytes): %s, %lld bytes%s\n", e.name.c_str(), e.sourceHash.c_str(),
                static_cast<long long>(e.sourceLen), e.hash.c_str(), static_cast<long long>(e.len), e.patch.c_str(),
                static_cast<long long>(e.patchLen),
                e.transform == Tessel::PatchEntry::kScriptAssemblyDecrypted ? " (over the decrypted scripts)" : "");
  if (!verdict.empty()) std::printf("  %s\n", verdict.c_str());
  return status;
}

}  // namespace

int RunInspect(const InspectCommand& command) {
  std::error_code ec;
  // A missing path and a folder both give false here instead of an exception, so they get their
  // own message before the content is examined.
  if (!fs::is_regular_file(command.file, ec)) {
    std::fprintf(stderr, "vestra inspect: %s is not a file\n", command.file.c_str());
    return kExitError;
  }
  const std::string kind = Kind(command);
  try {
    if (kind == "ver") return InspectVer(command);
    if (kind == "res") return InspectRes(command);
    if (kind == "bundle") return InspectBundle(command);
    if (kind == "sig") return InspectSig(command);
    if (kind == "patches") return InspectPatches(command);
    if (kind == "keys") return InspectKeys(command);
  } catch (const Usage& e) {
    std::fprintf(stderr, "vestra inspect: --public-key: %s\n", e.what());
    // A wrong key is a mistake on the command line, so it exits with 2; a file that cannot be read
    // exits with 1 from the next handler.
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra inspect: %s cannot be read as a %s file: %s\n", command.file.c_str(),
                 kind == "bundle" ? "bundle" : ("\"" + kind + "\"").c_str(), e.what());
    return kExitError;
  }
  // The readers above return or throw, so this point is reached when no kind fitted: Kind returned
  // the empty text, or --as gave a name that is not in the list.
  std::fprintf(stderr,
               "vestra inspect: cannot tell what %s is (by its content no bundle, signature, version list or disk, and not "
               "named ver or res); pass "
               "--as ver, res, bundle or sig\n",
               command.file.c_str());
  return kExitError;
}

}  // namespace vestra::tools
