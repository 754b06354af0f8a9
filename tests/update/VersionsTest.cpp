#include <gtest/gtest.h>

#include "tests/update/Files.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"
#include "tests/support/FreshState.h"

using namespace Tessel;
using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using platform::io::IOException;
using testfiles::Bytes;
using testfiles::TempDir;

namespace {

struct Record {
  std::string name;
  int64_t len;
  std::string hash;
};

// A version list written field by field, independent of the code under test.
Bytes ListBytes(int32_t version, const std::vector<Record>& records, int32_t count = -1) {
  Bytes out;
  auto i32 = [&](int32_t v) {
    // Integers are stored with the lowest byte first whatever the host's byte order: 1000 is
    // written as E8 03 00 00. The cast to unsigned keeps the shift well defined for negative
    // values.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  };
  auto i64 = [&](int64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
  };
  auto str = [&](const std::string& s) {
    uint32_t n = uint32_t(s.size());
    // The length prefix holds 7 bits per byte, lowest group first, with the top bit set while more
    // follow: a length of 300 is written as AC 02, and one below 128 takes a single byte.
    while (n >= 0x80) {
      out.push_back(uint8_t(n | 0x80));
      n >>= 7;
    }
    out.push_back(uint8_t(n));
    out.insert(out.end(), s.begin(), s.end());
  };
  i32(version);
  // A count of 0 or more replaces the real number of records, which lets a test write a header
  // that promises more than the list holds.
  i32(count < 0 ? int32_t(records.size()) : count);
  for (const auto& r : records) {
    str(r.name);
    i64(r.len);
    str(r.hash);
  }
  return out;
}

class VersionsTest : public ::testing::Test {
 protected:
  TempDir dir;
  vestra::test::FreshState fresh;
};

}  // namespace

TEST_F(VersionsTest, ListLayoutIsByteExact) {
  // Version 3, count 1, then the record: a length byte 03 with "res", 1000 as eight bytes, and a
  // length byte 08 with the hash text.
  Bytes expected = testfiles::FromHex("03 00 00 00 01 00 00 00 03 72 65 73 E8 03 00 00 00 00 00 00 08 63 62 66 34 33 39 32 36");
  // The helper is checked against the handwritten bytes first, since the other tests take its
  // output as the reference format.
  ASSERT_EQ(ListBytes(3, {{"res", 1000, "cbf43926"}}), expected);

  // Written through the record type...
  {
    // The stream and writer live only in this block, so both are destroyed before the file is read
    // back below.
    platform::io::FileStream out(dir / "ver", platform::io::FileMode::Create);
    platform::io::BinaryWriter writer(out);
    writer.Write(int32_t(3));
    writer.Write(int32_t(1));
    VFile res;
    res.name = "res";
    res.len = 1000;
    res.hash = "cbf43926";
    res.Serialize(writer);
  }
  EXPECT_EQ(testfiles::Read(dir / "ver"), expected);

  // ...and read back.
  ConsoleCapture capture;
  auto list = Versions::LoadVersions(dir / "ver", true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name, "res");
  EXPECT_EQ(list[0]->len, 1000);
  EXPECT_EQ(list[0]->hash, "cbf43926");
  // The id is the record's position in the list. A version list holds no contents, so the offset
  // stays at -1.
  EXPECT_EQ(list[0]->id, 0);
  EXPECT_EQ(list[0]->offset, -1);
  EXPECT_EQ(capture.Lines(LogLevel::Message), std::vector<std::string>{"LoadVersions:3"});
  // The map entry and the returned list share the same VFile object. Passing true fills UpdateData
  // and leaves BaseData alone; false does the reverse.
  EXPECT_EQ(Versions::UpdateData().at("res"), list[0]);
  EXPECT_TRUE(Versions::BaseData().empty());
  EXPECT_EQ(Versions::LoadVersion(dir / "ver"), 3);
}

// Only the first four bytes matter to LoadVersion. A missing or empty file quietly gives -1, while
// one to three bytes also give -1 but log an exception that names the file. A stored negative
// version comes back as it is, so fe ff ff ff gives -2.
TEST_F(VersionsTest, LoadVersionOfEmptyShortAndWholeFiles) {
  struct Case {
    const char* what;
    std::optional<Bytes> content;
    int32_t version;
    bool logsException;
  } cases[] = {
      {"missing", std::nullopt, -1, false},
      {"empty", Bytes{}, -1, false},
      {"1 byte", Bytes{7}, -1, true},
      {"2 bytes", Bytes{7, 0}, -1, true},
      {"3 bytes", Bytes{7, 0, 0}, -1, true},
      {"4 bytes", Bytes{7, 0, 0, 0}, 7, false},
      {"negative", Bytes{0xfe, 0xff, 0xff, 0xff, 1}, -2, false},
      {"a whole list", ListBytes(12, {{"res", 1, "x"}}), 12, false},
  };
  for (const auto& c : cases) {
    std::string path = dir / c.what;
    // No content means no file at all, whereas empty content creates a file of length 0; the two
    // cases are kept apart here.
    if (c.content) testfiles::Write(path, *c.content);
    ConsoleCapture capture;
    EXPECT_EQ(Versions::LoadVersion(path), c.version) << c.what;
    auto lines = capture.Lines(LogLevel::Exception);
    EXPECT_EQ(lines.size(), c.logsException ? 1u : 0u) << c.what;
    if (c.logsException && !lines.empty()) {
      EXPECT_NE(lines[0].find("EndOfStreamException"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    }
  }
}

TEST_F(VersionsTest, EmptyListAndDuplicates) {
  testfiles::Write(dir / "ver", ListBytes(1, {}));
  ConsoleCapture capture;
  EXPECT_TRUE(Versions::LoadVersions(dir / "ver", false).empty());
  EXPECT_TRUE(Versions::BaseData().empty());

  testfiles::Write(dir / "ver", ListBytes(2, {{"a", 1, "11111111"}, {"b", 2, "22222222"}, {"a", 3, "33333333"}}));
  auto list = Versions::LoadVersions(dir / "ver", false);
  // The returned list keeps both records named "a", but the map has one entry per name and the
  // later record wins, hence three records and two entries.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Versions::BaseData().size(), 2u);
  EXPECT_EQ(Versions::BaseData().at("a"), list[2]);

  // A second load replaces the map's content.
  testfiles::Write(dir / "ver", ListBytes(3, {{"c", 1, "x"}}));
  Versions::LoadVersions(dir / "ver", false);
  EXPECT_EQ(Versions::BaseData().size(), 1u);
  EXPECT_EQ(Versions::BaseData().count("c"), 1u);
}

TEST_F(VersionsTest, LoadVersionsCreatesTheDirectoriesOfNames) {
  // The directory part of a name is created beside the list itself, so a download can later be
  // written to "ui/icons" without creating it first.
  testfiles::Write(dir / "ver", ListBytes(1, {{"ui/icons/a.bundle", 1, "x"}, {"b.bundle", 1, "y"}}));
  ConsoleCapture capture;
  Versions::LoadVersions(dir / "ver", true);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "ui/icons"));
}

// A name's directory part is a subdirectory of the list's directory, as the packer writes bundles
// into subdirectories ("ui/icons/a.bundle"). A directory part that is not a plain relative
// directory (an empty or "." component: "a/", "./a", "a//b") or that would take the place of one
// of the update directory's own files ("res.loose/x": every later fold fails) is rejected before
// any directory is made, and the record skipped; the other records load.
TEST_F(VersionsTest, OnlyPlainSubdirectoriesAreMadeForNames) {
  const std::string notPlain = "the name has an empty or \".\" component";
  auto taken = [](const std::string& own) {
    return "its directory \"" + own + "\" would take the place of the update's own file of that name";
  };
  struct Case {
    std::string name;
    std::string reason;     // empty: loaded, its directory made
    const char* directory;  // made for it, or that must not be made
  } cases[] = {
      {"ui/icons/a.bundle", "", "ui/icons"},      {"sub.dir/b.bundle", "", "sub.dir"},
      {"trailing/", notPlain, "trailing"},        {"./dot/c.bundle", notPlain, "dot"},
      {"twice//d.bundle", notPlain, "twice"},     {"mid/./e.bundle", notPlain, "mid"},
      {"res.loose/f.bundle", taken("res.loose"), "res.loose"}, {"res/g.bundle", taken("res"), "res"},
      {"repair/h.bundle", taken("repair"), "repair"},          {"ver.new/i.bundle", taken("ver.new"), "ver.new"},
      {"res.tmp/x/j.bundle", taken("res.tmp"), "res.tmp"},
  };
  std::vector<Record> records = {{"res", 1, "r"}};
  for (const auto& c : cases) records.push_back({c.name, 1, "x"});
  TempDir dlc;
  testfiles::Write(dlc / "list", ListBytes(1, records));
  ConsoleCapture capture;
  auto list = Versions::LoadVersions(dlc / "list", true);
  std::vector<std::string> loaded, expectedLoaded = {"res"}, expectedErrors;
  for (const auto& file : list) loaded.push_back(file->name);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(std::filesystem::is_directory(dlc / c.directory), c.reason.empty()) << c.name;
    if (c.reason.empty()) expectedLoaded.push_back(c.name);
    else
      expectedErrors.push_back("LoadVersions " + dlc / "list" + ": record " + std::to_string(i + 1) + " \"" + c.name +
                               "\" is rejected: " + c.reason +
                               "; names must be relative paths inside the list's directory. The record is skipped; "
                               "rebuild the version list.");
  }
  EXPECT_EQ(loaded, expectedLoaded);
  EXPECT_EQ(capture.Lines(LogLevel::Error), expectedErrors);
}

