// `vestra pack --patch-from`: patches from earlier releases for the changed files that they make
// clearly smaller, the patch list beside "ver" (signed with --sign), the same bytes for the same
// input, and the patches of an earlier pack removed as stale.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "vestra/update/Patch.h"
#include "vestra/update/PatchList.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::Quote;
using vestra::test::Shell;

// Packs a tiny generated game several times with the real executable and checks the patches, the
// patch list and the messages that come out. Write produces the source tree of a given version, a
// pack of version 1 is copied aside as the earlier release, and later packs name that copy with
// --patch-from. Results are checked through the command's text and JSON and also by parsing the
// list and applying the patch with the library. The content comes from a seeded std::mt19937,
// whose sequence the C++ standard fixes, so a seed gives the same bytes on each run.
std::string Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = char(random() & 0xFF);
  return out;
}

// The view owns nothing, so the string must outlive its use. A temporary passed straight into a
// call is fine, as it lives until the full expression ends.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

class PatchPackTest : public ::testing::Test {
 protected:
  // Error text is merged into the result so that messages can be searched in one string. The
  // --json runs call Shell directly instead, since stray error text would break the parsing.
  std::string Vestra(const std::string& args, int* status) const {
    return Shell(std::string(VESTRA_EXECUTABLE) + " " + args + " 2>&1", status);
  }
  // Version `v` of the game: a 64 KiB asset that does not compress (8 KiB of it change in v2) and
  // a small text in a bundle of its own.
  void Write(int v) {
    std::string blob = Random(64 << 10, 1);
    // The replacement is as long as what it replaces, so the asset stays 65536 bytes. Version 2
    // uses seed 12 and changes bytes 30000 to 38191; the other 57344 bytes match version 1 and can
    // be taken from the old bundle.
    if (v >= 2) blob.replace(30000, 8192, Random(8192, 10 + v));
    vestra::test::WriteFile(dir_ / "src/Assets/A/blob.bytes", blob);
    vestra::test::WriteFile(dir_ / "src/Assets/B/small.txt", "small, version " + std::to_string(v));
  }
  vestra::test::TempDir dir_;
};

