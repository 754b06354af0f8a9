/*
 * Builds a self-signed certificate in memory with OpenSSL and writes it and its private key as two
 * PEM files. Make generates the key, fills in the certificate, adds the extensions and signs;
 * Check turns a failed step into an exception. The signature covers the fields and extensions, so
 * anything added to the certificate has to come before the signing.
 */
#include "tests/support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vestra::test {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TestCertificate: ") + what + " failed");
}

void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate, as it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "making an extension");
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TestCertificate TestCertificate::Make(const std::filesystem::path& directory, const std::vector<std::string>& names,
                                      const std::string& fileStem) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key generation");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vestra test server"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  std::string alt;
  for (const auto& n : names) alt += (alt.empty() ? "" : ",") + n;
  if (!alt.empty()) AddExtension(cert.get(), NID_subject_alt_name, alt);
  // Marks the certificate as an authority, so that a client can be given this same file as its
  // trust root.
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  // X509_sign returns the size of the signature, and 0 on failure.
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

  TestCertificate out{directory / (fileStem + ".crt"), directory / (fileStem + ".key")};
  FILE* f = std::fopen(out.certificateFile.c_str(), "wb");
  Check(f && PEM_write_X509(f, cert.get()), "writing the certificate");
  std::fclose(f);
  f = std::fopen(out.keyFile.c_str(), "wb");
  Check(f && PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr), "writing the key");
  std::fclose(f);
  return out;
}

}  // namespace vestra::test
