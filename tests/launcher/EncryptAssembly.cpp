// Build step of the launcher tests: encrypts a script assembly the way the packing pipeline
// ships it (CryptoHelper::AesEncrypt under the UTF-8 key), for storing as
// "HotUpdateScripts.bytes".
//
//   launcher_encrypt_assembly <assembly.dll> <key> <output.bytes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "vestra/launcher/CryptoHelper.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <assembly.dll> <key> <output.bytes>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> plain{std::istreambuf_iterator<char>(in), {}};
  auto encrypted = Vestra::Core::CryptoHelper::AesEncrypt(std::span<const std::uint8_t>(plain), std::string_view(argv[2]));
  if (!encrypted) return 1;  // CryptoHelper wrote why
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(encrypted->data()), std::streamsize(encrypted->size()));
  return out ? 0 : 1;
}
