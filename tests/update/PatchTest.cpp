// Byte-level patches: the applier against what the maker makes (every kind of edit, empty files)
// and against every way a patch can be wrong; the patch list's format, its refusals, and the
// check that ties it to one "ver" and, signed, to the release key.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/Patch.h"
#include "vestra/update/PatchList.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tessel::ApplyPatch;
using Tessel::MakePatch;
using Tessel::PatchEntry;
using Tessel::PatchList;

// std::mt19937 gives the same sequence on every platform, so a seed stands for fixed bytes. Random
// bytes hardly compress, so a small patch must have copied from its source.
Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = uint8_t(random());
  return out;
}

// Removes `remove` bytes at `at`, then inserts at the same offset; at + remove must not pass the
// end. `base` is a copy, so the caller's bytes stay as they are. Removing 100 bytes and inserting
// 300 turns 100000 bytes into 100200.
Bytes Spliced(Bytes base, size_t at, size_t remove, const Bytes& insert) {
  base.erase(base.begin() + std::ptrdiff_t(at), base.begin() + std::ptrdiff_t(at + remove));
  base.insert(base.begin() + std::ptrdiff_t(at), insert.begin(), insert.end());
  return base;
}

TEST(PatchTest, APatchRebuildsItsTargetFromItsSource) {
  const Bytes source = Random(300000, 1);
  struct Case {
    const char* name;
    Bytes target;
    size_t most;  // the largest patch that is acceptable
  };
  // The limits follow from the random data: new bytes cost their full size and copied ones next to
  // nothing. A replaced block of 8192 bytes may take 8192 + 128, while a target already in the
  // source must fit in 64 or 128 bytes, however long it is.
  const std::vector<Case> cases = {
      {"the same bytes", source, 64},
      {"one byte changed", Spliced(source, 150000, 1, {0x42}), 64},
      {"bytes inserted (every later position moves)", Spliced(source, 1000, 0, Random(37, 2)), 128},
      {"a block replaced", Spliced(source, 100000, 8192, Random(8192, 3)), 8192 + 128},
      {"blocks reordered", [&] {
         // Swaps the two halves of 150000 bytes. The source holds every byte run of the target,
         // but none at its old position, so matches must be found at a distance.
         Bytes t(source.begin() + 150000, source.end());
         t.insert(t.end(), source.begin(), source.begin() + 150000);
         return t;
       }(), 128},
      {"an empty target", {}, 64},
      {"nothing in common", Random(5000, 4), 5000 + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes patch = MakePatch(source, c.target);
    EXPECT_LE(patch.size(), c.most);
    // The buffer's size tells ApplyPatch how long the result has to be, so it is set to the exact
    // length beforehand.
    Bytes out(c.target.size());
    auto applied = ApplyPatch(source, patch, out);
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_TRUE(out == c.target);
  }
  // From an empty source: a plain compressed file.
  const Bytes text(20000, 'a');
  const Bytes patch = MakePatch({}, text);
  Bytes out(text.size());
  ASSERT_TRUE(ApplyPatch({}, patch, out).ok());
  EXPECT_TRUE(out == text);
}

TEST(PatchTest, AWrongPatchIsRefusedWithAReason) {
  const Bytes source = Random(100000, 5);
  // The target drops source bytes 5000 to 5099 and puts 300 new ones there; everything after moves
  // up by 200. The last check of this test relies on these positions.
  const Bytes target = Spliced(source, 5000, 100, Random(300, 6));
  const Bytes patch = MakePatch(source, target);
  struct Case {
    const char* name;
    // Gets copies of the patch and the source and the length of the output buffer, and spoils one
    // of them.
    std::function<void(Bytes& patch, Bytes& source, size_t& len)> change;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"empty", [](Bytes& p, Bytes&, size_t&) { p.clear(); }, "the patch is cut short"},
      {"not zstd", [](Bytes& p, Bytes&, size_t&) { p[0] ^= 0xFF; }, "the patch is not a patch"},
      {"cut short", [](Bytes& p, Bytes&, size_t&) { p.resize(p.size() / 2); }, "the patch is damaged or cut short"},
      {"bytes after the frame", [](Bytes& p, Bytes&, size_t&) { p.push_back(0); }, "1 bytes follow the patch's frame"},
      {"another result length", [](Bytes&, Bytes&, size_t& len) { ++len; }, "the patch rebuilds"},
      {"a skippable frame", [](Bytes& p, Bytes&, size_t&) { p = {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0}; },
       "a skippable frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, so no change carries over to the next.
    Bytes p = patch, s = source;
    size_t len = target.size();
    c.change(p, s, len);
    Bytes out(len);
    auto applied = ApplyPatch(s, p, out);
    ASSERT_FALSE(applied.ok());
    EXPECT_NE(applied.error().find(c.reason), std::string::npos) << applied.error();
  }
  // Corrupt inside the frame: refused, or (zstd cannot tell every change) a result that differs,
  // which the result's hashes then refuse; never a crash or a write past the buffer.
  for (size_t at = 6; at < patch.size(); at += 7) {
    Bytes p = patch;
    // XOR with a value other than 0 changes the byte, whatever it was.
    p[at] ^= 0x5A;
    Bytes out(target.size());
    auto applied = ApplyPatch(source, p, out);
    if (applied.ok()) {
      EXPECT_FALSE(out == target) << "offset " << at;
    }
  }
  // Made against another source: it decodes, but into other bytes.
  Bytes other = source;
  // Both changed bytes lie outside the removed range 5000 to 5099, so the target contains them:
  // source byte 5200 is target byte 5400, and 60000 is 60200. A patch that copies them from this
  // source cannot give the right result.
  other[5000 + 200] ^= 1;
  other[60000] ^= 1;
  Bytes out(target.size());
  auto applied = ApplyPatch(other, patch, out);
  EXPECT_TRUE(!applied.ok() || out != target);
}

// The script assembly inside a bundle, decrypted and encrypted in place: one undoes the other and
// touches nothing but the asset's stored bytes; what has no such asset, or a key AES does not
// take, is refused unchanged.
TEST(PatchTest, TheScriptAssemblyInABundleIsDecryptedAndEncryptedInPlace) {
  platform::assets::BundleWriter writer(platform::assets::BundleWriter::Options{false, 1});
  // An asset on either side of the assembly, so that a write before its start or past its end
  // would show.
  writer.AddText("Assets/a.txt", "before");
  const Bytes assembly = Random(4096, 11);
  writer.AddBytes("Assets/Dll/HotUpdateScripts.bytes", assembly);
  writer.AddText("Assets/z.txt", "after");
  const Bytes bundle = writer.ToBytes();
  // Keys of 16, 24 and 32 characters, the three key lengths AES has.
  for (const char* key : {"0123456789abcdef", "0123456789abcdef01234567", "0123456789abcdef0123456789abcdef"}) {
    SCOPED_TRACE(key);
    Bytes b = bundle;
    // This call and the one at the end of the loop differ only in the last argument, the
    // direction, and the second has to restore the bundle exactly.
    ASSERT_TRUE(Tessel::CryptScriptAssembly(b, key, false).ok());
    size_t differ = 0;
    for (size_t i = 0; i < b.size(); ++i) differ += b[i] != bundle[i];
    // A changed byte equals the old one by chance about once in 256, so about 16 of the 4096 stay
    // the same; hence 4000 and not 4096.
    EXPECT_GT(differ, 4000u) << "the asset's bytes";
    // The assembly is found in the untouched bundle by its plain bytes, which works because it is
    // stored there uncompressed.
    auto at = std::search(bundle.begin(), bundle.end(), assembly.begin(), assembly.end());
    ASSERT_NE(at, bundle.end());
    const size_t start = size_t(at - bundle.begin());
    for (size_t i = 0; i < b.size(); ++i) {
      if (i < start || i >= start + assembly.size()) {
        ASSERT_EQ(b[i], bundle[i]) << "byte " << i << " is not the asset's";
      }
    }
    ASSERT_TRUE(Tessel::CryptScriptAssembly(b, key, true).ok());
    EXPECT_TRUE(b == bundle);
  }
  // One bundle for the short key; it is compared with the original at the end of the test.
  Bytes b = bundle;
  EXPECT_NE(Tessel::CryptScriptAssembly(b, "short", false).error().find("AES takes 16, 24 or 32"), std::string::npos);
  platform::assets::BundleWriter other(platform::assets::BundleWriter::Options{false, 1});
  other.AddText("Assets/a.txt", "no assembly");
  Bytes none = other.ToBytes();
  EXPECT_NE(Tessel::CryptScriptAssembly(none, "0123456789abcdef", false).error().find("holds no HotUpdateScripts.bytes"),
            std::string::npos);
  Bytes notBundle = Random(100, 12);
  EXPECT_FALSE(Tessel::CryptScriptAssembly(notBundle, "0123456789abcdef", false).ok());
  EXPECT_TRUE(b == bundle) << "a refusal changes nothing";
}

PatchList SampleList(const Bytes& ver) {
  PatchList list;
  list.version = 7;
  // Length and digest tie the list to this one "ver"; PatchList::Check compares them with the
  // bytes it is given.
  list.listLength = int64_t(ver.size());
  list.listDigest = Tessel::Sha256::Of(ver);
  for (int i = 0; i < 2; ++i) {
    PatchEntry e;
    // The first name is 10 bytes long, and the offsets in ADamagedListIsRefusedWithAReason count
    // on that. The second has a character of more than one byte, so its length in bytes differs
    // from its length in characters.
    e.name = i == 0 ? "ui.oriel3d" : "sub/é.oriel3d";
    e.len = 1000 + i;
    e.hash = "cbf43926";
    e.sha256[0] = uint8_t(i + 1);
    e.sourceLen = 900;
    e.sourceHash = "0a1b2c3d";
    e.sourceSha256[31] = 9;
    // The path names the source's hash first and the result's second; both have to be set before
    // this line.
    e.patch = PatchList::PatchPath(e.sourceHash, e.hash);
    e.patchLen = 50;
    e.patchHash = "deadbeef";
    e.patchSha256[5] = 7;
    list.entries.push_back(e);
  }
  return list;
}

TEST(PatchListTest, WhatIsWrittenReadsBackAndBelongsToItsVersionList) {
  const Bytes ver = Random(300, 7);
  const PatchList list = SampleList(ver);
  EXPECT_EQ(list.entries[0].patch, "patches/0a1b2c3d-cbf43926.patch");
  const Bytes bytes = list.Serialize();
  auto read = PatchList::Parse(bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  // Comparing the bytes written again covers the fields that are not checked one by one below.
  EXPECT_TRUE(read.value().Serialize() == bytes);
  EXPECT_EQ(read.value().version, 7);
  ASSERT_EQ(read.value().entries.size(), 2u);
  EXPECT_EQ(read.value().entries[1].name, "sub/é.oriel3d");
  EXPECT_TRUE(PatchList::Check(read.value(), ver, nullptr).ok());
  Bytes otherVer = ver;
  // Same length, one bit changed: only the digest can tell this list from the right one.
  otherVer[10] ^= 1;
  auto stale = PatchList::Check(read.value(), otherVer, nullptr);
  ASSERT_FALSE(stale.ok());
  EXPECT_NE(stale.error().find("belongs to another version list"), std::string::npos);

  // The hashes are given in upper case here and stored in lower case, so this also checks that
  // case does not matter.
  const PatchEntry* e = read.value().Find("ui.oriel3d", 1000, "CBF43926", 900, "0A1B2C3D");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "ui.oriel3d");
  EXPECT_FALSE(read.value().Find("ui.oriel3d", 1000, "cbf43926", 901, "0a1b2c3d")) << "another source";
  EXPECT_FALSE(read.value().Find("ui.oriel3d", 1000, "cbf43927", 900, "0a1b2c3d")) << "another result";
}

TEST(PatchListTest, ASignedListIsCheckedByTheKey) {
  const Bytes ver = Random(300, 8);
  Tessel::SigningKey key = Tessel::SigningKey::Generate(), other = Tessel::SigningKey::Generate();
  PatchList list = SampleList(ver);
  list.algorithm = PatchList::kEd25519;
  list.keyId = key.Public().Id();
  // The message covers the list's contents, so signing comes after they are set; changing patchLen
  // from 50 to 49 afterwards, as below, makes the check fail.
  list.signature = key.Sign(list.SignedMessage());
  auto read = PatchList::Parse(list.Serialize());
  ASSERT_TRUE(read.ok()) << read.error();
  const auto trusted = key.Public(), untrusted = other.Public();
  EXPECT_TRUE(PatchList::Check(read.value(), ver, &trusted).ok());

  // Returns an empty text when the list is accepted; the expected reason is then not found and the
  // expectation fails.
  auto refused = [&](const PatchList& l, const Tessel::SigningPublicKey& k) {
    auto checked = PatchList::Check(l, ver, &k);
    return checked.ok() ? std::string() : checked.error();
  };
  EXPECT_NE(refused(read.value(), untrusted).find("signed with another key"), std::string::npos);
  PatchList changed = read.value();
  changed.entries[0].patchLen = 49;
  EXPECT_NE(refused(changed, trusted).find("changed after it was signed"), std::string::npos);
  // A list without a signature passes when Check gets no key, but not when it gets one.
  PatchList unsignedList = SampleList(ver);
  EXPECT_NE(refused(unsignedList, trusted).find("it is not signed"), std::string::npos);
}

TEST(PatchListTest, ADamagedListIsRefusedWithAReason) {
  const Bytes good = SampleList(Random(10, 9)).Serialize();
  // Writes four bytes, lowest first. The cast to unsigned makes the shifts well defined for
  // negative values: -1 becomes four bytes 0xFF.
  auto i32 = [](Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    std::string reason;
  };
  // The offsets follow the layout: format at 4, entry count at 52, the first name's length prefix
  // at 56 and its 10 bytes from 57. The entry's 64-bit length starts at 67, so 56 + 1 + 10 + 7 =
  // 74 is its top byte, and 0x80 there sets the sign. The algorithm is the last four bytes of an
  // unsigned list.
  const std::vector<Case> cases = {
      {"another magic", [](Bytes& b) { b[0] = 'X'; }, "not a patch list"},
      {"another format", [&](Bytes& b) { i32(b, 4, 2); }, "format 2"},
      {"a negative count", [&](Bytes& b) { i32(b, 52, -1); }, "entry count is negative"},
      {"a count beyond the bytes", [&](Bytes& b) { i32(b, 52, 1 << 30); }, "cannot fit"},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 3); }, "cut short"},
      {"bytes after its end", [](Bytes& b) { b.push_back(0); }, "1 bytes follow its end"},
      {"an unknown algorithm", [&](Bytes& b) { i32(b, b.size() - 4, 5); }, "signature algorithm 5"},
      {"a negative length", [](Bytes& b) { b[56 + 1 + 10 + 7] = 0x80; }, "is negative"},
      {"an unsafe name", [](Bytes& b) { b[56 + 1] = '/'; }, "absolute path"},
      // The first name's length (10) in two bytes, then in five whose last carries bits beyond 32.
      {"a length prefix longer than it needs", [](Bytes& b) {
         // 0x8A is 10 with the "more bytes follow" bit set. The 0x00 after it adds nothing, so the
         // value is still 10, in one byte more than it needs.
         b[56] = 0x8A;
         b.insert(b.begin() + 57, 0x00);
       }, "not written in its shortest form"},
      {"a length prefix beyond 32 bits", [](Bytes& b) {
         b[56] = 0x8A;
         // The fifth byte's bits start at bit 28, so 0x10 there stands for bit 32, the first that
         // does not fit.
         b.insert(b.begin() + 57, {0x80, 0x80, 0x80, 0x10});
       }, "beyond 32 bits"},
      {"a patch hash text that is no CRC-32 text", [](Bytes& b) {
         const std::string from = "deadbeef";
         auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
         // Eight characters replace eight, so the length prefixes and all later offsets stay valid
         // and only the content is wrong.
         std::copy_n("../x/abc", 8, at);
       }, "not 8 hexadecimal digits"},
      {"a patch path that climbs", [](Bytes& b) {
         const std::string from = "patches/";
         auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
         // Turns the path into "../../..0a1b2c3d-cbf43926.patch", again without changing its
         // length.
         std::copy_n("../../..", 8, at);
       }, "\"..\" component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.change(b);
    auto read = PatchList::Parse(b);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find(c.reason), std::string::npos) << read.error();
  }
}

}  // namespace
