/*
 * Stores, reads, verifies and evaluates a release info: a stable and a candidate version with the
 * terms for offering the candidate. SignedPart and Parse must agree on the field order, and
 * Serialize adds the signature behind the signed bytes. Parse comes before Check, which needs both
 * the parsed info and the very bytes it came from. Bucket and CompareAppVersions are independent
 * of that and work on their arguments alone.
 */
#include "vestra/update/ReleaseInfo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "vestra/update/Channel.h"
#include "vestra/update/Signature.h"

namespace Tessel {

using platform::errors::Failure;

namespace {

constexpr char kMagic[4] = {'V', 'R', 'E', 'L'};
constexpr int32_t kFormat = 1;

class Writer {
 public:
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void Int(int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t((uint32_t(v) >> (8 * i)) & 0xFF));
  }
  // The loop runs at least once, so an empty text is stored as a single 00. A length of 200
  // becomes C8 01: its low seven bits 0x48 with the continuation bit, then the remaining 1.
  void Text(std::string_view s) {
    size_t n = s.size();
    do {
      uint8_t b = uint8_t(n & 0x7F);
      n >>= 7;
      if (n) b |= 0x80;
      out.push_back(b);
    } while (n);
    Bytes(s.data(), s.size());
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : in(bytes) {}
  // at never passes in.size(), so the subtraction cannot wrap. A failed read copies nothing and
  // leaves at where it was.
  bool Bytes(void* p, size_t n) {
    if (in.size() - at < n) return false;
    std::memcpy(p, in.data() + at, n);
    at += n;
    return true;
  }
  bool Int(int32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
  }
  // A false return may leave at inside the length, so the caller must stop reading. The 64-bit sum
  // holds all 35 bits that five bytes can carry, and the result is compared with what is left
  // before anything is allocated.
  bool Text(std::string& s) {
    uint64_t n = 0;
    for (int i = 0;; ++i) {
      if (i == 5 || at >= in.size()) return false;
      const uint8_t b = in[at++];
      n |= uint64_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) {
        // One spelling per length, as the writer writes it: the signed bytes read back the same.
        if (i > 0 && b == 0) {
          overlong = true;
          return false;
        }
        break;
      }
    }
    if (n > in.size() - at) return false;
    s.assign(reinterpret_cast<const char*>(in.data() + at), size_t(n));
    at += size_t(n);
    return true;
  }
  std::span<const uint8_t> in;
  size_t at = 0;
  bool overlong = false;  // a length in more bytes than it needs
};

}  // namespace

// The algorithm and key id are inside the signed bytes, so both must be set before signing.
std::vector<uint8_t> ReleaseInfo::SignedPart() const {
  Writer w;
  w.Bytes(kMagic, 4);
  w.Int(kFormat);
  w.Text(channel);
  w.Text(platform);
  w.Int(stableVersion);
  w.Bytes(stableSha256.data(), 32);
  w.Int(candidateVersion);
  w.Bytes(candidateSha256.data(), 32);
  w.Text(candidateFolder);
  w.Int(percent);
  w.Int(paused ? 1 : 0);
  w.Text(minAppVersion);
  w.Int(minApiVersion);
  w.Int(algorithm);
  if (algorithm == 1) w.Bytes(keyId.data(), 32);
  return std::move(w.out);
}

