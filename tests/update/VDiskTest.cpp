#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "tests/update/Files.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"
#include "tests/support/FreshState.h"

using namespace Tessel;
using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using testfiles::Bytes;
using testfiles::TempDir;

namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string Hash(const Bytes& b) { return Utility::GetCRC32Hash(std::span<const uint8_t>(b)); }

// The content of every record of a data file image, parsed independently of VDisk.
std::map<std::string, Bytes> Contents(const Bytes& image) {
  platform::io::MemoryStream stream(image);
  platform::io::BinaryReader reader(stream);
  std::vector<std::pair<std::string, int64_t>> index;
  for (int32_t i = 0, n = reader.ReadInt32(); i < n; ++i) {
    std::string name = reader.ReadString();
    int64_t len = reader.ReadInt64();
    reader.ReadString();
    index.emplace_back(name, len);
  }
  std::map<std::string, Bytes> out;
  for (auto& [name, len] : index) {
    Bytes b(static_cast<size_t>(len));
    reader.ReadExactly(b.data(), b.size());
    out[name] = b;
  }
  EXPECT_EQ(stream.Position(), stream.Length()) << "the file ends right after the last content byte";
  return out;
}

class VDiskTest : public ::testing::Test {
 protected:
  // Builds a disk of the given files in dir/res (loose copies removed), loads it and an update
  // list naming `listed`.
  void MakeDisk(const std::vector<std::pair<std::string, Bytes>>& files, const std::vector<std::string>& listed) {
    std::vector<std::string> names;
    for (auto& [name, content] : files) {
      std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
      testfiles::Write(dir / name, content);
      names.push_back(name);
    }
    Versions::BuildVersions(dir.path(), names, 1);
    for (auto& name : names) std::filesystem::remove(dir / name);
    std::filesystem::remove(dir / "ver");
    ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
    Bytes list;
    auto i32 = [&](int32_t v) {
      for (int i = 0; i < 4; ++i) list.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    i32(2);
    i32(int32_t(listed.size()));
    for (auto& name : listed) {
      list.push_back(uint8_t(name.size()));
      list.insert(list.end(), name.begin(), name.end());
      for (int i = 0; i < 8; ++i) list.push_back(0);
      list.push_back(0);
    }
    testfiles::Write(dir / "server.ver", list);
    ConsoleCapture quiet;
    Versions::LoadVersions(dir / "server.ver", true);
  }

  VFilePtr NewFile(const std::string& name, const Bytes& content) {
    testfiles::Write(dir / name, content);
    auto f = std::make_shared<VFile>();
    f->name = name;
    f->len = int64_t(content.size());
    f->hash = Hash(content);
    return f;
  }

  TempDir dir;
  vestra::test::FreshState fresh;
};

}  // namespace

TEST_F(VDiskTest, SingleRecordLayout) {
  testfiles::Write(dir / "a", B("hi"));
  VDisk disk;
  disk.AddFile("a", 2, "cbf43926");
  disk.name = dir / "res";
  disk.Save();
  Bytes image = testfiles::Read(dir / "res");
  ASSERT_EQ(image.size(), 25u);
  EXPECT_EQ(image, testfiles::FromHex("01000000 0161 0200000000000000 08 6362663433393236 6869"));

  VDisk loaded;
  ASSERT_TRUE(loaded.Load(dir / "res"));
  EXPECT_EQ(loaded.Pos(), 23);
  ASSERT_EQ(loaded.files().size(), 1u);
  EXPECT_EQ(loaded.files()[0]->offset, 23);
  EXPECT_EQ(loaded.files()[0]->id, 0);
  EXPECT_EQ(loaded.GetFile("some/dir/a", "ignored"), loaded.files()[0]);
  EXPECT_EQ(loaded.name, dir / "res");
}

