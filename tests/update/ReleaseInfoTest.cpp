// The release info "ver.release" of a staged rollout: its bytes, every refusal, its signature,
// the install identifier and the place it gives an install, and app version comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/support/TempDir.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/InstallId.h"
#include "vestra/update/ReleaseInfo.h"

namespace {

namespace fs = std::filesystem;
using Tessel::ReleaseInfo;

// A complete release with its algorithm, key id and signature left at their defaults. Parse
// accepts it in this state and Check answers "it is not signed", so tests that need a signature
// pass it through Signed.
ReleaseInfo Sample() {
  ReleaseInfo info;
  info.channel = "production";
  info.platform = "Linux";
  info.stableVersion = 7;
  info.stableSha256.fill(0x11);
  info.candidateVersion = 8;
  info.candidateSha256.fill(0x22);
  info.candidateFolder = "candidate";
  info.percent = 20;
  info.minAppVersion = "2.1";
  info.minApiVersion = 3;
  return info;
}

// Sets the algorithm and key id before SignedPart is taken, so the signature is made over the
// record as it will be written. The signed message is kContext followed by that part; signing the
// part alone would give a signature over different bytes.
std::vector<uint8_t> Signed(ReleaseInfo info, const Tessel::SigningKey& key) {
  info.algorithm = 1;
  info.keyId = key.Public().Id();
  std::vector<uint8_t> message(ReleaseInfo::kContext.begin(), ReleaseInfo::kContext.end());
  const std::vector<uint8_t> part = info.SignedPart();
  message.insert(message.end(), part.begin(), part.end());
  info.signature = key.Sign(message);
  return info.Serialize();
}

TEST(ReleaseInfoTest, RoundTripsAndRefusesWhatIsMalformed) {
  const ReleaseInfo info = Sample();
  const std::vector<uint8_t> bytes = info.Serialize();
  auto parsed = ReleaseInfo::Parse(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Comparing serialized bytes covers every field that Serialize writes, so a value that Parse
  // drops or alters shows up without a comparison for each field.
  EXPECT_EQ(parsed.value().Serialize(), bytes);
  EXPECT_EQ(parsed.value().percent, 20);
  EXPECT_EQ(parsed.value().minAppVersion, "2.1");

  struct Case {
    const char* what;
    std::function<void(ReleaseInfo&)> change;
    // A piece of the expected refusal, so that a record refused for some other reason does not
    // pass the case.
    const char* says;
  } cases[] = {
      {"percent above 100", [](ReleaseInfo& i) { i.percent = 101; }, "its percent 101 is not 0-100"},
      {"negative percent", [](ReleaseInfo& i) { i.percent = -1; }, "its percent -1 is not 0-100"},
      {"a folder that climbs", [](ReleaseInfo& i) { i.candidateFolder = ".."; }, "is not one plain folder name"},
      {"a folder below another", [](ReleaseInfo& i) { i.candidateFolder = "a/b"; }, "is not one plain folder name"},
      {"no folder", [](ReleaseInfo& i) { i.candidateFolder = ""; }, "is not one plain folder name"},
      {"a channel path", [](ReleaseInfo& i) { i.channel = "../x"; }, "its channel or platform"},
      {"an unknown algorithm", [](ReleaseInfo& i) { i.algorithm = 2; }, "its signature algorithm 2 is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseInfo changed = Sample();
    c.change(changed);
    // Serialize writes the bad value as it stands; the refusal has to come from Parse, which is
    // what meets such bytes on an install.
    auto refused = ReleaseInfo::Parse(changed.Serialize());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find(c.says), std::string::npos) << refused.error();
  }
  // Cut at every length, a byte more, unknown flags, another magic or format.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ReleaseInfo::Parse(std::span(bytes).first(n)).ok()) << "cut at " << n;
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_NE(ReleaseInfo::Parse(longer).error().find("1 bytes after its end"), std::string::npos);
  std::vector<uint8_t> magic = bytes;
  magic[0] = 'X';
  EXPECT_NE(ReleaseInfo::Parse(magic).error().find("no VREL magic"), std::string::npos);
  std::vector<uint8_t> format = bytes;
  // The four magic bytes come first, so index 4 is the low byte of the format number and the rest
  // of the record stays well formed.
  format[4] = 2;
  EXPECT_NE(ReleaseInfo::Parse(format).error().find("its format 2 is not 1"), std::string::npos);
  // The channel's length in two bytes (0x80 | n, 0x00) reads as the same length but would not
  // serialize back to the bytes that were signed: refused (found by the release_info fuzz target).
  std::vector<uint8_t> overlong = bytes;
  // The channel "production" has 10 letters, so its length byte 0x0A becomes 0x8A followed by
  // 0x00, which still decodes to 10. Everything after the length moves up one byte unchanged,
  // leaving the longer spelling as the only fault.
  overlong[8] = uint8_t(overlong[8] | 0x80);
  overlong.insert(overlong.begin() + 9, 0);
  EXPECT_NE(ReleaseInfo::Parse(overlong).error().find("a text length is not written in its shortest form"),
            std::string::npos)
      << ReleaseInfo::Parse(overlong).error();
}

TEST(ReleaseInfoTest, TheSignatureCoversEveryByte) {
  const Tessel::SigningKey key = Tessel::SigningKey::Generate(), other = Tessel::SigningKey::Generate();
  const std::vector<uint8_t> bytes = Signed(Sample(), key);
  auto parsed = ReleaseInfo::Parse(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(ReleaseInfo::Check(parsed.value(), bytes, key.Public()), "");
  EXPECT_NE(ReleaseInfo::Check(parsed.value(), bytes, other.Public()).find("it was signed with another key"),
            std::string::npos);
  // Without a signature the reason differs from the one for a foreign key, so a caller can tell
  // the two apart.
  EXPECT_EQ(ReleaseInfo::Check(Sample(), Sample().Serialize(), key.Public()),
            "it is not signed");
  // Every byte before the key id and the signature, changed, fails (or no longer reads).
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each round flips the lowest bit of one byte in a new copy, so changes never add up. The loop
    // runs to the last byte and so covers the key id and the signature too.
    std::vector<uint8_t> changed = bytes;
    changed[i] ^= 0x01;
    auto again = ReleaseInfo::Parse(changed);
    // A flip that breaks the format is already refused by Parse and leaves no record to check. One
    // that still parses must be caught by Check.
    if (!again.ok()) continue;
    EXPECT_NE(ReleaseInfo::Check(again.value(), changed, key.Public()), "") << "byte " << i;
  }
}

// 1,000 installs at 20%: about 200 are in, the same ones on every start, and raising the share
// to 50% keeps every one of them in.
TEST(ReleaseInfoTest, InstallsFallInByAStableIdentifier) {
  vestra::test::TempDir dir;
  platform::engine::ConsoleCapture quiet;
  std::set<int> in20, in50, again;
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    // The test does not create this directory itself; LoadOrCreate has to, or the identifier would
    // not be there for the second load below.
    const std::string data = (dir.path() / std::to_string(i)).string() + "/";
    const std::string id = Tessel::InstallId::LoadOrCreate(data);
    ASSERT_EQ(id.size(), 32u);
    ids.insert(id);
    // One place is compared with both shares, which is why raising the share only adds installs:
    // place 12 is in at 20% and at 50%, place 35 only at 50%.
    const int place = ReleaseInfo::Bucket(id, "production", 8);
    if (place < 20) in20.insert(i);
    if (place < 50) in50.insert(i);
    // Loads the identifier a second time, as the next start would, instead of reusing the one in
    // memory.
    if (ReleaseInfo::Bucket(Tessel::InstallId::LoadOrCreate(data), "production", 8) < 20) again.insert(i);
  }
  std::printf("REPORT rollout: %zu of 1000 installs at 20%%, %zu at 50%%\n", in20.size(), in50.size());
  EXPECT_EQ(ids.size(), 1000u) << "every install has its own identifier";
  // The identifiers differ on every run, so the counts vary. For an even spread the standard
  // deviation is about 13 at 20% and 16 at 50%, which puts both tolerances beyond three
  // deviations.
  EXPECT_NEAR(double(in20.size()), 200.0, 40.0);
  EXPECT_NEAR(double(in50.size()), 500.0, 50.0);
  EXPECT_EQ(again, in20) << "the same installs on the next start";
  for (int i : in20) EXPECT_TRUE(in50.count(i)) << i;
  // Another release places the installs afresh.
  int moved = 0;
  for (int i = 0; i < 1000; ++i)
    moved += (ReleaseInfo::Bucket(Tessel::InstallId::LoadOrCreate((dir.path() / std::to_string(i)).string() + "/"),
                                  "production", 9) < 20) != (in20.count(i) > 0);
  // Counts installs that are in for one version and out for the other. Independent places would
  // move about 2 * 0.2 * 0.8 = 32%, or 320 of 1000, so 100 leaves ample room for chance while
  // still failing if the version were ignored.
  EXPECT_GT(moved, 100);

  // A damaged identifier is replaced and kept from then on.
  const fs::path file = dir.path() / "0" / Tessel::InstallId::Filename;
  vestra::test::WriteFile(file, "not an id\n");
  const std::string fresh = Tessel::InstallId::LoadOrCreate((dir.path() / "0").string() + "/");
  EXPECT_EQ(fresh.size(), 32u);
  // The file holds exactly the returned identifier and a newline, so the next start finds the
  // replacement and does not make another.
  EXPECT_EQ(vestra::test::ReadFile(file), fresh + "\n");
  EXPECT_TRUE(quiet.Contains("is damaged; a new one is made"));
}

// Parts compare as numbers, so "1.10" is above "1.9" although it sorts below it as text. Missing
// parts count as zero ("2.0" equals "2"), and so does text without a number ("x" equals "0").
TEST(ReleaseInfoTest, AppVersionsCompareByTheirNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"1.10", "1.9", 1}, {"2.0", "2", 0},  {"2.0.1", "2.0", 1}, {"", "1", -1},
               {"1.2", "1.2.0", 0}, {"3", "10", -1}, {"x", "0", 0},       {"2.1", "2.1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(ReleaseInfo::CompareAppVersions(c.a, c.b), c.order);
    // Swapping the arguments must flip the sign exactly, so each row also tests the opposite order
    // and equal versions stay at 0.
    EXPECT_EQ(ReleaseInfo::CompareAppVersions(c.b, c.a), -c.order);
  }
}

}  // namespace
