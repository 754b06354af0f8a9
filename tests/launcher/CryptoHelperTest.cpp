#include <gtest/gtest.h>

#include <filesystem>

#include "vestra/platform/script/AssemblyBytes.h"
#include "vestra/launcher/CryptoHelper.h"
#include "vestra/launcher/DLLMgr.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/launcher/VStream.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/Errors.h"

using namespace Vestra::Core;
using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using Bytes = std::vector<uint8_t>;

namespace {

// Two digits make one byte, so "0011" gives 0x00 and 0x11; a leftover odd digit is dropped.
Bytes Hex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Bytes 0, 1, 2 and so on, the key of the FIPS-197 vectors at 16, 24 and 32. The first byte is
// NUL, so the key has to travel with its length and not as a C string. For the sizes used here, up
// to 33, each byte is below 0x80, which makes n the UTF-8 length that the error texts report.
std::string KeyOf(size_t n) {
  std::string key;
  for (size_t i = 0; i < n; ++i) key.push_back(char(i));
  return key;
}

const std::string ErrorPrefix = "<color=#db4259>[Vestra Error]</color> ";

}  // namespace

// FIPS-197 appendix C: one block under AES-128, -192 and -256.
TEST(CryptoHelper, KnownBlocksForEveryKeySize) {
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  struct Case {
    size_t keySize;
    const char* cipher;
  } cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (auto& c : cases) {
    std::string key = KeyOf(c.keySize);
    auto encrypted = CryptoHelper::AesEncryptWithNoPadding(plain, key);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(*encrypted, Hex(c.cipher)) << c.keySize;
    EXPECT_EQ(*CryptoHelper::AesDecryptWithNoPadding(*encrypted, key), plain);
    // PKCS7 adds one whole block to a whole-block input; the first block is the same.
    auto padded = CryptoHelper::AesEncrypt(plain, key);
    ASSERT_EQ(padded->size(), 32u);
    EXPECT_EQ(Bytes(padded->begin(), padded->begin() + 16), Hex(c.cipher));
  }
}

TEST(CryptoHelper, RoundTrips) {
  const std::string key = "0123456789abcdef";
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 31 + 1);
    auto encrypted = CryptoHelper::AesEncrypt(data, key);
    ASSERT_TRUE(encrypted);
    // PKCS7 adds 1 to 16 bytes: inputs of 0 and 15 bytes give 16, 16 and 17 give 32, and 100 gives
    // 112.
    EXPECT_EQ(encrypted->size(), (n / 16 + 1) * 16);
    EXPECT_EQ(*CryptoHelper::AesDecrypt(*encrypted, key), data);
  }
  auto text = CryptoHelper::EncryptStr("abc", key);
  ASSERT_TRUE(text);
  // Three bytes pad to one 16-byte block, which Base64 writes as six groups of four characters.
  EXPECT_EQ(text->size(), 24u);
  EXPECT_EQ(CryptoHelper::DecryptStr(*text, key), "abc");
  EXPECT_EQ(CryptoHelper::DecryptStr(*CryptoHelper::EncryptStr("中文 text", key), key), "中文 text");
  // Bytes that are not UTF-8 come back as replacement characters, one per ill-formed sequence.
  std::string raw = "a\xFF" "b\xE4\xB8" "c\xF0\x9F\x98\x80\xED\xA0\x80";
  // FF and the cut-off E4 B8 give one U+FFFD each. F0 9F 98 80 is well formed and survives. ED A0
  // 80 would encode a surrogate, and since A0 cannot follow ED, its three bytes are replaced one
  // by one.
  auto odd = CryptoHelper::AesEncrypt(Bytes(raw.begin(), raw.end()), key);
  EXPECT_EQ(CryptoHelper::DecryptStr(CryptoHelper::ToBase64(*odd), key),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(CryptoHelper::ToBase64(Bytes{'f', 'o', 'o', 'b', 'a', 'r'}), "Zm9vYmFy");
  EXPECT_EQ(CryptoHelper::ToBase64(Bytes{'f'}), "Zg==");
  EXPECT_EQ(CryptoHelper::FromBase64("Zm9v\nYmE="), (Bytes{'f', 'o', 'o', 'b', 'a'}));
  EXPECT_TRUE(CryptoHelper::FromBase64("").empty());
}