TEST_F(VDiskTest, ReindexOffsetsAndDuplicates) {
  // Lengths 10, 0 and 5, and a later duplicate of the first name.
  for (auto [name, len] : std::vector<std::pair<std::string, int>>{{"x", 10}, {"y", 0}, {"z", 5}, {"x", 2}})
    testfiles::Write(dir / (name + std::to_string(len)), Bytes(size_t(len), 'q'));
  VDisk disk;
  disk.AddFile("x10", 10, "h");
  disk.AddFile("y0", 0, "h");
  disk.AddFile("z5", 5, "h");
  disk.AddFile("x10", 10, "later");
  disk.name = dir / "res";
  disk.Save();
  VDisk loaded;
  ASSERT_TRUE(loaded.Load(dir / "res"));
  const int64_t H = loaded.Pos();
  ASSERT_EQ(loaded.files().size(), 4u);
  EXPECT_EQ(loaded.files()[0]->offset, H);
  EXPECT_EQ(loaded.files()[1]->offset, H + 10);
  EXPECT_EQ(loaded.files()[2]->offset, H + 10);
  EXPECT_EQ(loaded.files()[3]->offset, H + 15);
  EXPECT_EQ(loaded.Len(), 25);
  EXPECT_EQ(loaded.GetFile("x10")->hash, "later");
  EXPECT_EQ(loaded.files()[3]->id, 3);
}

// Record names are paths relative to the disk's directory, and bundles may live in
// subdirectories ("ui/x.oriel3d" beside "x.oriel3d"). A path below that directory finds the
// record of exactly its relative name; any other path (the packaged folder's, a name as stored)
// finds the record whose whole name ends it, the longest one first, never one that only shares
// its last component.
TEST_F(VDiskTest, GetFileFindsTheWholeName) {
  MakeDisk({{"x.oriel3d", B("x at the top")}, {"ui/x.oriel3d", B("x in ui")}, {"ui/deep/y.oriel3d", B("y deep")}},
           {"x.oriel3d", "ui/x.oriel3d", "ui/deep/y.oriel3d"});
  const VDisk& disk = Versions::Disk();
  struct Case {
    std::string path;
    const char* found;  // nullptr: no record
  } cases[] = {
      {"x.oriel3d", "x.oriel3d"},
      {"ui/x.oriel3d", "ui/x.oriel3d"},
      {"ui/deep/y.oriel3d", "ui/deep/y.oriel3d"},
      {dir / "x.oriel3d", "x.oriel3d"},
      {dir / "ui/x.oriel3d", "ui/x.oriel3d"},
      {dir / "ui/deep/y.oriel3d", "ui/deep/y.oriel3d"},
      {dir / "other/x.oriel3d", nullptr},  // below the disk's directory: its name is other/x.oriel3d
      {dir / "deep/y.oriel3d", nullptr},
      {dir / "y.oriel3d", nullptr},
      {"/packaged/ui/x.oriel3d", "ui/x.oriel3d"},
      {"/packaged/x.oriel3d", "x.oriel3d"},
      {"/packaged/ui/deep/y.oriel3d", "ui/deep/y.oriel3d"},
      {"/packaged/y.oriel3d", nullptr},
      {"x.oriel3d/", nullptr},
  };
  for (const auto& c : cases) {
    VFilePtr file = disk.GetFile(c.path);
    EXPECT_EQ(file ? file->name.c_str() : "(none)", std::string(c.found ? c.found : "(none)")) << c.path;
  }
  // So the update pass takes the disk's copies of files in subdirectories for present.
  for (auto [name, content] : std::vector<std::pair<std::string, std::string>>{{"ui/x.oriel3d", "x in ui"},
                                                                             {"ui/deep/y.oriel3d", "y deep"}})
    EXPECT_EQ(Versions::Check(dir / name, int64_t(content.size()), Hash(B(content))), Versions::Source::Disk) << name;
}

TEST_F(VDiskTest, LoadOfAMissingFileKeepsThePreviousIndex) {
  MakeDisk({{"a", B("aaaa")}}, {"a"});
  EXPECT_FALSE(Versions::LoadDisk(dir / "nothing"));
  EXPECT_TRUE(Versions::Disk().Exists());
  EXPECT_EQ(Versions::Disk().name, dir / "res");
}