TEST_F(VersionsTest, HostileNamesAreRejectedAndNothingIsCreatedOutside) {
  // The list sits one level below the watched directory, so "../escape/x" and "ui/../../escape2/x"
  // would both create something in outer, where the final listing would reveal it.
  TempDir outer;
  std::string list_dir = outer / "dlc";
  std::filesystem::create_directories(list_dir);
  // Seven of the nine names are bad, and only the first and last records survive. The explicit
  // length of 6 keeps the zero byte inside the eighth name, which a plain C string would cut to
  // "n".
  std::vector<Record> records = {
      {"good/a.bundle", 1, "a"},     {"/abs/x", 1, "b"},         {"../escape/x", 1, "c"},
      {"ui/../../escape2/x", 1, "d"}, {"..", 1, "e"},            {"win\\x", 1, "f"},
      {"", 1, "g"},                  {std::string("n\0ul/x", 6), 1, "h"}, {"b.bundle", 1, "i"},
  };
  testfiles::Write(list_dir + "/ver", ListBytes(1, records));
  ConsoleCapture capture;
  auto list = Versions::LoadVersions(list_dir + "/ver", true);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->name, "good/a.bundle");
  EXPECT_EQ(list[1]->name, "b.bundle");
  EXPECT_EQ(Versions::UpdateData().size(), 2u);
  auto errors = capture.Lines(LogLevel::Error);
  // Errors come in record order with the good record 0 leaving no entry, so errors[0] is about
  // record 1, errors[4] about "win\x" and errors[5] about the empty name.
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_EQ(errors[0], "LoadVersions " + list_dir + "/ver: record 1 \"/abs/x\" is rejected: the name is an absolute "
                       "path; names must be relative paths inside the list's directory. The record is skipped; "
                       "rebuild the version list.");
  EXPECT_NE(errors[1].find("contains a \"..\" component"), std::string::npos);
  EXPECT_NE(errors[4].find("backslash"), std::string::npos);
  EXPECT_NE(errors[5].find("the name is empty"), std::string::npos);
  // Only the list's directory gained something.
  std::vector<std::string> outside;
  for (auto& e : std::filesystem::directory_iterator(outer.path())) outside.push_back(e.path().filename().string());
  EXPECT_EQ(outside, std::vector<std::string>{"dlc"});
  EXPECT_FALSE(testfiles::Exists("/abs"));
}