TEST(CryptoHelper, FailuresAreOneErrorLineAndNoResult) {
  const std::string key = "0123456789abcdef";
  // The wrong-key case depends on this plaintext and key pair: a wrong key can by chance decrypt
  // to valid padding, such as a last byte of 01, and then no error would appear.
  auto cipher = *CryptoHelper::AesEncrypt(Bytes{1, 2, 3}, key);
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when a result came back
    std::string line;
  } cases[] = {
      {"empty key", [] { return bool(CryptoHelper::AesEncrypt(Bytes{1}, "")); },
       "Vestra::Core::CryptographicException: Specified key is not a valid size for this algorithm: the key has 0 "
       "UTF-8 bytes, AES takes 16, 24 or 32"},
      {"15-byte key", [] { return bool(CryptoHelper::AesDecrypt(Bytes(16), KeyOf(15))); }, "the key has 15 UTF-8"},
      {"17-byte key", [] { return bool(CryptoHelper::EncryptStr("abc", KeyOf(17))); }, "the key has 17 UTF-8"},
      {"33-byte key", [] { return bool(CryptoHelper::AesEncryptWithNoPadding(Bytes(16), KeyOf(33))); },
       "the key has 33 UTF-8"},
      {"16 characters, 32 bytes", [] { return bool(CryptoHelper::AesEncrypt(Bytes{1}, "ééééééééééééééé")); },
       "the key has 30 UTF-8"},
      {"wrong key: bad padding", [&] { return bool(CryptoHelper::AesDecrypt(cipher, "fedcba9876543210")); },
       "Vestra::Core::CryptographicException: Padding is invalid and cannot be removed."},
      {"partial block", [&] { return bool(CryptoHelper::AesDecrypt(Bytes(15), key)); }, "not a complete block"},
      {"no padding, partial block", [&] { return bool(CryptoHelper::AesEncryptWithNoPadding(Bytes(17), key)); },
       "The input data is not a complete block."},
      {"malformed Base64", [&] { return bool(CryptoHelper::DecryptStr("not*base64", key)); },
       "platform::io::ArgumentException: The input is not a valid Base-64 string"},
      {"Base64 of the wrong length", [&] { return bool(CryptoHelper::DecryptStr("abcde", key)); },
       "not a valid Base-64 string"},
      {"missing text", [&] { return bool(CryptoHelper::EncryptStr(std::nullopt, key)); },
       "platform::io::ArgumentException: value == null (parameter 'value')"},
      {"missing array", [&] { return bool(CryptoHelper::AesDecryptWithNoPadding(std::nullopt, key)); },
       "toDecryptArray == null"},
      {"missing key", [&] { return bool(CryptoHelper::AesEncrypt(Bytes{1}, std::nullopt)); }, "Key == null"},
  };
  for (auto& c : cases) {
    // A new capture for each case keeps its count of one line free of what earlier cases wrote.
    ConsoleCapture capture;
    EXPECT_FALSE(c.call()) << c.what;
    auto lines = capture.Lines(LogLevel::Error);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].rfind(ErrorPrefix, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.what << ": " << lines[0];
  }
}

TEST(DLLMgr, FilesAndDirectories) {
  // The process id keeps test runs at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("vestra-dllmgr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "tree/sub");
  std::string file = (dir / "HotUpdateScripts.dll").string();
  Bytes image(70000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
  EXPECT_TRUE(DLLMgr::ByteToFile(image, file));
  EXPECT_EQ(DLLMgr::FileToByte(file), image);
  EXPECT_TRUE(DLLMgr::ByteToFile(Bytes{1, 2}, file));  // truncates
  EXPECT_EQ(DLLMgr::FileToByte(file), (Bytes{1, 2}));
  DLLMgr::Delete(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  DLLMgr::Delete(file);  // nothing there: nothing happens
  DLLMgr::ByteToFile(Bytes{3}, (dir / "tree/sub/x").string());
  DLLMgr::Delete((dir / "tree").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
  // Reading a missing file throws, whereas deleting one is a no-op.
  EXPECT_THROW(DLLMgr::FileToByte(file), platform::io::IOException);
  EXPECT_EQ(DLLMgr::DllPath, "Assets/HotUpdateResources/Dll/Hidden~/HotUpdateScripts.dll");
  std::filesystem::remove_all(dir);
}

TEST(InitVestra, SettingsAndConstants) {
  EXPECT_STREQ(InitVestra::DllName, "HotUpdateScripts.bytes");
  EXPECT_STREQ(InitVestra::HotMainType, "HotUpdateScripts.Program");
  EXPECT_STREQ(InitVestra::RunGameMethod, "RunGame");
  EXPECT_STREQ(InitVestra::SetupGameMethod, "SetupGame");
  EXPECT_EQ(int(InitVestra::ScriptJitFlag::ForceInline), 8);
  EXPECT_EQ(int(InitVestra::ScriptJitFlag::NoJIT), 4);
  // Both are statics, so these checks need a process in which no launcher is alive and no load has
  // succeeded yet.
  EXPECT_FALSE(InitVestra::Success);
  EXPECT_FALSE(InitVestra::Instance);
}

// The script host reads an encrypted image through the decrypting stream and gets the plain bytes.
TEST(AssemblyStream, DeliversTheDecryptedImage) {
  const std::string key = "0123456789abcdef";
  Bytes image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13);
  auto stored = std::make_shared<Bytes>(*CryptoHelper::AesEncrypt(image, key));  // 1008 bytes
  VStream stream(stored, key);
  // The length counts the padding: 1000 bytes fill 62 blocks and half of another, so the stored
  // image has 63 blocks, 1008 bytes.
  EXPECT_EQ(stream.Length(), 1008);
  Bytes read = platform::script::ReadToEnd(stream, 100);
  EXPECT_EQ(read.size(), 1008u);
  // The eight padding bytes stay at the end of what the stream delivers, so only the first 1000
  // bytes are compared with the image.
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 1000), image);
  EXPECT_EQ(stream.Seek(-8, platform::io::SeekOrigin::End), 1000);
  EXPECT_EQ(stream.Position(), 1000);
}