TEST_F(VDiskTest, UpdateDiskKeepsDropsAndSkips) {
  MakeDisk({{"keep", B("kept-content")}, {"drop", B("dropped")}, {"loose", B("old-loose")}, {"keep2", B("k2")}},
           {"keep", "loose", "keep2", "new1", "new2"});
  testfiles::Write(dir / "loose", B("loose copy stays"));  // already loose: neither extracted nor kept
  std::vector<VFilePtr> newFiles = {NewFile("new2", B("second new")), NewFile("new1", B("first new"))};
  ConsoleCapture capture;
  Versions::UpdateDisk(dir / "res", newFiles);

  ASSERT_EQ(newFiles.size(), 4u);  // kept records appended in old index order
  EXPECT_EQ(newFiles[2]->name, "keep");
  EXPECT_EQ(newFiles[3]->name, "keep2");
  Bytes image = testfiles::Read(dir / "res");
  auto contents = Contents(image);
  EXPECT_EQ(contents, (std::map<std::string, Bytes>{
                          {"new2", B("second new")}, {"new1", B("first new")}, {"keep", B("kept-content")},
                          {"keep2", B("k2")}}));
  // Index order: downloaded first in the caller's order, then the kept ones.
  VDisk reloaded;
  ASSERT_TRUE(reloaded.Load(dir / "res"));
  std::vector<std::string> order;
  for (auto& f : reloaded.files()) order.push_back(f->name);
  EXPECT_EQ(order, (std::vector<std::string>{"new2", "new1", "keep", "keep2"}));
  EXPECT_EQ(reloaded.files()[0]->hash, Hash(B("second new")));
  // Packed loose files are gone, the skipped one stays, no temporary file is left.
  auto left = testfiles::Snapshot(dir.path());
  EXPECT_EQ(left.count("new1") + left.count("new2") + left.count("keep") + left.count("res.tmp"), 0u);
  EXPECT_EQ(left.at("loose"), B("loose copy stays"));
  // The memory disk is unchanged until the next LoadDisk.
  EXPECT_EQ(Versions::Disk().files().size(), 4u);
  EXPECT_TRUE(capture.Lines(LogLevel::Error).empty());
}

TEST_F(VDiskTest, UpdateWithAnEmptyDiskAndNoDataFile) {
  for (bool sync : {false, true}) {
    VDisk::syncToStorage = sync;
    std::vector<VFilePtr> newFiles = {NewFile("n", B("new"))};
    Versions::UpdateDisk(dir / "res", newFiles);
    EXPECT_EQ(Contents(testfiles::Read(dir / "res")), (std::map<std::string, Bytes>{{"n", B("new")}}));
    EXPECT_FALSE(testfiles::Exists(dir / "n"));
  }
  VDisk::syncToStorage = false;
}

// A crash at any step leaves every file of the new disk readable from the old data file, the
// new one or a loose file; a failure at any step also leaves the old data file as it was, and
// a retry gives exactly the uninterrupted result.
TEST_F(VDiskTest, InterruptedRewriteLosesNothing) {
  const std::vector<std::pair<std::string, Bytes>> disk_files = {
      {"keep", testfiles::Pattern(9000, 1)}, {"sub/keep2", testfiles::Pattern(5000, 2)}, {"drop", B("dropped")}};
  const std::map<std::string, Bytes> wanted = {{"keep", disk_files[0].second},
                                               {"sub/keep2", disk_files[1].second},
                                               {"n1", testfiles::Pattern(7000, 3)},
                                               {"n2", testfiles::Pattern(100, 4)}};

  // The uninterrupted result, for comparison.
  Bytes clean;
  {
    MakeDisk(disk_files, {"keep", "sub/keep2", "n1", "n2"});
    std::vector<VFilePtr> newFiles = {NewFile("n1", wanted.at("n1")), NewFile("n2", wanted.at("n2"))};
    Versions::UpdateDisk(dir / "res", newFiles);
    clean = testfiles::Read(dir / "res");
    EXPECT_EQ(Contents(clean), wanted);
  }

  // Every file of `wanted` can be read from the data file or a loose file of the snapshot.
  auto recoverable = [&](const std::map<std::string, Bytes>& snapshot, const std::string& where) {
    std::map<std::string, Bytes> packed = Contents(snapshot.at("res"));
    for (auto& [name, content] : wanted) {
      bool found = (snapshot.count(name) && snapshot.at(name) == content) ||
                   (packed.count(name) && packed.at(name) == content);
      EXPECT_TRUE(found) << name << " lost at " << where;
    }
  };

  int interruptions = 0;
  for (std::string step : {"pack", "copy", "rename", "delete"}) {
    for (int occurrence = 0;; ++occurrence) {
      Versions::Reset();
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directories(dir.path());
      MakeDisk(disk_files, {"keep", "sub/keep2", "n1", "n2"});
      const Bytes old_res = testfiles::Read(dir / "res");
      std::vector<VFilePtr> newFiles = {NewFile("n1", wanted.at("n1")), NewFile("n2", wanted.at("n2"))};
      int seen = 0;
      bool fired = false;
      std::string where = step + " #" + std::to_string(occurrence);
      VDisk::StepHook = [&](std::string_view s) {
        if (s != step || seen++ != occurrence) return;
        fired = true;
        // What a kill here leaves: no loose copy of a kept file, which a kill in the middle of
        // writing it would leave cut short.
        auto crash = testfiles::Snapshot(dir.path());
        recoverable(crash, where + " (crash)");
        EXPECT_EQ(crash.count("keep") + crash.count("sub/keep2"), 0u) << "a kept file was written loose at " << where;
        throw platform::io::IOException("injected failure");
      };
      bool threw = false;
      try {
        Versions::UpdateDisk(dir / "res", newFiles);
      } catch (const platform::io::IOException&) {
        threw = true;
      }
      VDisk::StepHook = nullptr;
      if (!fired) break;
      ++interruptions;
      EXPECT_TRUE(threw) << where;
      auto after = testfiles::Snapshot(dir.path());
      recoverable(after, where + " (failure)");
      EXPECT_EQ(after.count("res.tmp"), 0u) << where;
      if (step != "delete") {
        EXPECT_EQ(after.at("res"), old_res) << where;
        EXPECT_EQ(after.count("keep") + after.count("sub/keep2"), 0u) << "no loose copies are left at " << where;
      }
      // A retry from the state on storage ends exactly like the uninterrupted run.
      Versions::LoadDisk(dir / "res");
      std::vector<VFilePtr> retry = {NewFile("n1", wanted.at("n1")), NewFile("n2", wanted.at("n2"))};
      if (step == "delete") continue;  // the new disk is already in place
      Versions::UpdateDisk(dir / "res", retry);
      EXPECT_EQ(testfiles::Read(dir / "res"), clean) << where;
    }
  }
  EXPECT_EQ(interruptions, 2 + 2 + 1 + 2);
}

