/*
 * Stores a patch list as bytes, reads it back, ties it to one version list and picks patches from
 * it. Unsigned writes the fields in a fixed order and Parse reads them in that same order, so a
 * change to one needs the same change in the other. Serialize appends the signature, while
 * SignedMessage puts a context text in front of the same body. A list goes through Parse, then
 * Check, then Find; Find tests neither signature nor version list, so its answer means no more
 * than the Check before it.
 */
#include "vestra/update/PatchList.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "vestra/update/Utility.h"
#include "vestra/update/VFile.h"

namespace Tessel {

using platform::errors::Failure;
using platform::errors::Result;

namespace {

// Integers are stored low byte first whatever the host's byte order: 1 becomes 01 00 00 00. The
// shift runs on the unsigned value, so a negative number gives its two's complement bytes.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutI64(std::vector<uint8_t>& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}
// The shared string encoding: a 7-bit varint byte count, then the bytes.
void PutString(std::vector<uint8_t>& out, std::string_view s) {
  // Seven bits go into each byte, lowest first, with the top bit set while more follow. A length
  // of 300 is written AC 02: 300 & 0x7F is 0x2C, plus 0x80, then 300 >> 7 is 2.
  uint32_t n = uint32_t(s.size());
  while (n >= 0x80) {
    out.push_back(uint8_t(n | 0x80));
    n >>= 7;
  }
  out.push_back(uint8_t(n));
  out.insert(out.end(), s.begin(), s.end());
}
void PutDigest(std::vector<uint8_t>& out, const Sha256::Digest& d) { out.insert(out.end(), d.begin(), d.end()); }

// Reads the stored fields in order; the first field that does not fit stops it with a reason.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : _bytes(bytes) {}
  size_t at() const { return _at; }
  size_t left() const { return _bytes.size() - _at; }
  // Every read goes through here or starts with the same error test, so after one failure later
  // reads do nothing and a caller may read a run of fields and look at error() once. Comparing
  // left() with n, rather than adding n to _at, cannot overflow.
  bool Bytes(void* out, size_t n, const char* what) {
    if (!_error.empty()) return false;
    if (left() < n) return Fail(fmt::format("it is cut short: {} at offset {} needs {} bytes, {} are left", what, _at, n, left()));
    std::memcpy(out, _bytes.data() + _at, n);
    _at += n;
    return true;
  }
  bool I32(int32_t& v, const char* what) {
    uint8_t b[4];
    if (!Bytes(b, 4, what)) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[i]) << (8 * i);
    v = int32_t(u);
    return true;
  }
  // On a negative value v is already assigned when this returns false, so callers must go by the
  // result or error(), not by v.
  bool Length(int64_t& v, const char* what) {
    uint8_t b[8];
    const size_t where = _at;
    if (!Bytes(b, 8, what)) return false;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(b[i]) << (8 * i);
    v = int64_t(u);
    if (v < 0) return Fail(fmt::format("{} at offset {} is negative ({})", what, where, v));
    return true;
  }
  bool String(std::string& s, const char* what) {
    if (!_error.empty()) return false;
    const size_t where = _at;
    uint32_t n = 0;
    for (int shift = 0;; shift += 7) {
      // Five bytes carry 35 bits, enough for any 32-bit length, so a sixth is refused before it is
      // read. The fifth byte lands at shift 28 and may fill only the four bits that remain.
      if (shift > 28) return Fail(fmt::format("{} at offset {} has a length prefix longer than 5 bytes", what, where));
      uint8_t b;
      if (!Bytes(&b, 1, what)) return false;
      // One spelling per length, the writer's: what is read serializes back to the signed bytes.
      if (shift == 28 && (b & 0x70))
        return Fail(fmt::format("{} at offset {} has a length prefix beyond 32 bits", what, where));
      n |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        // A last byte of zero adds nothing: 80 00 would be a second spelling of length 0, which
        // the writer stores as 00. A single 00 stays valid.
        if (shift > 0 && b == 0)
          return Fail(fmt::format("{} at offset {} has a length prefix not written in its shortest form", what, where));
        break;
      }
    }
    // Tested before the copy, so a damaged length cannot make the string allocate more than the
    // input holds.
    if (left() < n) return Fail(fmt::format("it is cut short: {} at offset {} is {} bytes long, {} are left", what, where, n, left()));
    s.assign(reinterpret_cast<const char*>(_bytes.data() + _at), n);
    _at += n;
    return true;
  }
  bool Digest(Sha256::Digest& d, const char* what) { return Bytes(d.data(), d.size(), what); }
  // Keeps the first reason, the one nearest the damage. It returns false so that a reader can
  // return its result directly.
  bool Fail(std::string why) {
    if (_error.empty()) _error = std::move(why);
    return false;
  }
  const std::string& error() const { return _error; }

 private:
  std::span<const uint8_t> _bytes;
  // Never greater than _bytes.size(), which keeps the subtraction in left() from wrapping.
  size_t _at = 0;
  std::string _error;
};

}  // namespace