std::vector<uint8_t> ReleaseInfo::Serialize() const {
  std::vector<uint8_t> out = SignedPart();
  if (algorithm == 1) out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

platform::errors::Result<ReleaseInfo> ReleaseInfo::Parse(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  ReleaseInfo info;
  char magic[4];
  int32_t format = 0, flags = 0;
  if (!r.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return Failure{"it is not a release info (no VREL magic)"};
  if (!r.Int(format) || format != kFormat) return Failure{fmt::format("its format {} is not 1", format)};
  // The chain stops at the first field that fails, which matters because this reader would
  // otherwise go on from the wrong place.
  const bool read = r.Text(info.channel) && r.Text(info.platform) && r.Int(info.stableVersion) &&
                    r.Bytes(info.stableSha256.data(), 32) && r.Int(info.candidateVersion) &&
                    r.Bytes(info.candidateSha256.data(), 32) && r.Text(info.candidateFolder) && r.Int(info.percent) &&
                    r.Int(flags) && r.Text(info.minAppVersion) && r.Int(info.minApiVersion) && r.Int(info.algorithm);
  if (!read) return Failure{r.overlong ? "a text length is not written in its shortest form" : "it is cut short"};
  if (info.percent < 0 || info.percent > 100) return Failure{fmt::format("its percent {} is not 0-100", info.percent)};
  // Only bit 0 has a meaning here. Refusing the others keeps a file with flags this code does not
  // know from being read as if they were not set.
  if (flags & ~1) return Failure{fmt::format("it has unknown flags 0x{:x}", flags)};
  info.paused = flags & 1;
  // Emptiness is tested separately for the candidate folder, while channel and platform rest on
  // Channel::Problem alone.
  if (info.candidateFolder.empty() || !Channel::Problem(info.candidateFolder).empty())
    return Failure{"its candidate folder \"" + info.candidateFolder + "\" is not one plain folder name"};
  if (!Channel::Problem(info.channel).empty() || !Channel::Problem(info.platform).empty())
    return Failure{"its channel or platform is not a plain folder name"};
  if (info.algorithm == 1) {
    if (!r.Bytes(info.keyId.data(), 32) || !r.Bytes(info.signature.data(), 64)) return Failure{"it is cut short"};
  } else if (info.algorithm != 0) {
    return Failure{fmt::format("its signature algorithm {} is unknown", info.algorithm)};
  }
  // With nothing left over, the signature is known to be the last 64 bytes, which Check relies on.
  if (r.at != bytes.size()) return Failure{fmt::format("it has {} bytes after its end", bytes.size() - r.at)};
  return info;
}

// Returns the reason for refusal, or an empty text when the signature verifies. The bytes must be
// the same ones Parse read into info: the algorithm test and Parse's length tests are what make
// cutting off 64 bytes valid.
std::string ReleaseInfo::Check(const ReleaseInfo& info, std::span<const uint8_t> bytes, const SigningPublicKey& key) {
  if (info.algorithm != 1) return "it is not signed";
  if (info.keyId != key.Id())
    return "it was signed with another key (key id " + Sha256::Text(info.keyId).substr(0, 16) + "...)";
  std::vector<uint8_t> message(kContext.begin(), kContext.end());
  message.insert(message.end(), bytes.begin(), bytes.end() - 64);
  if (!key.Verify(message, info.signature)) return "its signature does not verify: it was changed after it was signed";
  return {};
}

// Gives a number from 0 to 99 that stays the same for one install, channel and candidate, with
// nothing stored. A new candidate version draws anew, so the same installs are not first each
// time. The line breaks keep neighbouring parts from running together. Changing this text or the
// byte order would move installs to other buckets.
int ReleaseInfo::Bucket(std::string_view installId, std::string_view channel, int32_t candidateVersion) {
  std::string text = std::string(installId) + "\n" + std::string(channel) + "\n" + std::to_string(candidateVersion);
  const Sha256::Digest d = Sha256::Of(std::string_view(text));
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | d[size_t(i)];
  return int(v % 100);
}

// Compares part by part as numbers, so 1.10 is above 1.9. A missing part counts as 0, which makes
// 1 and 1.0 equal, and so does a part with any non-digit in it.
int ReleaseInfo::CompareAppVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) -> uint64_t {
    const size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return 0;
      // The cap keeps long digit runs from overflowing: 2^40 * 10 + 9 still fits in 64 bits. Parts
      // at or above 2^40 compare as equal.
      n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
    }
    return n;
  };
  while (!a.empty() || !b.empty()) {
    const uint64_t x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace Tessel