TEST_F(VDiskTest, AFailedWriteLeavesTheOldDisk) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::string message_part;
  } cases[] = {
      {"temporary file blocked", [&] { std::filesystem::create_directory(dir / "res.tmp"); }, "res.tmp"},
      {"downloaded file missing", [&] { std::filesystem::remove(dir / "n1"); }, "file not found: " },
      {"kept record beyond the old data file", [&] { Versions::Disk().files()[1]->len += 1000; }, "is truncated"},
  };
  for (auto& c : cases) {
    Versions::Reset();
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    MakeDisk({{"keep", B("kept")}, {"sub/keep2", B("kept too")}}, {"keep", "sub/keep2", "n1"});
    Bytes old_res = testfiles::Read(dir / "res");
    std::vector<VFilePtr> newFiles = {NewFile("n1", B("new one"))};
    c.breakIt();
    try {
      Versions::UpdateDisk(dir / "res", newFiles);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const platform::io::IOException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(testfiles::Read(dir / "res"), old_res) << c.what;
    EXPECT_FALSE(testfiles::Exists(dir / "keep")) << c.what;
  }
}

// A changed file whose download is missing at the fold: the old content must not be packed
// under the new record (which an extraction of the kept copy to the same name used to do).
TEST_F(VDiskTest, AChangedFileWhoseDownloadIsMissingFailsTheRewrite) {
  MakeDisk({{"keep", B("old content")}}, {"keep"});
  const Bytes old_res = testfiles::Read(dir / "res");
  std::vector<VFilePtr> newFiles = {NewFile("keep", B("new content, longer"))};
  std::filesystem::remove(dir / "keep");
  EXPECT_THROW(Versions::UpdateDisk(dir / "res", newFiles), platform::io::IOException);
  EXPECT_EQ(testfiles::Read(dir / "res"), old_res);
  EXPECT_FALSE(testfiles::Exists(dir / "keep"));
}

