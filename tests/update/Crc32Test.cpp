#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "vestra/platform/io/MemoryStream.h"
#include "vestra/update/CRC32.h"
#include "vestra/update/Crc32Kernels.h"
#include "vestra/update/Utility.h"

using namespace Tessel;
namespace K = Tessel::Crc32Kernels;

namespace {

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Works on the raw register, with no inversion on entry or exit, so any seed can be compared
// directly with UpdateWith.
uint32_t Reference(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Eight shifts take in one byte, low bit first. Starting from register 0 with the byte 1 they
    // give 0x77073096, the table entry 1 checked further down.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return crc;
}

}  // namespace

TEST(Crc32, KnownValues) {
  EXPECT_EQ(CRC32::Compute(bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(CRC32::Compute(bytes("")), 0u);
  EXPECT_EQ(Utility::GetCRC32Hash(std::string_view("123456789")), "cbf43926");
  EXPECT_EQ(Utility::GetCrc(bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
  CRC32 crc;
  EXPECT_EQ(crc.HashSize(), 32);
  EXPECT_EQ(crc.ComputeHash(bytes("123456789")), (std::array<uint8_t, 4>{0xcb, 0xf4, 0x39, 0x26}));
  EXPECT_EQ(CRC32::UInt32ToBigEndianBytes(0x01020304u), (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

TEST(Crc32, IncrementalSeedsAndTables) {
  CRC32 crc;
  // Offset 2 skips "xx" and count 5 takes "12345"; the register is then carried into the next
  // call.
  crc.HashCore(bytes("xx12345"), 2, 5);
  crc.HashCore(bytes("6789"), 0, 4);
  EXPECT_EQ(Utility::ToHash(crc.HashFinal()), "cbf43926");
  crc.Initialize();
  crc.HashCore(bytes("123456789"), 0, 9);
  EXPECT_EQ(Utility::ToHash(crc.HashFinal()), "cbf43926");

  // Compute(seed, ...) takes the raw register: continuing from the register of a prefix.
  uint32_t prefix = ~CRC32::Compute(bytes("12345"));
  // Compute inverts its result, so the ~ above gets back the register as it stood after "12345".
  EXPECT_EQ(CRC32::Compute(prefix, bytes("6789")), 0xCBF43926u);

  // The default table is built once; another polynomial gets its own table and the table walk.
  EXPECT_EQ(CRC32::InitializeTable(CRC32::DefaultPolynomial), CRC32::InitializeTable(CRC32::DefaultPolynomial));
  // This compares the handles, not the entries: each call for another polynomial returns a table
  // of its own.
  EXPECT_NE(CRC32::InitializeTable(0x82F63B78u), CRC32::InitializeTable(0x82F63B78u));
  EXPECT_EQ((*CRC32::InitializeTable(CRC32::DefaultPolynomial))[1], 0x77073096u);
  EXPECT_EQ(CRC32::Compute(0x82F63B78u, CRC32::DefaultSeed, bytes("123456789")), 0xE3069283u);  // CRC-32C
  CRC32 castagnoli(0x82F63B78u, CRC32::DefaultSeed);
  EXPECT_EQ(Utility::ToHash(castagnoli.ComputeHash(bytes("123456789"))), "e3069283");
}

TEST(Crc32, StreamHashReadsToTheEndAndResets) {
  platform::io::MemoryStream stream(std::vector<uint8_t>(1 << 20, 0x5A));
  // Hashing starts at the current position, so the expected input is 3 bytes shorter than the
  // stream.
  stream.SetPosition(3);
  std::vector<uint8_t> tail(size_t(1 << 20) - 3, 0x5A);
  EXPECT_EQ(Utility::GetCRC32Hash(stream), Utility::GetCRC32Hash(std::span<const uint8_t>(tail)));
  EXPECT_EQ(stream.Position(), 1 << 20);
  EXPECT_EQ(Utility::GetCRC32Hash(std::string_view("123456789")), "cbf43926");  // shared hasher was reset
}

// Hash texts computed on several threads at once (as the packer's patch workers do) are each
// the text of their own bytes. Small inputs and many rounds, all threads starting together: a
// hasher shared between the threads gives some of them another thread's text.
TEST(Crc32, HashTextsOnSeveralThreadsAtOnceAreEachTheirOwn) {
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    inputs.emplace_back(size_t(512), uint8_t(t * 37 + 1));
    expected.push_back(Utility::GetCRC32Hash(std::span<const uint8_t>(inputs.back())));
  }
  for (int t = 1; t < kThreads; ++t) ASSERT_NE(expected[size_t(t)], expected[0]);
  std::vector<int> wrong(kThreads, 0);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        if (r % 2 == 0) {
          if (Utility::GetCRC32Hash(std::span<const uint8_t>(inputs[size_t(t)])) != expected[size_t(t)]) ++wrong[size_t(t)];
        } else {
          platform::io::MemoryStream stream(inputs[size_t(t)]);
          if (Utility::GetCRC32Hash(stream) != expected[size_t(t)]) ++wrong[size_t(t)];
        }
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

// Every engine against the bit-at-a-time definition, over random contents, every start
// alignment and lengths around the block sizes of the engines.
TEST(Crc32, EveryEngineMatchesTheReference) {
  std::mt19937 random(7);
  // The 64 spare bytes keep the longest run, 70000 bytes from alignment 15, inside the buffer.
  std::vector<uint8_t> data(70000 + 64);
  for (auto& b : data) b = uint8_t(random());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {511u, 512u, 513u, 1023u, 4096u, 4097u, 65535u, 65536u, 65537u, 70000u}) lengths.push_back(n);
  for (K::Path path : {K::Path::Bytewise, K::Path::Slicing8, K::Path::Slicing16, K::Path::Clmul}) {
    if (!K::Available(path)) {
      std::printf("%s is not available on this processor\n", K::PathName(path));
      continue;
    }
    for (size_t align = 0; align < 16; ++align)
      for (size_t n : lengths) {
        uint32_t seed = uint32_t(random());
        const uint8_t* p = data.data() + align;
        ASSERT_EQ(K::UpdateWith(path, seed, p, n), Reference(seed, p, n))
            << K::PathName(path) << " align " << align << " length " << n;
      }
  }
  EXPECT_EQ(K::Best(), K::Available(K::Path::Clmul) ? K::Path::Clmul : K::Path::Slicing16);
}

TEST(Crc32, SplitFeedsGiveTheSameHash) {
  std::vector<uint8_t> data(100000);
  std::mt19937 random(11);
  for (auto& b : data) b = uint8_t(random());
  uint32_t whole = CRC32::Compute(data);
  // Splits 0 and 100000 leave one of the two calls with nothing to hash.
  for (int split : {0, 1, 15, 63, 64, 65, 4095, 99999, 100000}) {
    CRC32 crc;
    crc.HashCore(data, 0, split);
    crc.HashCore(data, split, int(data.size()) - split);
    auto b = crc.HashFinal();
    EXPECT_EQ(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3], whole) << split;
  }
}

// Known CRC-32 values (IEEE 802.3, as zlib and PNG compute them) through every engine, the
// 128-bit carry-less engine among them, at lengths that reach each engine's block loop.
TEST(Crc32, EveryEngineGivesTheKnownValues) {
  std::vector<uint8_t> zeros(1 << 20, 0), ones(4097, 0xFF), ramp(65536);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* what;
    std::span<const uint8_t> bytes;
    uint32_t crc;
  };
  const Case cases[] = {
      {"empty", bytes(""), 0x00000000u},
      {"a", bytes("a"), 0xE8B7BE43u},
      {"abc", bytes("abc"), 0x352441C2u},
      {"message digest", bytes("message digest"), 0x20159D7Fu},
      {"the alphabet", bytes(letters), 0x4C2750BDu},
      {"80 digits", bytes(digits), 0x7CA94A72u},
      {"4097 bytes 0xFF", ones, 0x1F24BD79u},
      {"65536 bytes 0, 1, ... 255, 0, ...", ramp, 0xB11DE6A1u},
      {"1 MiB of zeros", zeros, 0xA738EA1Cu},
  };
  for (K::Path path : {K::Path::Bytewise, K::Path::Slicing8, K::Path::Slicing16, K::Path::Clmul, K::Path::Clmul128}) {
    if (!K::Available(path)) continue;
    for (const Case& c : cases)
      EXPECT_EQ(~K::UpdateWith(path, ~0u, c.bytes.data(), c.bytes.size()), c.crc) << K::PathName(path) << ": " << c.what;
  }
  for (const Case& c : cases) EXPECT_EQ(CRC32::Compute(c.bytes), c.crc) << c.what;
}

// The carry-less engines against the bit-at-a-time definition at random lengths (up to past
// several 256-byte blocks) and every start offset within 32 bytes, from random registers.
TEST(Crc32, CarrylessEnginesMatchTheReferenceAtRandomLengthsAndOffsets) {
  std::mt19937 random(2027);
  std::vector<uint8_t> data(20000 + 32);
  for (auto& b : data) b = uint8_t(random());
  for (K::Path path : {K::Path::Clmul, K::Path::Clmul128}) {
    if (!K::Available(path)) {
      std::printf("%s is not available on this processor\n", K::PathName(path));
      continue;
    }
    for (int trial = 0; trial < 3000; ++trial) {
      const size_t offset = random() % 32, n = random() % 20000;
      const uint32_t seed = uint32_t(random());
      ASSERT_EQ(K::UpdateWith(path, seed, data.data() + offset, n), Reference(seed, data.data() + offset, n))
          << K::PathName(path) << " offset " << offset << " length " << n;
    }
  }
}

TEST(Crc32, CombineGivesTheCrcOfTheJoinedBytes) {
  std::mt19937 random(5);
  std::vector<uint8_t> data(200000);
  for (auto& b : data) b = uint8_t(random());
  const std::span<const uint8_t> all(data);
  for (size_t split : {size_t(0), size_t(1), size_t(7), size_t(4096), size_t(65536), size_t(199999), size_t(200000)}) {
    const uint32_t first = CRC32::Compute(all.first(split)), second = CRC32::Compute(all.subspan(split));
    EXPECT_EQ(K::Combine(first, second, data.size() - split), CRC32::Compute(all)) << split;
  }
  // Many pieces, as a file written from its parts is hashed.
  uint32_t crc = 0;
  for (size_t at = 0; at < data.size();) {
    const size_t n = std::min<size_t>(random() % 5000, data.size() - at);
    crc = K::Combine(crc, CRC32::Compute(all.subspan(at, n)), n);
    at += n;
  }
  EXPECT_EQ(crc, CRC32::Compute(all));
  EXPECT_EQ(K::Combine(0xCBF43926u, 0, 0), 0xCBF43926u);  // nothing appended
}
