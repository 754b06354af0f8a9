/*
 * Turns text and byte arrays into AES-ECB ciphertext and back. Each cipher method runs its body
 * inside Guarded, which turns an exception into a log line and an empty optional; the body checks
 * its inputs with Require and hands them to Transform. The text pair adds Base64 around the
 * cipher, and DecryptStr also makes the plain bytes valid UTF-8. ToBase64 and FromBase64 stand
 * outside the guard, so a direct caller of FromBase64 must expect its exception.
 */
#include "vestra/launcher/CryptoHelper.h"

#include <openssl/evp.h>

#include <cctype>
#include <exception>

#include "vestra/launcher/AesEcb.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {

namespace {

std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Wraps the body's result in an optional, so an empty but present result stays distinct from a
// failure, which is nullopt.
template <class F>
auto Guarded(F&& body) -> decltype(std::optional(body())) {
  try {
    return body();
  } catch (const std::exception& e) {
    Log::PrintError(e);
  } catch (...) {
    Log::PrintError("unknown failure");
  }
  return std::nullopt;
}

void Require(bool present, const char* name) {
  if (!present) throw platform::io::ArgumentException(std::string(name) + " == null", name);
}

// Decrypted bytes as UTF-8 text: every ill-formed sequence (its maximal valid prefix) becomes
// U+FFFD, so the result is always well-formed text.
std::string DecodeUtf8(const CryptoHelper::Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, n = bytes.size();
  while (i < n) {
    uint8_t c = bytes[i];
    // need is the number of continuation bytes the lead byte asks for; 4 marks a byte that cannot
    // start a sequence, 0x80 to 0xC1 or 0xF5 and up.
    size_t need = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
    if (need == 0) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    size_t k = 1;
    if (need < 4) {
      for (; k <= need && i + k < n; ++k) {
        uint8_t d = bytes[i + k];
        // Only the first continuation byte can have a narrower range: after E0 and F0 it bars
        // overlong forms, after ED surrogates, after F4 code points past U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (k == 1) {
          if (c == 0xE0) lo = 0xA0;
          if (c == 0xED) hi = 0x9F;
          if (c == 0xF0) lo = 0x90;
          if (c == 0xF4) hi = 0x8F;
        }
        if (d < lo || d > hi) break;
      }
      // The sequence is complete. Otherwise k is the length of the valid prefix: E2 82 41 stops at
      // k = 2, yields one U+FFFD, and 41 is read afresh as 'A'.
      if (k == need + 1) {
        out.append(reinterpret_cast<const char*>(bytes.data() + i), k);
        i += k;
        continue;
      }
    }
    out.append("\xEF\xBF\xBD");
    i += k;
  }
  return out;
}

CryptoHelper::Bytes Transform(std::span<const uint8_t> input, std::string_view key, bool encrypt, bool padding) {
  AesEcb cipher(key, encrypt, padding);
  // One block more than the input, since padding can add up to 16 bytes: 20 bytes get a 36-byte
  // buffer and encrypt to 32.
  CryptoHelper::Bytes out(input.size() + AesEcb::BlockSize);
  out.resize(cipher.All(input.data(), out.data(), input.size()));
  return out;
}

}  // namespace

std::string CryptoHelper::ToBase64(std::span<const uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  size_t done = 0, written = 0;
  while (done < bytes.size()) {  // EVP_EncodeBlock takes int sizes; 3-byte multiples keep groups whole
    size_t step = std::min<size_t>(bytes.size() - done, size_t(3) << 28);
    // The encoder also writes a zero byte after its output; the next step overwrites it, or it
    // falls on the string's own terminator.
    written += size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + written, bytes.data() + done,
                                      int(step)));
    done += step;
  }
  out.resize(written);
  return out;
}

CryptoHelper::Bytes CryptoHelper::FromBase64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean.push_back(c);
  auto invalid = [] {
    return platform::io::ArgumentException(
        "The input is not a valid Base-64 string: it must be groups of 4 characters of A-Z, a-z, 0-9, '+' and '/', "
        "with at most two '=' at the end",
        "value");
  };
  if (clean.size() % 4 != 0) throw invalid();
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  // Allows '=' only in the last two places, as the decoder would read it as zero bits elsewhere:
  // "A===" gives pad = 2 and is refused at its second character.
  for (size_t i = 0; i < clean.size() - pad; ++i) {
    unsigned char c = clean[i];
    if (!(std::isalnum(c) || c == '+' || c == '/')) throw invalid();
  }
  Bytes out(clean.size() / 4 * 3);
  int n = clean.empty() ? 0
                        : EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                          int(clean.size()));
  if (n < 0) throw invalid();
  // The decoder returns three bytes for each group without subtracting padding: "TWE=" decodes to
  // 3 bytes, and taking off pad = 1 leaves "Ma".
  out.resize(size_t(n) - pad);
  return out;
}

std::optional<std::string> CryptoHelper::EncryptStr(Text value, Text key) {
  return Guarded([&] {
    Require(value.has_value(), "value");
    Require(key.has_value(), "key");
    return ToBase64(Transform(BytesOf(*value), *key, true, true));
  });
}

std::optional<std::string> CryptoHelper::DecryptStr(Text value, Text key) {
  return Guarded([&] {
    Require(value.has_value(), "value");
    Require(key.has_value(), "key");
    Bytes cipher = FromBase64(*value);
    // Tested before Transform builds the cipher, so a wrong length is reported ahead of a refused
    // key size.
    if (cipher.size() % AesEcb::BlockSize != 0) throw CryptographicException("The input data is not a complete block.");
    return DecodeUtf8(Transform(cipher, *key, false, true));
  });
}

std::optional<CryptoHelper::Bytes> CryptoHelper::AesEncrypt(Input toEncryptArray, Text Key) {
  return Guarded([&] {
    Require(toEncryptArray.has_value(), "toEncryptArray");
    Require(Key.has_value(), "Key");
    return Transform(*toEncryptArray, *Key, true, true);
  });
}

std::optional<CryptoHelper::Bytes> CryptoHelper::AesDecrypt(Input toDecryptArray, Text Key) {
  return Guarded([&] {
    Require(toDecryptArray.has_value(), "toDecryptArray");
    Require(Key.has_value(), "Key");
    if (toDecryptArray->size() % AesEcb::BlockSize != 0)
      throw CryptographicException("The input data is not a complete block.");
    return Transform(*toDecryptArray, *Key, false, true);
  });
}

std::optional<CryptoHelper::Bytes> CryptoHelper::AesEncryptWithNoPadding(Input toEncryptArray, Text Key) {
  return Guarded([&] {
    Require(toEncryptArray.has_value(), "toEncryptArray");
    Require(Key.has_value(), "Key");
    return Transform(*toEncryptArray, *Key, true, false);
  });
}

std::optional<CryptoHelper::Bytes> CryptoHelper::AesDecryptWithNoPadding(Input toDecryptArray, Text Key) {
  return Guarded([&] {
    Require(toDecryptArray.has_value(), "toDecryptArray");
    Require(Key.has_value(), "Key");
    // No length test here: the final step in AesEcb::All refuses partial blocks, and empty input
    // gives an empty result.
    return Transform(*toDecryptArray, *Key, false, false);
  });
}

}  // namespace Vestra::Core