TEST_F(VDiskTest, DamagedDataFiles) {
  MakeDisk({{"a", B("aaaaaaaaaa")}, {"b", B("bbbbb")}}, {"a", "b"});
  Bytes image = testfiles::Read(dir / "res");

  // Content shorter than its record: extraction stops with the file and offset, nothing is lost.
  Bytes cut(image.begin(), image.end() - 3);
  testfiles::Write(dir / "res", cut);
  std::vector<VFilePtr> none;
  try {
    Versions::UpdateDisk(dir / "res", none);
    ADD_FAILURE() << "no error";
  } catch (const platform::io::EndOfStreamException& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "res"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("the data ends after 2 at offset " + std::to_string(cut.size())),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(testfiles::Read(dir / "res"), cut);
  EXPECT_FALSE(testfiles::Exists(dir / "a"));
  EXPECT_FALSE(testfiles::Exists(dir / "b"));

  // A truncated index fails to load, naming the file and the offset.
  testfiles::Write(dir / "res", Bytes(image.begin(), image.begin() + 10));
  try {
    Versions::LoadDisk(dir / "res");
    ADD_FAILURE() << "no error";
  } catch (const platform::io::IOException& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "res" + " is truncated"), std::string::npos) << e.what();
  }
  // A count of 0 or less is an empty disk.
  testfiles::Write(dir / "res", testfiles::FromHex("ffffffff"));
  EXPECT_TRUE(Versions::LoadDisk(dir / "res"));
  EXPECT_FALSE(Versions::Disk().Exists());
}

// A record length below 0 cannot be right: taken as it stands it moves the offsets of every
// later record (and a rewrite would pack them at the wrong bytes). The index is damaged.
TEST_F(VDiskTest, ANegativeRecordLengthIsDamage) {
  // Index "a" (len 2) then "b" (len given), contents "aa" and "bbb".
  auto image = [](int64_t bLength) {
    Bytes out = testfiles::FromHex("02000000 0161 0200000000000000 00 0162");
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(bLength) >> (8 * i)));
    out.push_back(0);
    for (char c : std::string("aabbb")) out.push_back(uint8_t(c));
    return out;
  };
  struct Case {
    const char* what;
    int64_t len;
  } cases[] = {{"minus one", -1}, {"minus three", -3}, {"the lowest", std::numeric_limits<int64_t>::min()}};
  for (const auto& c : cases) {
    MakeDisk({{"old", B("old")}}, {"old"});  // a disk in memory that the damaged one must not leave behind
    testfiles::Write(dir / "res", image(c.len));
    try {
      Versions::LoadDisk(dir / "res");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const platform::io::IOException& e) {
      EXPECT_EQ(std::string(e.what()), dir / "res" + " is damaged: record 1 at offset 15 has a negative length (" +
                                           std::to_string(c.len) + ")")
          << c.what;
    }
    EXPECT_FALSE(Versions::Disk().Exists()) << c.what;
    EXPECT_EQ(Versions::Disk().GetFile("a"), nullptr) << c.what;
  }
  // The same index with a length of 3 loads.
  testfiles::Write(dir / "res", image(3));
  ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
  EXPECT_EQ(Versions::Disk().GetFile("b")->offset, 28);
}

// A record read before the damage must not stay behind: the disk cannot serve it, and a
// file taken for present would never be fetched again.
TEST_F(VDiskTest, ADamagedIndexLeavesNoRecordBehind) {
  MakeDisk({{"a", B("aaaaaaaaaa")}, {"b", B("bbbbb")}}, {"a", "b"});
  Bytes image = testfiles::Read(dir / "res");
  testfiles::Write(dir / "res", Bytes(image.begin(), image.begin() + 30));  // inside the record of "b"
  EXPECT_THROW(Versions::LoadDisk(dir / "res"), platform::io::IOException);
  EXPECT_FALSE(Versions::Disk().Exists());
  EXPECT_EQ(Versions::Disk().GetFile("a"), nullptr);
  EXPECT_TRUE(Versions::IsNew(dir / "a", 10, Hash(B("aaaaaaaaaa"))));
}

