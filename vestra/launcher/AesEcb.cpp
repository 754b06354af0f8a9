/*
 * Runs AES-ECB through one OpenSSL context, keyed in the constructor and freed in the destructor.
 * Blocks streams whole blocks with no final step, while All restarts the context, feeds the entire
 * input and finishes it, which is where padding is added or checked. Both change the same context,
 * so one object must not serve two threads at once.
 */
#include "vestra/launcher/AesEcb.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <limits>
#include <string>

#include "vestra/launcher/CryptoHelper.h"

namespace Vestra::Core {

namespace {

const EVP_CIPHER* CipherFor(size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
  }
  return nullptr;
}

EVP_CIPHER_CTX* C(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

}  // namespace

bool AesEcb::IsValidKey(std::string_view key) { return CipherFor(key.size()) != nullptr; }

AesEcb::AesEcb(std::string_view key, bool encrypt, bool padding)
    : ctx_(nullptr), encrypt_(encrypt), padding_(padding) {
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (!cipher)
    throw CryptographicException("Specified key is not a valid size for this algorithm: the key has " +
                                 std::to_string(key.size()) + " UTF-8 bytes, AES takes 16, 24 or 32");
  ctx_ = EVP_CIPHER_CTX_new();
  if (!ctx_ || EVP_CipherInit_ex(C(ctx_), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 nullptr, encrypt ? 1 : 0) != 1) {
    // The destructor does not run when a constructor throws, so the context is released here;
    // OpenSSL accepts null.
    EVP_CIPHER_CTX_free(C(ctx_));
    throw CryptographicException("the AES cipher could not be set up");
  }
  EVP_CIPHER_CTX_set_padding(C(ctx_), padding ? 1 : 0);
}

AesEcb::~AesEcb() { EVP_CIPHER_CTX_free(C(ctx_)); }

void AesEcb::Blocks(const uint8_t* from, uint8_t* to, size_t size) {
  while (size > 0) {
    // OpenSSL takes int lengths; 1 << 30 fits and is a multiple of 16, so no step splits a block.
    int step = int(std::min<size_t>(size, size_t(1) << 30));
    int written = 0;
    // When decrypting with padding on, OpenSSL holds back the last block, so written falls short
    // of step and this throws; decrypting here needs padding off.
    if (EVP_CipherUpdate(C(ctx_), to, &written, from, step) != 1 || written != step)
      throw CryptographicException("AES transformation failed");
    from += step;
    to += step;
    size -= size_t(step);
  }
}

size_t AesEcb::All(const uint8_t* from, uint8_t* to, size_t size) {
  // Taken now, because the loop counts size down to 0.
  const bool whole = size % BlockSize == 0;
  // Restart so that a previous failed call leaves nothing behind in the context.
  EVP_CipherInit_ex(C(ctx_), nullptr, nullptr, nullptr, nullptr, encrypt_ ? 1 : 0);
  size_t total = 0;
  while (size > 0) {
    int step = int(std::min<size_t>(size, size_t(1) << 30));
    int written = 0;
    // Padded encryption of 20 bytes writes 16 here and 16 in the final step, 32 in all, hence the
    // extra block in `to`.
    if (EVP_CipherUpdate(C(ctx_), to + total, &written, from, step) != 1)
      throw CryptographicException("AES transformation failed");
    total += size_t(written);
    from += step;
    size -= size_t(step);
  }
  int written = 0;
  if (EVP_CipherFinal_ex(C(ctx_), to + total, &written) != 1) {
    ERR_clear_error();
    if (encrypt_) throw CryptographicException("The input data is not a complete block.");
    // With padding on, whole blocks fail here on their padding, as a wrong key usually causes;
    // empty input ends here too.
    throw CryptographicException(padding_ && whole ? "Padding is invalid and cannot be removed."
                                                                     : "The input data is not a complete block.");
  }
  return total + size_t(written);
}

}  // namespace Vestra::Core
