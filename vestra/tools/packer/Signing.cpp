/*
 * Creates, loads and stores Ed25519 signing keys through OpenSSL, and signs endorsements and
 * releases with them. SigningKey owns the OpenSSL key inside a struct defined here; Endorse and
 * SignRelease use it only through Public and Sign. SignRelease checks the key statements, reads
 * the version list, compares each listed file with its record while hashing it, then signs the
 * collected result and writes it beside the list. Failures found here are thrown as SigningError.
 */
#include "vestra/tools/packer/Signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Paths.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VFile.h"
#include "vestra/update/Versions.h"

namespace Tessel {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// OpenSSL's reason for the last failure, without anything of the key.
std::string OpenSslReason() {
  // Takes the newest error, then empties the thread's error queue so that a later failure does not
  // report this one again.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::vector<uint8_t> ReadAll(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SigningError(fmt::format("cannot read {} {}: {}", what, path, std::strerror(errno)));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SigningError(fmt::format("cannot read {} {}", what, path));
  return bytes;
}

// Wipes a buffer that held key material before it is freed.
struct Wiped {
  std::vector<uint8_t> bytes;
  ~Wiped() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// One write may take fewer bytes than asked, so the loop continues from what is done, and a call
// interrupted by a signal is repeated. The descriptor stays open on failure; SavePrivate closes
// it.
void WriteFd(int fd, const uint8_t* data, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw SigningError(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
    done += size_t(n);
  }
}

// The whole content of a memory BIO.
std::vector<uint8_t> BioBytes(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + (n > 0 ? n : 0));
}

// OpenSSL calls this when the PEM block is encrypted. It returns the number of bytes copied, with
// no terminating zero, and -1 makes the read fail, where OpenSSL's own callback could prompt on
// the terminal.
int PassphraseCallback(char* buffer, int size, int, void* user) {
  const std::string* passphrase = static_cast<const std::string*>(user);
  if (!passphrase || passphrase->empty()) return -1;  // encrypted, and no passphrase given
  const int n = int(std::min<size_t>(passphrase->size(), size_t(size)));
  std::memcpy(buffer, passphrase->data(), size_t(n));
  return n;
}

}  // namespace

struct SigningKey::Key {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey;
};

// The special members are defined where Key is complete, because unique_ptr needs that to destroy
// it. A moved-from SigningKey holds no key, so its key operations must not be called.
SigningKey::SigningKey(std::unique_ptr<Key> key) : _key(std::move(key)) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

SigningKey SigningKey::Generate() {
  auto key = std::make_unique<Key>();
  key->pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key->pkey) throw SigningError("cannot make an Ed25519 key: " + OpenSslReason());
  return SigningKey(std::move(key));
}

SigningKey SigningKey::Load(const std::string& path, const std::string& passphrase, std::string* warning) {
  if (warning) warning->clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw SigningError(fmt::format("cannot read the signing key {}: {} (make one with `vestra keygen --signing {}`)",
                                   path, std::strerror(errno), path));
  // Only the group and other bits count: mode 0644 leaves 044 and warns, 0600 leaves 0. The key is
  // loaded either way, so showing the warning is up to the caller.
  if (warning && (st.st_mode & 077))
    *warning = fmt::format("the signing key {} can be read by other users (mode {:04o}); run chmod 600 {}", path,
                           st.st_mode & 07777, path);
  Wiped text{ReadAll(path, "the signing key")};
  const std::string_view view(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size());
  // An encrypted block passes too, since "ENCRYPTED PRIVATE KEY-----" ends in the same words.
  // Checking the text first gives a public key its own message.
  if (view.find("PRIVATE KEY-----") == std::string_view::npos)
    throw SigningError(fmt::format(
        "{} is not a private key (a PEM \"PRIVATE KEY\" block){}", path,
        view.find("PUBLIC KEY-----") != std::string_view::npos ? "; it is a public key, which can only verify" : ""));
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.bytes.data(), int(text.bytes.size())));
  auto key = std::make_unique<Key>();
  std::string phrase = passphrase;
  key->pkey.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &PassphraseCallback, &phrase) : nullptr);
  // The copy handed to the callback is wiped as soon as the PEM reader is done with it, before any
  // of the throws below.
  OPENSSL_cleanse(phrase.data(), phrase.size());
  if (!key->pkey) {
    const bool encrypted = view.find("ENCRYPTED PRIVATE KEY") != std::string_view::npos;
    ERR_clear_error();
    if (encrypted && passphrase.empty())
      throw SigningError("the signing key " + path + " is encrypted: pass its passphrase with --passphrase-file");
    if (encrypted) throw SigningError("the signing key " + path + " cannot be decrypted: the passphrase is wrong");
    throw SigningError(fmt::format("the signing key {} cannot be read as a PEM private key", path));
  }
  // A PEM private key may just as well be RSA or EC. Sign counts on 64-byte Ed25519 signatures, so
  // other types stop here.
  if (EVP_PKEY_get_id(key->pkey.get()) != EVP_PKEY_ED25519)
    throw SigningError(fmt::format("the signing key {} is not an Ed25519 key (make one with `vestra keygen --signing`)", path));
  return SigningKey(std::move(key));
}

