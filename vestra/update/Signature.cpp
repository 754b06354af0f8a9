/*
 * Encodes and decodes signature files and key endorsements, and checks a version list against its
 * signature. VerifyVersionList shows the whole path: VersionSignature::Parse decodes the file, the
 * key ids are compared, the Ed25519 signature is verified, and then MatchSignedList compares the
 * list with the signed values and gives each record its file digest. The verified message is
 * rebuilt from the parsed fields and not taken from the input, so Parse and Unsigned must agree on
 * the layout byte for byte. Refusals come back as a Failure whose text says why.
 */
#include "vestra/update/Signature.h"

#include <cctype>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/update/VFile.h"

namespace Tessel {

using platform::errors::Failure;
using platform::errors::Result;

namespace {

// This deleter and the two after it let unique_ptr release OpenSSL objects on every early return.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};

void PutI32(std::vector<uint8_t>& out, int32_t v) {
  // Lowest byte first, so 258 is stored as 02 01 00 00. The cast to unsigned makes the shift of a
  // negative value plain bit extraction.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutI64(std::vector<uint8_t>& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}
int32_t GetI32(const uint8_t* p) {
  uint32_t v = 0;
  // Without the cast the byte would be promoted to a signed int, and a top byte of 128 or more
  // would be shifted into the sign bit.
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return int32_t(v);
}
int64_t GetI64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return int64_t(v);
}

// The result still points into the caller's text. The casts matter because isspace is undefined
// for negative char values.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The first 16 digits of a key id: enough to tell keys apart in a message.
std::string ShortId(const Sha256::Digest& id) { return Sha256::Text(id).substr(0, 16); }

}  // namespace

Result<SigningPublicKey> SigningPublicKey::Parse(std::string_view text) {
  text = Trim(text);
  if (auto raw = Sha256::Parse(text)) {  // 32 bytes as 64 hexadecimal digits: the same shape as a digest
    Raw key{};
    std::memcpy(key.data(), raw->data(), key.size());
    return SigningPublicKey(key);
  }
  if (text.find("-----BEGIN") == std::string_view::npos)
    return Failure{"a public key is a PEM block (\"-----BEGIN PUBLIC KEY-----\", the KEY.pub that `vestra keygen "
                   "--signing` writes) or 64 hexadecimal digits"};
  // A private key in PEM form also contains "-----BEGIN" and so gets past the previous test; this
  // one gives it a message of its own instead of the general "not readable" one.
  if (text.find("PRIVATE KEY") != std::string_view::npos)
    return Failure{"this is a private key; give the player the public key (KEY.pub), and keep the private key with "
                   "the publisher"};
  // The BIO reads the caller's memory in place, so text must outlive it. The length is passed
  // because a string_view need not end in a zero byte.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), int(text.size())));
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!pkey) return Failure{"the PEM block is not a readable public key"};
  if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519)
    return Failure{"the public key is not an Ed25519 key (make one with `vestra keygen --signing`)"};
  Raw key{};
  // Passed in as the capacity of the buffer and set by OpenSSL to the number of bytes written,
  // which is why it is compared again afterwards.
  size_t length = key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size())
    return Failure{"the Ed25519 public key cannot be read"};
  return SigningPublicKey(key);
}

std::string SigningPublicKey::Hex() const {
  Sha256::Digest d{};
  std::memcpy(d.data(), _raw.data(), d.size());
  return Sha256::Text(d);
}

bool SigningPublicKey::Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) const {
  if (signature.size() != VersionSignature::kSignatureSize) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, _raw.data(), _raw.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL therefore offers
  // it only through the one-shot EVP_DigestVerify, not through block-wise updates.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // A mismatch gives 0 and other errors can give negative values, so only an exact 1 counts as
  // verified.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::vector<uint8_t> KeyEndorsement::SignedMessage() const {
  std::vector<uint8_t> out(kContext.begin(), kContext.end());
  out.insert(out.end(), signer.begin(), signer.end());
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

bool KeyEndorsement::VerifiedBy(const SigningPublicKey& by) const {
  // The id is compared first, so a statement that names another signer is refused without a
  // signature check.
  return by.Id() == signer && by.Verify(SignedMessage(), signature);
}

std::vector<uint8_t> KeyEndorsement::FileBytes() const {
  std::vector<uint8_t> out(std::begin(kFileMagic), std::end(kFileMagic));
  PutI32(out, 1);
  out.insert(out.end(), signer.begin(), signer.end());
  out.insert(out.end(), next.begin(), next.end());
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

namespace {

// Reads 128 bytes from p without any check: the signer at 0, the next key at 32, the signature at
// 64. Callers must have established that they are there.
KeyEndorsement EndorsementAt(const uint8_t* p) {
  KeyEndorsement e;
  std::memcpy(e.signer.data(), p, 32);
  std::memcpy(e.next.data(), p + 32, 32);
  std::memcpy(e.signature.data(), p + 64, 64);
  return e;
}

}  // namespace

Result<KeyEndorsement> KeyEndorsement::ParseFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kFileMagic, 4) != 0)
    return Failure{"it is not a key endorsement (it does not start with \"VEND\"; `vestra endorse` writes them)"};
  // Exactly 136 bytes: magic and format take 8, the endorsement 128. This also covers the fixed
  // offsets read below.
  if (bytes.size() != 8 + kSize)
    return Failure{fmt::format("it is {} bytes long; an endorsement has {} (damaged or cut short)", bytes.size(), 8 + kSize)};
  if (int32_t format = GetI32(bytes.data() + 4); format != 1)
    return Failure{fmt::format("it has format {}; this version reads format 1", format)};
  return EndorsementAt(bytes.data() + 8);
}

