// A self-signed TLS certificate and its key, made for one test, written as PEM files.
//
//   vestra::test::TempDir dir;
//   auto cert = vestra::test::TestCertificate::Make(dir.path(), {"IP:127.0.0.1", "DNS:localhost"});
//   vestra::test::TestServer server(cert);        // https://127.0.0.1:<port>
//   // trust it: cert.certificateFile is the authority to give the client
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vestra::test {

struct TestCertificate {
  std::filesystem::path certificateFile;  // PEM; also usable as the trusted authority
  std::filesystem::path keyFile;          // PEM, unencrypted

  // A P-256 key and a certificate valid from an hour ago for a day, for the given subject
  // alternative names ("IP:127.0.0.1", "DNS:localhost"). Throws std::runtime_error on failure.
  static TestCertificate Make(const std::filesystem::path& directory, const std::vector<std::string>& names,
                              const std::string& fileStem = "server");
};

}  // namespace vestra::test