void SigningKey::SavePrivate(const std::string& path, const std::string& passphrase) const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
  // Falls back to an ordinary memory BIO when one on OpenSSL's secure heap cannot be made.
  if (!bio) bio.reset(BIO_new(BIO_s_mem()));
  // A null cipher makes OpenSSL write the PKCS#8 block unencrypted, which is what an empty
  // passphrase means here.
  const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), _key->pkey.get(), cipher, passphrase.empty() ? nullptr : passphrase.data(),
                                            int(passphrase.size()), nullptr, nullptr) != 1)
    throw SigningError("cannot encode the signing key: " + OpenSslReason());
  Wiped pem{BioBytes(bio.get())};
  // Only the owner may read it, from the first byte on: created with 0600, never replacing a key.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST)
      throw SigningError(fmt::format("{} exists already; a signing key is never replaced: remove it first or choose "
                                     "another name",
                                     path));
    throw SigningError(fmt::format("cannot create {}: {}", path, std::strerror(err)));
  }
  // O_EXCL means this call created the file, so removing it on failure cannot delete a key that
  // was there before.
  try {
    // The umask can take bits away from the mode given to open: a umask of 0200 would leave 0400.
    // fchmod sets exactly 0600.
    if (::fchmod(fd, 0600) != 0) throw SigningError(fmt::format("cannot set the mode of {}: {}", path, std::strerror(errno)));
    WriteFd(fd, pem.bytes.data(), pem.bytes.size(), path);
    if (::fsync(fd) != 0) throw SigningError(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    throw SigningError(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  }
}

std::string SigningKey::PublicPem() const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), _key->pkey.get()) != 1)
    throw SigningError("cannot encode the public key: " + OpenSslReason());
  std::vector<uint8_t> bytes = BioBytes(bio.get());
  return std::string(bytes.begin(), bytes.end());
}

void SigningKey::SavePublic(const std::string& path) const {
  const std::string pem = PublicPem();
  // The text goes to a temporary name, and rename then replaces the target in one step, so a
  // reader finds either the old file or the new one. Unlike SavePrivate, this may replace an
  // existing file.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << pem;
    if (!out) throw SigningError(fmt::format("cannot write {}", temp));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw SigningError(fmt::format("cannot write {}: {}", path, std::strerror(err)));
  }
}

SigningPublicKey SigningKey::Public() const {
  SigningPublicKey::Raw raw{};
  size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(_key->pkey.get(), raw.data(), &length) != 1 || length != raw.size())
    throw SigningError("cannot read the public half of the signing key: " + OpenSslReason());
  return SigningPublicKey::FromRaw(raw);
}

std::array<uint8_t, 64> SigningKey::Sign(std::span<const uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<uint8_t, 64> signature{};
  size_t length = signature.size();
  // Ed25519 hashes the message itself, so the digest argument has to be null and the whole message
  // goes into one EVP_DigestSign call; the update calls do not support it.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, _key->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != signature.size())
    throw SigningError("cannot sign: " + OpenSslReason());
  return signature;
}

KeyEndorsement Endorse(const SigningKey& current, const SigningPublicKey& next) {
  KeyEndorsement e;
  e.signer = current.Public().Id();
  e.next = next.raw();
  // An endorsement hands trust on to a different key, so equal ids mean the same key was given
  // twice.
  if (e.signer == next.Id()) throw SigningError("a key cannot endorse itself: --next names the public key of --key");
  e.signature = current.Sign(e.SignedMessage());
  return e;
}

KeyEndorsement LoadEndorsement(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadAll(path, "the endorsement");
  auto parsed = KeyEndorsement::ParseFile(bytes);
  if (!parsed.ok()) throw SigningError(path + ": " + parsed.error());
  return parsed.value();
}

