// CryptoHelper: the input is a key and a payload (uint8 key length k | k key bytes | payload).
//
// The payload is decrypted as Base64 text and as bytes, with and without padding, and decoded as
// Base64: nothing may throw out of the helpers (they answer nullopt after an error line) except
// FromBase64, whose refusal is an ArgumentException. Encrypting and decrypting again gives the
// payload back: the bytes exactly, the text as well-formed UTF-8 (ill-formed sequences become
// U+FFFD, so ASCII comes back as it was and a second round changes nothing).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vestra/launcher/AesEcb.h"
#include "vestra/launcher/CryptoHelper.h"
#include "vestra/platform/io/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Vestra::Core::AesEcb;
  using Vestra::Core::CryptoHelper;
  vestra::fuzz::Quiet();
  if (size == 0) return 0;
  size_t k = std::min<size_t>(data[0], size - 1);
  std::string_view key(reinterpret_cast<const char*>(data + 1), k);
  std::span<const uint8_t> payload(data + 1 + k, size - 1 - k);
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  const bool keyTaken = AesEcb::IsValidKey(key);

  (void)CryptoHelper::DecryptStr(text, key);
  (void)CryptoHelper::AesDecrypt(payload, key);
  auto raw = CryptoHelper::AesDecryptWithNoPadding(payload, key);
  VESTRA_FUZZ_CHECK(!raw || raw->size() == payload.size(), "a decryption without padding changed the length");
  try {
    auto bytes = CryptoHelper::FromBase64(text);
    std::string again = CryptoHelper::ToBase64(bytes);
    VESTRA_FUZZ_CHECK(CryptoHelper::FromBase64(again) == bytes, "Base64 written by ToBase64 decodes to other bytes");
  } catch (const platform::io::ArgumentException&) {
  }

  auto sealed = CryptoHelper::AesEncrypt(payload, key);
  VESTRA_FUZZ_CHECK(sealed.has_value() == keyTaken, "encryption failed under a key the cipher takes, or the reverse");
  if (sealed) {
    VESTRA_FUZZ_CHECK(sealed->size() % AesEcb::BlockSize == 0 && sealed->size() > payload.size(),
                      "a padded ciphertext is not whole blocks longer than the payload");
    auto opened = CryptoHelper::AesDecrypt(*sealed, key);
    VESTRA_FUZZ_CHECK(opened && std::equal(opened->begin(), opened->end(), payload.begin(), payload.end()),
                      "decrypting an encryption did not give the payload back");
  }
  if (keyTaken && payload.size() % AesEcb::BlockSize == 0) {
    auto blocks = CryptoHelper::AesEncryptWithNoPadding(payload, key);
    VESTRA_FUZZ_CHECK(blocks && blocks->size() == payload.size(), "whole blocks did not encrypt without padding");
    auto back = CryptoHelper::AesDecryptWithNoPadding(*blocks, key);
    VESTRA_FUZZ_CHECK(back && std::equal(back->begin(), back->end(), payload.begin(), payload.end()),
                      "whole blocks did not come back without padding");
  }

  auto base64 = CryptoHelper::EncryptStr(text, key);
  VESTRA_FUZZ_CHECK(base64.has_value() == keyTaken, "text encryption failed under a key the cipher takes");
  if (base64) {
    auto once = CryptoHelper::DecryptStr(*base64, key);
    VESTRA_FUZZ_CHECK(once.has_value(), "text encrypted by EncryptStr does not decrypt");
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
    VESTRA_FUZZ_CHECK(!ascii || *once == text, "ASCII text did not come back from encryption");
    auto twice = CryptoHelper::DecryptStr(*CryptoHelper::EncryptStr(*once, key), key);
    VESTRA_FUZZ_CHECK(twice && *twice == *once, "decrypted text changed in a second round");
  }
  return 0;
}