TEST_F(VersionsTest, DamagedListsFailWithTheFileAndOffset) {
  Bytes whole = ListBytes(5, {{"a.bundle", 10, "aaaaaaaa"}, {"b.bundle", 20, "bbbbbbbb"}});
  struct Case {
    const char* what;
    Bytes content;
    const char* message_part;
  } cases[] = {
      {"missing", {}, "file not found"},
      {"cut in a record", Bytes(whole.begin(), whole.begin() + 30), "at offset 26 needs 8 bytes, 4 are left"},
      {"cut in the header", Bytes(whole.begin(), whole.begin() + 6), "at offset 4 needs 4 bytes, 2 are left"},
      {"count beyond the records", ListBytes(1, {{"a", 1, "x"}}, 2000000000), "at offset 20 needs 1 bytes, 0 are left"},
      {"huge string length", testfiles::FromHex("01000000 01000000 ffffffff07"), "needs 2147483647 bytes"},
      {"endless length prefix", testfiles::FromHex("01000000 01000000 ffffffffffff01"), "has more than 5 bytes"},
      {"negative count", testfiles::FromHex("01000000 ffffffff 0161 0100000000000000 0178"),
       "is damaged: the record count at offset 4 is -1"},
      {"lowest count", testfiles::FromHex("01000000 00000080"),
       "is damaged: the record count at offset 4 is -2147483648"},
  };
  for (const auto& c : cases) {
    std::string path = dir / c.what;
    if (std::string_view(c.what) != "missing") testfiles::Write(path, c.content);
    ConsoleCapture capture;
    try {
      Versions::LoadVersions(path, true);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const IOException& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// A base list that has "res" settles that name at once. Otherwise a base or disk record vouches
// for the file if the last path component equals the record's whole name and length and hash
// agree. Failing that, the loose file decides: its length must match and, under VerifyBy::Hash,
// its content hash too.
TEST_F(VersionsTest, IsNewRules) {
  // Base list: a (len 4, "aaaa0000"), res; disk: d (len 3, "dddd0000"); loose files beside them.
  testfiles::Write(dir / "base.ver",
                   ListBytes(1, {{"res", 99, "ffffffff"}, {"a.bundle", 4, "aaaa0000"}, {"ui/n.bundle", 1, "x"}}));
  ConsoleCapture capture;
  Versions::LoadVersions(dir / "base.ver", false);
  // These records exist only in memory and no data file is written, so a disk record vouches by
  // its fields alone.
  Versions::Disk().AddFile("d.bundle", 3, "dddd0000");
  Versions::Disk().AddFile("ui/m.bundle", 3, "mmmm0000");
  testfiles::Write(dir / "loose.bundle", "12345");                // 5 bytes, hash of "12345" below
  std::string loose_hash = Utility::GetCRC32Hash(std::string_view("12345"));
  testfiles::Write(dir / "n.bundle", "z");

  struct Case {
    std::string path;
    int64_t len;
    std::string hash;
    VerifyBy by;
    bool isNew;
  } cases[] = {
      {dir / "res", 1, "anything", VerifyBy::Hash, false},          // base has res: never new
      {dir / "a.bundle", 4, "AAAA0000", VerifyBy::Hash, false},     // base vouches, case ignored
      {"/elsewhere/a.bundle", 4, "aaaa0000", VerifyBy::Hash, false},  // by last component only
      {dir / "a.bundle", 5, "aaaa0000", VerifyBy::Hash, true},      // length differs, no file
      {dir / "a.bundle", 4, "aaaa0001", VerifyBy::Hash, true},      // hash differs, no file
      {dir / "d.bundle", 3, "DDDD0000", VerifyBy::Hash, false},     // disk vouches
      {dir / "d.bundle", 3, "dddd0001", VerifyBy::Hash, true},
      {dir / "m.bundle", 3, "mmmm0000", VerifyBy::Hash, true},      // disk name has a directory part
      {dir / "n.bundle", 1, "x", VerifyBy::Hash, true},             // so has the base name; loose file differs
      {dir / "missing.bundle", 1, "x", VerifyBy::Size, true},
      {dir / "loose.bundle", 5, loose_hash, VerifyBy::Hash, false},
      {dir / "loose.bundle", 5, "00000000", VerifyBy::Hash, true},
      {dir / "loose.bundle", 5, "00000000", VerifyBy::Size, false},  // right length is enough
      {dir / "loose.bundle", 4, loose_hash, VerifyBy::Size, true},
  };
  for (const auto& c : cases) {
    // The mode is a static setting rather than an argument of IsNew, so it has to be set before
    // each call.
    Versions::verifyBy = c.by;
    EXPECT_EQ(Versions::IsNew(c.path, c.len, c.hash), c.isNew) << c.path << " " << c.len << " " << c.hash;
  }
}

// The bundle loader opens a loose file before the disk. A loose copy cut short (a kill while it
// was written) or of another length must be fetched again, even where a list or the disk
// vouches for the file; otherwise it shadows the good copy on every later pass.
TEST_F(VersionsTest, ALooseFileOfAnotherLengthIsNewWhateverVouchesForIt) {
  testfiles::Write(dir / "base.ver", ListBytes(1, {{"res", 99, "ffffffff"}, {"b.bundle", 6, "bbbb0000"}}));
  ConsoleCapture capture;
  Versions::LoadVersions(dir / "base.ver", false);
  Versions::Disk().AddFile("d.bundle", 6, "dddd0000");
  struct Case {
    const char* name;
    const char* loose;  // nullptr: no loose file
    bool isNew;
  } cases[] = {
      {"b.bundle", "bbb", true},      // the base list vouches, the loose copy is cut short
      {"b.bundle", "bbbbbbb", true},  // or longer
      {"b.bundle", "bbbbbb", false},  // the right length: the list's word stands
      {"b.bundle", nullptr, false},
      {"d.bundle", "ddd", true},  // the disk vouches, the loose copy is cut short
      {"d.bundle", "dddddd", false},
      {"d.bundle", nullptr, false},
  };
  for (const auto& c : cases) {
    // Several cases use the same name, so the copy left by the previous case must go first, or the
    // cases without a loose file would find one. Removing a file that does not exist is no error.
    std::filesystem::remove(dir / c.name);
    if (c.loose) testfiles::Write(dir / c.name, c.loose);
    // The hash and the length 6 are the ones in the vouching record, so the loose copy's length is
    // all that can change the answer.
    std::string hash = c.name[0] == 'b' ? "bbbb0000" : "dddd0000";
    EXPECT_EQ(Versions::IsNew(dir / c.name, 6, hash), c.isNew) << c.name << " " << (c.loose ? c.loose : "(none)");
  }
}

TEST_F(VersionsTest, BuildVersionsWritesListAndDisk) {
  testfiles::Write(dir / "b1", "first");
  std::filesystem::create_directories(dir / "sub");
  testfiles::Write(dir / "sub/b2", "second!");
  // An existing list must be replaced whole, with nothing of the old content left in it.
  testfiles::Write(dir / "ver", "stale");
  Versions::BuildVersions(dir.path(), {"b1", "sub/b2"}, 9);

  Bytes res = testfiles::Read(dir / "res");
  std::string h1 = Utility::GetCRC32Hash(std::string_view("first"));
  std::string h2 = Utility::GetCRC32Hash(std::string_view("second!"));
  // The disk file is a count, then the same records as in a list, then the contents back to back
  // in record order, with no separators.
  Bytes expected_res = ListBytes(2, {{"b1", 5, h1}, {"sub/b2", 7, h2}});
  expected_res.erase(expected_res.begin(), expected_res.begin() + 4);  // the disk has no version field
  for (char c : std::string("firstsecond!")) expected_res.push_back(uint8_t(c));
  EXPECT_EQ(res, expected_res);

  // The list starts with a record for "res" itself, whose length and hash cover the finished disk
  // file, so the disk has to be complete before the list can be written.
  Bytes expected_ver =
      ListBytes(9, {{"res", int64_t(res.size()), Utility::GetCRC32Hash(std::span<const uint8_t>(res))},
                    {"b1", 5, h1},
                    {"sub/b2", 7, h2}});
  EXPECT_EQ(testfiles::Read(dir / "ver"), expected_ver);
  EXPECT_EQ(testfiles::Read(dir / "b1"), Bytes({'f', 'i', 'r', 's', 't'}));  // loose files stay
}

// A pass's downloads go into the disk once the loose files add up to foldShare of it; below
// that they are recorded in "res.loose" and the disk stays byte for byte.
TEST_F(VersionsTest, AddToDiskFoldsOnlyOnceTheLooseFilesAddUpToTheShare) {
  const std::string old100(100, 'o'), new100(100, 'n');
  struct Case {
    double share;
    bool folds;
  } cases[] = {{0.5, false}, {0.25, true}, {0, true}};  // one changed file of 100 bytes in a disk of 400
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    Versions::Reset();
    TempDir here;
    for (const char* name : {"a", "b", "c", "d"}) testfiles::Write(here / name, old100);
    Versions::BuildVersions(here.path(), {"a", "b", "c", "d"}, 1);
    for (const char* name : {"a", "b", "c", "d"}) std::filesystem::remove(here / name);
    const Bytes before = testfiles::Read(here / "res");
    const std::string oldHash = Utility::GetCRC32Hash(std::string_view(old100));
    const std::string newHash = Utility::GetCRC32Hash(std::string_view(new100));
    testfiles::Write(here / "server", ListBytes(2, {{"res", 0, "00000000"}, {"a", 100, newHash}, {"b", 100, oldHash},
                                                    {"c", 100, oldHash}, {"d", 100, oldHash}}));
    Versions::LoadVersions(here / "server", true);
    ASSERT_TRUE(Versions::LoadDisk(here / "res"));
    testfiles::Write(here / "a", new100);  // the verified download
    auto a = std::make_shared<VFile>();
    a->name = "a";
    a->len = 100;
    a->hash = newHash;

    EXPECT_EQ(Versions::AddToDisk(here / "res", {a}, {}, c.share), c.folds);
    ASSERT_TRUE(Versions::LoadDisk(here / "res"));
    EXPECT_EQ(std::filesystem::exists(here / "res.loose"), !c.folds);
    EXPECT_EQ(std::filesystem::exists(here / "a"), !c.folds);
    EXPECT_EQ(Versions::LooseData().count("a"), c.folds ? 0u : 1u);
    EXPECT_EQ(Versions::Check(here / "a", 100, newHash),
              c.folds ? Versions::Source::Disk : Versions::Source::LooseRecord);
    if (!c.folds) {
      EXPECT_EQ(testfiles::Read(here / "res"), before) << "the disk is not rewritten";
    } else {
      EXPECT_EQ(Versions::Disk().files().front()->name, "a") << "the download is packed first";
    }
  }
}

// Loose records that cannot be read (damaged, or a directory where they belong) vouch for
// nothing, and neither does the disk for a name that has a loose file: the loose copy may be any
// download of before, which the loader opens first.
TEST_F(VersionsTest, DamagedLooseRecordsLetNothingVouchForALooseFile) {
  const std::string body(10, 'd'), other(10, 'o');
  const std::string hash = Utility::GetCRC32Hash(std::string_view(body));
  testfiles::Write(dir / "k", body);
  Versions::BuildVersions(dir.path(), {"k"}, 1);
  testfiles::Write(dir / "k", other);  // a loose download of the same length
  Bytes records = ListBytes(0, {{"k", 10, Utility::GetCRC32Hash(std::string_view(other))}});
  records.erase(records.begin(), records.begin() + 4);  // the loose records have no version field
  struct Case {
    const char* what;
    Bytes records;  // empty: a directory where the records belong
    const char* reason;  // in the warning
  } cases[] = {
      {"a directory", {}, ": it is a directory"},
      {"cut short", Bytes(records.begin(), records.begin() + 6), " is truncated"},
      {"a negative count", testfiles::FromHex("ffffffff"), " is damaged: the record count at offset 0 is -1"},
      {"a negative count before records", [&] {
         Bytes b = records;
         b[0] = 0xfe, b[1] = b[2] = b[3] = 0xff;
         return b;
       }(),
       " is damaged: the record count at offset 0 is -2"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "res.loose");
    if (c.records.empty()) std::filesystem::create_directories(dir / "res.loose");
    else testfiles::Write(dir / "res.loose", c.records);
    ConsoleCapture capture;
    ASSERT_TRUE(Versions::LoadDisk(dir / "res")) << c.what;
    EXPECT_TRUE(Versions::LooseData().empty()) << c.what;
    EXPECT_EQ(Versions::Check(dir / "k", 10, hash), Versions::Source::None) << c.what;
    auto warnings = capture.Lines(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u) << c.what;
    EXPECT_EQ(warnings[0].rfind("Versions: the loose records " + dir / "res.loose" + " cannot be read (", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find(dir / "res.loose" + c.reason), std::string::npos) << warnings[0];
  }
}

// Recorded loose files are kept while the server still lists them as recorded; one it no longer
// lists is deleted.
TEST_F(VersionsTest, AddToDiskForgetsRecordedFilesTheListNoLongerNames) {
  const std::string body(10, 'x');
  const std::string hash = Utility::GetCRC32Hash(std::string_view(body));
  testfiles::Write(dir / "k", body);
  Versions::BuildVersions(dir.path(), {"k"}, 1);  // a disk far larger than what is recorded below
  for (const char* name : {"kept", "gone"}) testfiles::Write(dir / name, body);
  // "res.loose" has the layout of a version list without the version, so the first four bytes are
  // cut off.
  Bytes records = ListBytes(0, {{"kept", 10, hash}, {"gone", 10, hash}});
  records.erase(records.begin(), records.begin() + 4);  // the loose records have no version field
  testfiles::Write(dir / "res.loose", records);
  testfiles::Write(dir / "server", ListBytes(2, {{"res", 0, "00000000"}, {"k", 10, hash}, {"kept", 10, hash}}));
  Versions::LoadVersions(dir / "server", true);
  ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
  // Both records must have been accepted here, or the drop to one at the end would prove nothing.
  ASSERT_EQ(Versions::LooseData().size(), 2u);

  // With no downloads and a share of 100, folding would take 1000 loose bytes against the 10 bytes
  // packed in the disk; the two recorded files have 20. The call therefore only tidies the records
  // and returns false.
  EXPECT_FALSE(Versions::AddToDisk(dir / "res", {}, {}, 100.0));
  EXPECT_TRUE(std::filesystem::exists(dir / "kept"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
  // Loading again reads the records from storage, which shows that the dropped one is gone from
  // there and not just from memory.
  Versions::LoadDisk(dir / "res");
  EXPECT_EQ(Versions::LooseData().size(), 1u);
  EXPECT_EQ(Versions::LooseData().count("kept"), 1u);
}