// Hashes are lowercased because Find ignores their case, so one pair of contents has one path.
// Hashes 0A1B2C3D and CBF43926 give "patches/0a1b2c3d-cbf43926.patch", or
// "patches/0a1b2c3d-cbf43926.scripts.patch" for the decrypted transform, which keeps the two kinds
// of patch for one pair apart.
std::string PatchList::PatchPath(std::string_view sourceHash, std::string_view hash, int32_t transform) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  };
  return fmt::format("{}/{}-{}{}.patch", kDirectory, lower(sourceHash), lower(hash),
                     transform == PatchEntry::kScriptAssemblyDecrypted ? ".scripts" : "");
}

// Does not read the signature, so it can run before signing; algorithm and keyId must be set by
// then, since they are among the signed bytes. The key id is present only with kEd25519, and Parse
// decides by the algorithm whether to expect it.
std::vector<uint8_t> PatchList::Unsigned() const {
  std::vector<uint8_t> out;
  for (char c : kMagic) out.push_back(uint8_t(c));
  PutI32(out, kFormat);
  PutI32(out, version);
  PutI64(out, listLength);
  PutDigest(out, listDigest);
  PutI32(out, int32_t(entries.size()));
  for (const PatchEntry& e : entries) {
    PutString(out, e.name);
    PutI64(out, e.len);
    PutString(out, e.hash);
    PutDigest(out, e.sha256);
    PutI64(out, e.sourceLen);
    PutString(out, e.sourceHash);
    PutDigest(out, e.sourceSha256);
    PutString(out, e.patch);
    PutI64(out, e.patchLen);
    PutString(out, e.patchHash);
    PutDigest(out, e.patchSha256);
    PutI32(out, e.transform);
  }
  PutI32(out, algorithm);
  if (algorithm == kEd25519) PutDigest(out, keyId);
  return out;
}