std::vector<uint8_t> VersionSignature::Unsigned() const {
  std::vector<uint8_t> out;
  // Only a capacity: the 8 stands for the two counts of the key section, which format 1 does not
  // write.
  out.reserve(kHeaderSize + 32 * files.size() + 8 + 32 * revoked.size() + KeyEndorsement::kSize * endorsements.size());
  for (char c : kMagic) out.push_back(uint8_t(c));
  PutI32(out, Format());
  PutI32(out, algorithm);
  out.insert(out.end(), keyId.begin(), keyId.end());
  PutI32(out, version);
  PutI64(out, listLength);
  out.insert(out.end(), listDigest.begin(), listDigest.end());
  PutI32(out, int32_t(files.size()));
  for (const Sha256::Digest& d : files) out.insert(out.end(), d.begin(), d.end());
  // The format is derived from the two vectors, not stored, so filling either one changes both the
  // format number above and the layout here.
  if (Format() == kFormatKeys) {
    PutI32(out, int32_t(revoked.size()));
    for (const Sha256::Digest& id : revoked) out.insert(out.end(), id.begin(), id.end());
    PutI32(out, int32_t(endorsements.size()));
    for (const KeyEndorsement& e : endorsements) {
      out.insert(out.end(), e.signer.begin(), e.signer.end());
      out.insert(out.end(), e.next.begin(), e.next.end());
      out.insert(out.end(), e.signature.begin(), e.signature.end());
    }
  }
  return out;
}

std::vector<uint8_t> VersionSignature::SignedMessage() const {
  std::vector<uint8_t> out(kContext.begin(), kContext.end());
  std::vector<uint8_t> body = Unsigned();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> VersionSignature::Serialize() const {
  std::vector<uint8_t> out = Unsigned();
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

Result<VersionSignature> VersionSignature::Parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0)
    return Failure{"it is not a version list signature (it does not start with \"VSIG\")"};
  // At least 92 + 64 = 156 bytes, so the header reads at fixed offsets and the signature read at
  // the end stay inside the input.
  if (bytes.size() < kHeaderSize + kSignatureSize)
    return Failure{fmt::format("it is cut short ({} bytes; even an empty list's signature has {})", bytes.size(),
                               kHeaderSize + kSignatureSize)};
  const uint8_t* p = bytes.data();
  VersionSignature s;
  const int32_t format = GetI32(p + 4);
  if (format != kFormat && format != kFormatKeys)
    return Failure{
        fmt::format("it has format {}; this player reads format {} or {} (a newer player may read it)", format, kFormat,
                    kFormatKeys)};
  s.algorithm = GetI32(p + 8);
  if (s.algorithm != kEd25519)
    return Failure{
        fmt::format("it names signature algorithm {}; this player verifies Ed25519 ({}) only", s.algorithm, kEd25519)};
  std::memcpy(s.keyId.data(), p + 12, 32);
  s.version = GetI32(p + 44);
  s.listLength = GetI64(p + 48);
  std::memcpy(s.listDigest.data(), p + 56, 32);
  const int32_t count = GetI32(p + 88);
  const uint64_t size = bytes.size();
  if (format == kFormat) {
    // Computed in 64 bits so that a large count cannot wrap around. Three records need 92 + 96 +
    // 64 = 252 bytes, and format 1 accepts no other size.
    const uint64_t expected = count < 0 ? 0 : kHeaderSize + 32 * uint64_t(count) + kSignatureSize;
    if (count < 0 || expected != size)
      return Failure{fmt::format("it is {} bytes long, which does not match its {} records (damaged or cut short)",
                                 bytes.size(), count)};
  }
  // Format 2: the counts are read one after the other, each checked against what is left.
  const auto cutShort = [&] {
    return Failure{fmt::format("it is {} bytes long, which does not match its {} records and its key section (damaged "
                               "or cut short)",
                               bytes.size(), count)};
  };
  uint64_t at = kHeaderSize + 32 * uint64_t(count < 0 ? 0 : count);
  // Tested before the resize, so a damaged count cannot ask for more memory than the file's own
  // size justifies.
  if (count < 0 || at + kSignatureSize > size) return cutShort();
  s.files.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) std::memcpy(s.files[size_t(i)].data(), p + kHeaderSize + 32 * size_t(i), 32);
  if (format == kFormatKeys) {
    if (at + 4 + kSignatureSize > size) return cutShort();
    const int32_t revokedCount = GetI32(p + at);
    at += 4;
    // The extra 4 keeps room for the endorsement count read next. With no files and one revoked
    // id, at is 96 here and the file needs at least 96 + 32 + 4 + 64 = 196 bytes.
    if (revokedCount < 0 || at + 32 * uint64_t(revokedCount) + 4 + kSignatureSize > size) return cutShort();
    s.revoked.resize(size_t(revokedCount));
    for (Sha256::Digest& id : s.revoked) {
      std::memcpy(id.data(), p + at, 32);
      at += 32;
    }
    const int32_t endorsed = GetI32(p + at);
    at += 4;
    // This is the last variable part, so the size must match exactly and no stray bytes can sit
    // before the signature. With no files, one revoked id and one endorsement it is 132 + 128 + 64
    // = 324.
    if (endorsed < 0 || at + KeyEndorsement::kSize * uint64_t(endorsed) + kSignatureSize != size) return cutShort();
    for (int32_t i = 0; i < endorsed; ++i) {
      s.endorsements.push_back(EndorsementAt(p + at));
      at += KeyEndorsement::kSize;
    }
    // Unsigned would write such a content as format 1, so the rebuilt message would differ from
    // the bytes in the file.
    if (s.revoked.empty() && s.endorsements.empty())
      return Failure{"it has format 2 with an empty key section (a signature without key statements has format 1)"};
  }
  // Located from the end, which holds for both formats because the signature comes last.
  std::memcpy(s.signature.data(), p + bytes.size() - kSignatureSize, kSignatureSize);
  return s;
}