// Each endorsement must be signed by the key that the one before it endorses, and the last must
// endorse the release's signing key. If key 1 endorses key 2 and key 2 endorses key 3, the release
// must be signed with key 3. An empty chain skips these checks, and only the revocations are
// compared with the signer.
void CheckKeyStatements(const KeyStatements& keys, const SigningPublicKey& signer) {
  const auto& chain = keys.endorsements;
  const auto shortId = [](const Sha256::Digest& id) { return Sha256::Text(id).substr(0, 16) + "..."; };
  for (size_t i = 0; i < chain.size(); ++i) {
    const SigningPublicKey endorsed = SigningPublicKey::FromRaw(chain[i].next);
    if (i + 1 < chain.size()) {
      if (chain[i + 1].signer != endorsed.Id())
        throw SigningError(fmt::format("the endorsements do not form one chain: endorsement {} endorses the key {}, "
                                       "endorsement {} is signed by the key {} (give them oldest first)",
                                       i + 1, shortId(endorsed.Id()), i + 2, shortId(chain[i + 1].signer)));
      // Verifying needs a full public key, while an endorsement names its signer only by id. The
      // endorsement before it supplies that key, once the ids are known to match.
      if (!chain[i + 1].VerifiedBy(endorsed))
        throw SigningError(fmt::format("endorsement {} does not verify (damaged, or not made by `vestra endorse`)", i + 2));
    } else if (endorsed.Id() != signer.Id()) {
      throw SigningError(fmt::format("the last endorsement endorses the key {}, not the signing key {}: sign with the "
                                     "newest key",
                                     shortId(endorsed.Id()), shortId(signer.Id())));
    }
  }
  // Neither the signer nor a key endorsed in the chain may be revoked, but the signer of the first
  // endorsement may: if key 1 endorses key 2, revoking key 1 passes and revoking key 2 is refused.
  for (const Sha256::Digest& id : keys.revoked) {
    if (id == signer.Id())
      throw SigningError("--revoke names the signing key itself: a release cannot revoke the key it is signed with");
    for (const KeyEndorsement& e : chain)
      if (SigningPublicKey::FromRaw(e.next).Id() == id)
        throw SigningError(fmt::format("--revoke names the key {}, which an endorsement of this release endorses",
                                       shortId(id)));
  }
}

VersionSignature SignRelease(const std::string& dir, const SigningKey& key, const KeyStatements& keys) {
  // Runs before any file is read, so contradictory statements fail without hashing the release.
  CheckKeyStatements(keys, key.Public());
  const std::string listPath = Paths::Join(dir, Versions::Filename);
  const std::vector<uint8_t> list = ReadAll(listPath, "the version list");
  auto read = ReadVersionList(list);
  if (!read.ok()) throw SigningError(listPath + ": " + read.error());
  const auto& [version, records] = read.value();

  VersionSignature sig;
  sig.keyId = key.Public().Id();
  sig.version = version;
  sig.listLength = int64_t(list.size());
  sig.listDigest = Sha256::Of(std::span<const uint8_t>(list));
  std::vector<uint8_t> buffer(size_t(1) << 20);
  for (const ListRecord& record : records) {
    // The name comes from the list and is about to be joined to dir, so one that gives a reason is
    // refused before a path is built from it.
    if (auto reason = UnsafeNameReason(record.name); !reason.empty())
      throw SigningError(fmt::format("{}: the record \"{}\" cannot name a file of the release: {}", listPath, record.name, reason));
    const std::string path = Paths::Join(dir, record.name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw SigningError(fmt::format("{} lists {}, which cannot be read: {}", listPath, record.name, std::strerror(errno)));
    Sha256 sha;
    // CRC-32 starts with all bits set and is inverted at the end, so an empty file gives 0. The
    // CRC, the SHA-256 and the length come from the same pass, in pieces of up to 1 MiB.
    uint32_t crc = 0xFFFFFFFFu;
    int64_t length = 0;
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        throw SigningError(fmt::format("cannot read {}: {}", path, std::strerror(err)));
      }
      if (n == 0) break;
      sha.Update(buffer.data(), size_t(n));
      crc = Crc32Kernels::Update(crc, buffer.data(), size_t(n));
      length += n;
    }
    ::close(fd);
    const std::string hash = Utility::ToHash(CRC32::UInt32ToBigEndianBytes(~crc));
    if (length != record.len || !Utility::EqualsIgnoreCase(hash, record.hash))
      throw SigningError(fmt::format(
          "{} lists {} with {} bytes and hash {}, the file has {} bytes and hash {}: the list does not describe this "
          "release (pack it again)",
          listPath, record.name, record.len, record.hash, length, hash));
    // Digests are stored without names, one for each record in list order, so the position is what
    // ties a digest to its file.
    sig.files.push_back(sha.Final());
  }
  sig.endorsements = keys.endorsements;
  sig.revoked = keys.revoked;
  // The message is built from the fields set above, so changing one of them after this point would
  // leave a signature that no longer matches.
  sig.signature = key.Sign(sig.SignedMessage());

  const std::vector<uint8_t> bytes = sig.Serialize();
  const std::string target = Paths::Join(dir, VersionSignature::Filename);
  const std::string temp = target + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw SigningError(fmt::format("cannot write {}", temp));
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw SigningError(fmt::format("cannot write {}: {}", target, std::strerror(err)));
  }
  return sig;
}

}  // namespace Tessel
