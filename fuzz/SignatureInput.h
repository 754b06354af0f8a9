// The input layout of fuzz_signature, shared with the seed maker:
//
//   uint16 list length n (little-endian) | n bytes of a version list "ver" | the rest: "ver.sig"
//
// and the harness's own Ed25519 key, made from a fixed seed, so that seeds carry signatures the
// harness's public key verifies and the harness can sign a mutated list itself; a second fixed
// key is the "next" key that the first endorses (signature files of format 2).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <openssl/evp.h>

namespace vestra::fuzz {

struct SignatureInput {
  std::vector<uint8_t> list, signature;

  static SignatureInput From(const uint8_t* data, size_t size) {
    SignatureInput in;
    size_t n = size >= 2 ? size_t(data[0] | data[1] << 8) : 0;
    const size_t body = size >= 2 ? size - 2 : 0;
    n = std::min(n, body);
    in.list.assign(data + (size >= 2 ? 2 : size), data + (size >= 2 ? 2 : size) + n);
    in.signature.assign(data + (size >= 2 ? 2 : size) + n, data + size);
    return in;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = {uint8_t(list.size()), uint8_t(list.size() >> 8)};
    out.insert(out.end(), list.begin(), list.end());
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
  }
};

// The harness's keys: Ed25519 from 32 fixed bytes (`next` = 1: the key the first endorses).
inline EVP_PKEY* FuzzSigningKey(int next = 0) {
  static EVP_PKEY* keys[2] = {nullptr, nullptr};
  if (!keys[next]) {
    std::array<uint8_t, 32> seed{};
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = uint8_t(i * 7 + 1 + 100 * next);
    keys[next] = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  }
  return keys[next];
}

inline std::array<uint8_t, 32> FuzzPublicKey(int next = 0) {
  std::array<uint8_t, 32> raw{};
  size_t n = raw.size();
  EVP_PKEY_get_raw_public_key(FuzzSigningKey(next), raw.data(), &n);
  return raw;
}

inline std::array<uint8_t, 64> FuzzSign(std::span<const uint8_t> message, int next = 0) {
  std::array<uint8_t, 64> signature{};
  size_t n = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, FuzzSigningKey(next));
  EVP_DigestSign(ctx, signature.data(), &n, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  return signature;
}

}  // namespace vestra::fuzz