// The context text keeps a signature made for a patch list from verifying over another kind of
// message signed with the same key. It is not stored in the file, so a signer and a verifier must
// both add it.
std::vector<uint8_t> PatchList::SignedMessage() const {
  std::vector<uint8_t> out(kContext.begin(), kContext.end());
  std::vector<uint8_t> body = Unsigned();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The signature goes last and without a length, as its size is fixed.
std::vector<uint8_t> PatchList::Serialize() const {
  std::vector<uint8_t> out = Unsigned();
  if (algorithm == kEd25519) out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

Result<PatchList> PatchList::Parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0)
    return Failure{"it is not a patch list (it does not start with \"VPCH\")"};
  // The reader starts after the magic, so the offsets in its messages count from there.
  Reader r(bytes.subspan(4));
  PatchList list;
  int32_t format = 0, count = 0;
  if (r.I32(format, "the format") && format != kFormat)
    return Failure{fmt::format("it has format {}; this player reads format {}", format, kFormat)};
  // Results are ignored from here on where no value needs a test: the reader remembers the first
  // failure, and it is reported after the last field.
  r.I32(list.version, "the version");
  r.Length(list.listLength, "the version list's length");
  r.Digest(list.listDigest, "the version list's SHA-256");
  if (r.I32(count, "the entry count") && count < 0) return Failure{fmt::format("its entry count is negative ({})", count)};
  // Each entry takes at least 8 x 3 + 32 x 3 + 4 + 4 bytes: a count beyond the bytes is damage,
  // not a reason to allocate.
  if (r.error().empty() && uint64_t(count) * 128 > r.left())
    return Failure{fmt::format("its {} entries cannot fit in the {} bytes left", count, r.left())};
  for (int32_t i = 0; i < count && r.error().empty(); ++i) {
    PatchEntry e;
    r.String(e.name, "a file name");
    r.Length(e.len, "a result length");
    r.String(e.hash, "a result hash text");
    r.Digest(e.sha256, "a result SHA-256");
    r.Length(e.sourceLen, "a source length");
    r.String(e.sourceHash, "a source hash text");
    r.Digest(e.sourceSha256, "a source SHA-256");
    r.String(e.patch, "a patch name");
    r.Length(e.patchLen, "a patch length");
    r.String(e.patchHash, "a patch hash text");
    r.Digest(e.patchSha256, "a patch SHA-256");
    r.I32(e.transform, "a transform");
    // A failed read leaves the entry half filled, so it must not reach the tests below, which
    // would report a misleading reason.
    if (!r.error().empty()) break;
    if (e.transform != PatchEntry::kPlain && e.transform != PatchEntry::kScriptAssemblyDecrypted)
      return Failure{fmt::format("entry {} names transform {}; this player knows {} and {}", i, e.transform,
                                 PatchEntry::kPlain, PatchEntry::kScriptAssemblyDecrypted)};
    // Both texts are used as paths, so each must pass the name test before the entry is kept.
    for (const std::string* name : {&e.name, &e.patch})
      if (std::string_view why = UnsafeNameReason(*name); !why.empty())
        return Failure{fmt::format("entry {} names \"{}\": {}", i, *name, why)};
    // The patch's hash text names its partial file on the device: a CRC-32 text, nothing else.
    const bool crcText = e.patchHash.size() == 8 && std::all_of(e.patchHash.begin(), e.patchHash.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                         });
    if (!crcText)
      return Failure{fmt::format("entry {} has the patch hash text \"{}\", which is not 8 hexadecimal digits", i,
                                 e.patchHash)};
    list.entries.push_back(std::move(e));
  }
  if (r.I32(list.algorithm, "the signature algorithm") && list.algorithm != kUnsigned && list.algorithm != kEd25519)
    return Failure{fmt::format("it names signature algorithm {}; this player knows none ({}) and Ed25519 ({})",
                               list.algorithm, kUnsigned, kEd25519)};
  if (list.algorithm == kEd25519) {
    r.Digest(list.keyId, "the key id");
    r.Bytes(list.signature.data(), list.signature.size(), "the signature");
  }
  if (!r.error().empty()) return Failure{r.error()};
  // Extra bytes would be lost when the list is serialized again, and the signature check, which
  // rebuilds its message from the fields, would not cover them.
  if (r.left() != 0) return Failure{fmt::format("{} bytes follow its end", r.left())};
  return list;
}

// Takes the raw bytes of the version list, since the digest is over exactly those. Success is an
// empty result.
Result<void> PatchList::Check(const PatchList& list, std::span<const uint8_t> ver, const SigningPublicKey* key) {
  // The cheap length test comes first, so a list for another length is refused without hashing.
  if (list.listLength != int64_t(ver.size()) || list.listDigest != Sha256::Of(ver))
    return Failure{fmt::format("it belongs to another version list (version {}, {} bytes) than the server's (a cache "
                               "kept an older release's)",
                               list.version, list.listLength)};
  // Without a key the match above is all that is asked, and a signature, if there is one, is not
  // looked at.
  if (!key) return {};
  if (list.algorithm != kEd25519) return Failure{"it is not signed, and this player installs only what its key signed"};
  if (list.keyId != key->Id()) return Failure{"it was signed with another key than the one this player trusts"};
  // The message is serialized anew from the parsed fields. This matches the signed bytes because
  // Parse accepts one spelling per length and no leftovers; a looser reader would break valid
  // signatures.
  if (!key->Verify(list.SignedMessage(), list.signature))
    return Failure{"its signature does not verify: it was changed after it was signed"};
  return {};
}

// On equal patch lengths the earlier entry wins, as only a strictly smaller one replaces it. The
// pointer refers into entries, so it is valid only while the list lives and that vector is
// unchanged.
const PatchEntry* PatchList::Find(std::string_view name, int64_t len, std::string_view hash, int64_t sourceLen,
                                  std::string_view sourceHash, bool decrypted) const {
  const PatchEntry* best = nullptr;
  for (const PatchEntry& e : entries)
    if (e.name == name && e.len == len && e.sourceLen == sourceLen && Utility::EqualsIgnoreCase(e.hash, hash) &&
        Utility::EqualsIgnoreCase(e.sourceHash, sourceHash) && (decrypted || e.transform == PatchEntry::kPlain) &&
        (!best || e.patchLen < best->patchLen))
      best = &e;
  return best;
}

}  // namespace Tessel