TEST_F(VDiskTest, HostileNamesInADiskIndexAreNeverUsedAsPaths) {
  TempDir outer;
  std::string disk_dir = outer / "dlc";
  std::filesystem::create_directories(disk_dir);
  // Index: "../evil" (4 bytes), "ok" (2 bytes).
  Bytes image = testfiles::FromHex("02000000 072e2e2f6576696c 0400000000000000 00 026f6b 0200000000000000 00");
  for (char c : std::string("EVILok")) image.push_back(uint8_t(c));
  testfiles::Write(disk_dir + "/res", image);
  ConsoleCapture capture;
  VDisk disk;
  ASSERT_TRUE(disk.Load(disk_dir + "/res"));
  ASSERT_EQ(capture.Lines(LogLevel::Error).size(), 1u);
  EXPECT_EQ(capture.Lines(LogLevel::Error)[0],
            "VDisk.Load " + disk_dir + "/res: record \"../evil\" is rejected: the name contains a \"..\" component; "
            "names must be relative paths inside the disk's directory. It keeps its place in the index but is never "
            "read; rebuild the disk.");
  ASSERT_EQ(disk.files().size(), 2u);
  EXPECT_EQ(disk.GetFile("ok")->offset, int64_t(image.size()) - 2);  // offsets still count the rejected record
  EXPECT_EQ(disk.GetFile("evil"), nullptr);

  // Handed to Update anyway, it is neither extracted nor packed.
  auto evil = disk.files()[0];
  std::vector<VFilePtr> newFiles = {evil};
  disk.Update(disk_dir + "/res", newFiles, {evil, disk.GetFile("ok")});
  EXPECT_FALSE(testfiles::Exists(outer / "evil"));
  EXPECT_EQ(Contents(testfiles::Read(disk_dir + "/res")), (std::map<std::string, Bytes>{{"ok", B("ok")}}));
  EXPECT_EQ(capture.Lines(LogLevel::Error).size(), 3u);
}

// Every prefix of a list and of a data file, and random damage to them, either loads or fails
// with an IOException; nothing crashes, loops or writes outside the directory.
TEST_F(VDiskTest, DamageNeverCrashes) {
  TempDir outer;
  std::string base = outer / "dlc";
  std::filesystem::create_directories(base);
  testfiles::Write(base + "/a.bundle", testfiles::Pattern(300, 1));
  testfiles::Write(base + "/b.bundle", testfiles::Pattern(40, 2));
  Versions::BuildVersions(base, {"a.bundle", "b.bundle"}, 4);
  const Bytes ver = testfiles::Read(base + "/ver"), res = testfiles::Read(base + "/res");
  std::mt19937 random(9);
  ConsoleCapture quiet;
  auto attempt = [&](const Bytes& v, const Bytes& r) {
    testfiles::Write(base + "/ver", v);
    testfiles::Write(base + "/res", r);
    try {
      Versions::LoadVersion(base + "/ver");
      Versions::LoadVersions(base + "/ver", true);
    } catch (const platform::io::IOException&) {
    }
    try {
      if (Versions::LoadDisk(base + "/res")) {
        std::vector<VFilePtr> none;
        Versions::UpdateDisk(base + "/res", none);
      }
    } catch (const platform::io::IOException&) {
    }
  };
  for (size_t n = 0; n <= ver.size(); ++n) attempt(Bytes(ver.begin(), ver.begin() + long(n)), res);
  for (size_t n = 0; n <= res.size(); n += 3) attempt(ver, Bytes(res.begin(), res.begin() + long(n)));
  for (int i = 0; i < 300; ++i) {
    Bytes v = ver, r = res;
    for (int k = 0; k < 3; ++k) {
      v[random() % v.size()] ^= uint8_t(1u << (random() % 8));
      r[random() % std::min<size_t>(r.size(), 80)] ^= uint8_t(1u << (random() % 8));
    }
    attempt(v, r);
  }
  std::vector<std::string> outside;
  for (auto& e : std::filesystem::directory_iterator(outer.path())) outside.push_back(e.path().filename().string());
  EXPECT_EQ(outside, std::vector<std::string>{"dlc"});
}


// A pass reads the disk's index before comparing and again after the fold: the same unchanged
// file keeps the index already read (the same records), a data file put in its place is read.
TEST_F(VDiskTest, LoadDiskKeepsTheIndexOfAnUnchangedFileAndReadsAReplacedOne) {
  MakeDisk({{"a", B("alpha")}, {"b", B("beta")}}, {"a", "b"});
  const VFilePtr first = Versions::Disk().files().front();
  ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
  EXPECT_EQ(Versions::Disk().files().front(), first) << "the same file: the same records";
  // Another data file renamed over it (as a fold and a download do).
  std::filesystem::create_directories(dir / "other");
  testfiles::Write(dir / "other/c", B("gamma"));
  Versions::BuildVersions(dir / "other", std::vector<std::string>{"c"}, 1);
  std::filesystem::rename(dir / "other/res", dir / "res");
  ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
  ASSERT_EQ(Versions::Disk().files().size(), 1u);
  EXPECT_EQ(Versions::Disk().files().front()->name, "c");
  // Gone: false, as before.
  std::filesystem::remove(dir / "res");
  EXPECT_FALSE(Versions::LoadDisk(dir / "res"));
}