Result<std::pair<int32_t, std::vector<ListRecord>>> ReadVersionList(std::span<const uint8_t> list) {
  // Exceptions thrown while reading a truncated or malformed list become a Failure, so callers
  // have one kind of error to handle.
  try {
    auto stream = platform::io::MemoryStream::Over(list);
    platform::io::BinaryReader reader(stream);
    const int32_t version = reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (count < 0) return Failure{fmt::format("the version list has a negative record count ({})", count)};
    std::vector<ListRecord> records;
    // The count comes from the data, so the list's size limits the reservation: a 200-byte list
    // that claims a billion records reserves only 20.
    records.reserve(size_t(std::min<int64_t>(count, int64_t(list.size() / 10))));  // a record is at least 10 bytes
    for (int32_t i = 0; i < count; ++i) {
      VFile file;
      file.Deserialize(reader);
      records.push_back({std::move(file.name), file.len, std::move(file.hash)});
    }
    return std::make_pair(version, std::move(records));
  } catch (const std::exception& e) {
    return Failure{std::string("the version list cannot be read: ") + e.what()};
  }
}

Result<SignedList> MatchSignedList(std::span<const uint8_t> list, const VersionSignature& sig) {
  // The lengths are compared first, so a list of the wrong size is refused without being hashed
  // for the test; the hash is computed again only for the message.
  if (sig.listLength != int64_t(list.size()) || sig.listDigest != Sha256::Of(list))
    return Failure{fmt::format(
        "the version list does not match its signature ({} bytes, SHA-256 {}...; signed: {} bytes, {}...): the list "
        "was changed after it was signed",
        list.size(), Sha256::Text(Sha256::Of(list)).substr(0, 16), sig.listLength,
        Sha256::Text(sig.listDigest).substr(0, 16))};
  auto read = ReadVersionList(list);
  if (!read.ok()) return Failure{read.error()};
  auto& [version, records] = read.value();
  // The loop below pairs records and digests by index, so equal counts are what keeps sig.files[i]
  // in range.
  if (version != sig.version || records.size() != sig.files.size())
    return Failure{fmt::format("the signature says version {} with {} records, the list has version {} with {}",
                               sig.version, sig.files.size(), version, records.size())};
  SignedList out;
  out.version = version;
  out.records.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // A reference into the local result, so its strings can be moved out instead of copied.
    ListRecord& r = records[i];
    out.records.push_back({std::move(r.name), r.len, std::move(r.hash), sig.files[i]});
  }
  return out;
}

Result<SignedList> VerifyVersionList(std::span<const uint8_t> list, std::span<const uint8_t> signature,
                                     const SigningPublicKey& key) {
  auto parsed = VersionSignature::Parse(signature);
  if (!parsed.ok()) return Failure{"the signature file cannot be used: " + parsed.error()};
  const VersionSignature& sig = parsed.value();
  // Checked before the signature so that a file made with a different key is reported as such, and
  // not as one that was changed.
  if (sig.keyId != key.Id())
    return Failure{fmt::format("it was signed with another key (key id {}...; this player trusts the key {}...)",
                               ShortId(sig.keyId), ShortId(key.Id()))};
  const std::vector<uint8_t> message = sig.SignedMessage();
  // Must come before MatchSignedList, which takes the length, digests and version in sig as given;
  // until this succeeds they are just numbers read from a file.
  if (!key.Verify(message, sig.signature))
    return Failure{"its signature does not verify: the signature file was changed after it was signed"};
  return MatchSignedList(list, sig);
}

}  // namespace Tessel