// Follows one release through its life: packed, patched, rebuilt from the patch, packed again for
// identical bytes, signed, inspected, and finally cleaned of its patches.
TEST_F(PatchPackTest, PackWritesPatchesForTheChangedFilesTheyMakeClearlySmaller) {
  int status = -1;
  const fs::path out = dir_ / "site/Linux";
  Write(1);
  std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 1", &status);
  ASSERT_EQ(status, 0) << text;
  // Version 2 is packed into the same folder, so version 1 has to be copied before that; the copy
  // is also the old side when the patch is applied below.
  fs::copy(out, dir_ / "rel1", fs::copy_options::recursive);

  Write(2);
  // The earlier release twice (its copy, and the output itself, read before it is replaced).
  text = Shell(std::string(VESTRA_EXECUTABLE) + " pack " + Quote(dir_ / "src") + " " + Quote(out) +
                   " --version 2 --json --patch-from " + Quote(dir_ / "rel1") + " " + Quote(out),
               &status);
  ASSERT_EQ(status, 0) << text;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << text;
  const nlohmann::json& patches = doc["patches"];
  EXPECT_EQ(patches["name"], "ver.patches");
  EXPECT_EQ(patches["signed"], false);
  EXPECT_EQ(patches["bytes"], int64_t(fs::file_size(out / "ver.patches")));
  std::map<std::string, nlohmann::json> byName;
  for (const auto& f : patches["files"]) byName[f["name"]] = f;
  // The report covers the changed files whose patch was dropped as well as those whose patch was
  // kept, so it has three entries while the list itself has one.
  ASSERT_EQ(byName.size(), 3u) << "each changed file once: " << patches.dump();
  const nlohmann::json& a = byName["assets_a.oriel3d"];
  EXPECT_EQ(a["kept"], true);
  // About 8 KiB of new random data has to travel in the patch, while a fifth of the bundle of
  // roughly 64 KiB is about 13 KiB, which leaves room for overhead.
  EXPECT_LT(a["patchBytes"].get<int64_t>(), a["bytes"].get<int64_t>() / 5);
  EXPECT_EQ(byName["assets_b.oriel3d"]["kept"], false) << "a few bytes: no patch is clearly smaller";
  EXPECT_NE(byName["assets_b.oriel3d"]["why"].get<std::string>().find("the patch would be"), std::string::npos);

  // The list names this "ver", and the patch rebuilds the new bundle from the old one.
  const std::string list = vestra::test::ReadFile(out / "ver.patches");
  auto parsed = Tessel::PatchList::Parse(Bytes(list));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const std::string ver = vestra::test::ReadFile(out / "ver");
  EXPECT_TRUE(Tessel::PatchList::Check(parsed.value(), Bytes(ver), nullptr).ok());
  // One entry, although the same release was given twice: identical old files do not lead to a
  // second patch.
  ASSERT_EQ(parsed.value().entries.size(), 1u);
  // This reference points into parsed, which must stay alive and unchanged to the end of the test.
  // e.patch is a path relative to the pack's output folder.
  const Tessel::PatchEntry& e = parsed.value().entries[0];
  EXPECT_EQ(e.patch, a["patch"]);
  const std::string before = vestra::test::ReadFile(dir_ / "rel1/assets_a.oriel3d");
  const std::string after = vestra::test::ReadFile(out / "assets_a.oriel3d");
  // The buffer gets the new bundle's full size up front, because ApplyPatch fills the memory it is
  // given.
  std::vector<uint8_t> rebuilt(after.size());
  ASSERT_TRUE(Tessel::ApplyPatch(Bytes(before), Bytes(vestra::test::ReadFile(out / e.patch)), rebuilt).ok());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two large binary strings.
  EXPECT_TRUE(std::string(rebuilt.begin(), rebuilt.end()) == after);

  // The same input, the same bytes; signed with --sign.
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "again") + " --version 2 --patch-from " +
                    Quote(dir_ / "rel1"),
                &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("patch assets_a.oriel3d from " + (dir_ / "rel1").string() + ": "), std::string::npos) << text;
  // This pack was given the earlier release once and the first one twice, so equal lists also show
  // that the repeated release left no trace.
  EXPECT_TRUE(vestra::test::ReadFile(dir_ / "again/ver.patches") == list);
  EXPECT_TRUE(vestra::test::ReadFile(dir_ / "again" / e.patch) == vestra::test::ReadFile(out / e.patch));
  // Writes the private key to the named file and the public half beside it with .pub added, which
  // the inspect calls below read.
  text = Vestra("keygen --signing " + Quote(dir_ / "release.key"), &status);
  ASSERT_EQ(status, 0) << text;
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "signed") + " --version 2 --sign " +
                    Quote(dir_ / "release.key") + " --patch-from " + Quote(dir_ / "rel1"),
                &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("ver.patches ("), std::string::npos);
  EXPECT_NE(text.find(", signed)"), std::string::npos) << text;

  // vestra inspect reads the lists: the patches, the "ver" beside them, the signature.
  text = Vestra("inspect " + Quote(dir_ / "signed/ver.patches") + " --public-key " + Quote(dir_ / "release.key.pub"), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("patch list, version 2, 1 patch, signed (Ed25519)"), std::string::npos) << text;
  EXPECT_NE(text.find("(the ver beside it matches)"), std::string::npos) << text;
  EXPECT_NE(text.find("verified: the key signed this list"), std::string::npos) << text;
  text = Vestra("keygen --signing " + Quote(dir_ / "other.key"), &status);
  text = Vestra("inspect " + Quote(dir_ / "signed/ver.patches") + " --public-key " + Quote(dir_ / "other.key.pub"), &status);
  // A list signed with a different key gets a status of its own, 5, so a script can tell this
  // refusal from the usage error (2) and the unreadable release (1) in the next test.
  EXPECT_EQ(status, 5) << text;
  EXPECT_NE(text.find("REFUSED: it was signed with another key"), std::string::npos) << text;
  text = Shell(std::string(VESTRA_EXECUTABLE) + " inspect --json " + Quote(out / "ver.patches"), &status);
  ASSERT_EQ(status, 0) << text;
  nlohmann::json inspected = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(inspected.is_discarded()) << text;
  EXPECT_EQ(inspected["kind"], "patches");
  EXPECT_EQ(inspected["signed"], false);
  ASSERT_EQ(inspected["patches"].size(), 1u);
  EXPECT_EQ(inspected["patches"][0]["patch"], e.patch);
  EXPECT_EQ(inspected["patches"][0]["patchBytes"], e.patchLen);

  // A pack without patches removes those of the earlier pack.
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(out) + " --version 3", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("removed ver.patches (stale: not in this pack)"), std::string::npos) << text;
  EXPECT_NE(text.find("removed " + e.patch + " (stale: not in this pack)"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(out / "ver.patches"));
  EXPECT_FALSE(fs::exists(out / e.patch));
}

// The two failures differ in status: 2 for a wrong combination of options, 1 for a release that
// cannot be read. The first call names a folder that is no release either, yet the missing
// --version is what gets reported.
TEST_F(PatchPackTest, PatchFromNeedsAVersionAndAReadableRelease) {
  Write(1);
  int status = -1;
  std::string text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "out") + " --patch-from " +
                                Quote(dir_ / "src"),
                            &status);
  EXPECT_EQ(status, 2) << text;
  EXPECT_NE(text.find("--patch-from needs --version"), std::string::npos) << text;
  text = Vestra("pack " + Quote(dir_ / "src") + " " + Quote(dir_ / "out") + " --version 1 --patch-from " +
                    Quote(dir_ / "nothing"),
                &status);
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("cannot read " + (dir_ / "nothing/ver").string()), std::string::npos) << text;
  // Checked after both calls, so it covers the rejected options as well as the unreadable release.
  EXPECT_FALSE(fs::exists(dir_ / "out")) << "a failed pack writes nothing";
}

}  // namespace
