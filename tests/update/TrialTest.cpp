// The on-disk trial of a new version: what is kept of the last good version, the rollback, the
// commit, a pass that did not complete, and a damaged trial counter. Real files in a temporary
// update directory, laid out as an update pass leaves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/update/Trial.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using Tessel::Trial;
using Files = std::map<std::string, std::string>;  // name -> content

Tessel::VFilePtr Record(const std::string& name, const std::string& content) {
  auto f = std::make_shared<Tessel::VFile>();
  f->name = name;
  f->len = int64_t(content.size());
  f->hash = Tessel::Utility::GetCRC32Hash(content);
  return f;
}

std::vector<Tessel::VFilePtr> Records(const Files& files) {
  std::vector<Tessel::VFilePtr> out;
  for (const auto& [name, content] : files) out.push_back(Record(name, content));
  return out;
}

class TrialTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path().string() + "/"; }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  bool Has(const std::string& name) const { return fs::exists(dir_ / name); }

  void WriteList(const std::string& path, int32_t version, const Files& files) const {
    Tessel::VFile res;
    res.name = "res";
    res.len = 10;
    res.hash = "00000000";
    Tessel::Versions::WriteVersionList(path, version, res, Records(files));
  }
  void WriteLoose(const Files& files) const {
    platform::io::FileStream out(Dir() + "res.loose", platform::io::FileMode::Create);
    platform::io::BinaryWriter writer(out);
    writer.Write(int32_t(files.size()));
    for (const auto& f : Records(files)) f->Serialize(writer);
    out.Dispose();
  }

  // Version 1 installed: "a" loose (recorded), "b" and "d" in the disk.
  void InstallVersion1() {
    dir_.Write("res", "disk bytes");
    WriteList(Dir() + "ver", 1, v1_);
    dir_.Write("a", v1_["a"]);
    WriteLoose({{"a", v1_["a"]}});
    dir_.Write("ver.sig", "signature 1");
    good_ = Snapshot();
  }
  // The pass to version 2 up to its end: kept, downloads in place, records, trial, list.
  void UpdateToVersion2(bool complete = true) {
    WriteList(Dir() + "ver.new", 2, v2_);
    const std::string hash = Trial::HashOf(Dir() + "ver.new");
    Trial::Keep(Dir(), hash);
    EXPECT_EQ(Trial::MoveAside(Dir(), Records(v2_), hash), std::vector<std::string>{"a"});
    for (const char* name : {"a", "b", "c"}) dir_.Write(name, v2_[name]);
    WriteLoose({{"a", v2_["a"]}, {"b", v2_["b"]}, {"c", v2_["c"]}});
    dir_.Write("ver.sig", "signature 2");
    if (!complete) return;
    Trial::Begin(Dir(), 2, hash);
    fs::rename(dir_ / "ver.new", dir_ / "ver");
    v2Hash_ = hash;
  }
  // What a start of version 1 reads: the list, the signature, the records and the loose files.
  Files Snapshot() const {
    Files out;
    for (const char* name : {"ver", "ver.sig", "res.loose", "res", "a", "b", "c", "d"})
      out[name] = Has(name) ? Read(name) : "<none>";
    return out;
  }

  vestra::test::TempDir dir_;
  platform::engine::ConsoleCapture quiet_;
  Files v1_ = {{"a", "a of version 1"}, {"b", "b of version 1"}, {"d", "d of both"}};
  Files v2_ = {{"a", "a of version 2"}, {"b", "b of version 2!"}, {"c", "c, new"}, {"d", "d of both"}};
  Files good_;
  std::string v2Hash_;
};

TEST_F(TrialTest, KeepingCostsTheChangedLooseFilesOnly) {
  InstallVersion1();
  UpdateToVersion2();
  EXPECT_TRUE(Trial::Keeping(Dir()));
  EXPECT_EQ(Read("res.good/a"), v1_["a"]);  // moved aside before its download replaced it
  EXPECT_FALSE(Has("res.good/b"));          // version 1 serves it from the disk
  EXPECT_EQ(Read("ver.sig.good"), "signature 1");
  auto state = Trial::Current(Dir());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->version, 2);
  EXPECT_EQ(state->attempts, 0);
}

// N starts without a healthy report (a kill, a throw: either way the counter was raised first)
// and the next start is version 1 again, as it was, with version 2's list refused.
TEST_F(TrialTest, FailedStartsRollBackToTheGoodVersionAndRefuseTheNewList) {
  for (int limit : {1, 3}) {
    SCOPED_TRACE("trial starts " + std::to_string(limit));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    Trial::maxAttempts = limit;
    InstallVersion1();
    UpdateToVersion2();
    for (int start = 1; start <= limit; ++start) {
      EXPECT_FALSE(Trial::Recover(Dir())) << "start " << start;
      ASSERT_TRUE(Trial::CountStart(Dir()));
      if (start == limit) Trial::NoteFailure(Dir(), "RunGame threw: boom");
    }
    auto rollback = Trial::Recover(Dir());
    ASSERT_TRUE(rollback);
    EXPECT_EQ(rollback->version, 2);
    EXPECT_EQ(rollback->goodVersion, 1);
    EXPECT_NE(rollback->reason.find("RunGame threw: boom"), std::string::npos) << rollback->reason;
    EXPECT_EQ(Snapshot(), good_);
    for (const char* leftover : {"ver.good", "ver.sig.good", "res.loose.good", "res.good", "ver.trial", "ver.rollback"})
      EXPECT_FALSE(Has(leftover)) << leftover;
    EXPECT_TRUE(Trial::IsRefused(Dir(), v2Hash_));
    EXPECT_FALSE(Trial::IsRefused(Dir(), Trial::HashOf(Dir() + "ver")));
    EXPECT_FALSE(Trial::Recover(Dir()));
    EXPECT_EQ(Snapshot(), good_);
  }
  Trial::maxAttempts = 3;
}

TEST_F(TrialTest, AHealthyReportCommitsTheNewVersionAndRemovesTheKeptOne) {
  InstallVersion1();
  UpdateToVersion2();
  ASSERT_TRUE(Trial::CountStart(Dir()));
  Trial::Commit(Dir());
  for (const char* leftover : {"ver.good", "ver.sig.good", "res.loose.good", "res.good", "ver.trial"})
    EXPECT_FALSE(Has(leftover)) << leftover;
  EXPECT_EQ(Read("a"), v2_["a"]);
  EXPECT_FALSE(Trial::CountStart(Dir()));  // no longer on trial
  EXPECT_FALSE(Trial::Recover(Dir()));
  EXPECT_FALSE(Trial::IsRefused(Dir(), v2Hash_));
  EXPECT_EQ(Read("c"), v2_["c"]);
}

// A pass killed (or failed) after it kept version 1 and before its new version went on trial:
// the next start has version 1 whole again, and refuses nothing.
TEST_F(TrialTest, APassThatDidNotCompleteLeavesTheGoodVersionWholeAtTheNextStart) {
  InstallVersion1();
  UpdateToVersion2(false);
  EXPECT_FALSE(Trial::Recover(Dir()));
  Files now = Snapshot();
  EXPECT_EQ(now, good_);
  EXPECT_FALSE(Has("ver.good"));
  EXPECT_FALSE(Trial::IsRefused(Dir(), Trial::HashOf(Dir() + "ver")));
}

// A trial counter that cannot be read counts as a failed start, never as a healthy one.
TEST_F(TrialTest, ADamagedTrialCounterCountsAsAFailedStart) {
  const struct {
    const char* name;
    std::string bytes;
  } damages[] = {{"cut short", "\x02\x00"}, {"a flipped byte", ""}, {"empty", std::string()}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    InstallVersion1();
    UpdateToVersion2();
    std::string bytes = damage.bytes;
    if (std::string(damage.name) == "a flipped byte") {
      bytes = Read("ver.trial");
      bytes[40] ^= 0x01;
    }
    dir_.Write("ver.trial", bytes);
    Trial::maxAttempts = 2;
    EXPECT_FALSE(Trial::Recover(Dir()));
    auto state = Trial::Current(Dir());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->attempts, 1);
    dir_.Write("ver.trial", bytes);
    Trial::maxAttempts = 1;
    auto rollback = Trial::Recover(Dir());
    ASSERT_TRUE(rollback);
    EXPECT_EQ(Snapshot(), good_);
    Trial::maxAttempts = 3;
  }
}

// Partial downloads go after a completed pass; listed files and the kept version stay.
TEST_F(TrialTest, CleaningRemovesPartialDownloadsOnly) {
  InstallVersion1();
  dir_.Write("0badf00d", "part of a download");
  dir_.Write("sub/cafebabe", "part of a download");
  dir_.Write("res.tmp", "a fold's leftover");
  dir_.Write("x.part", "a copy's leftover");
  dir_.Write("res.good/12345678", "kept");
  Trial::Clean(Dir());
  for (const char* gone : {"0badf00d", "sub/cafebabe", "res.tmp", "x.part"}) EXPECT_FALSE(Has(gone)) << gone;
  for (const char* kept : {"ver", "ver.sig", "res", "res.loose", "a", "res.good/12345678"}) EXPECT_TRUE(Has(kept)) << kept;
}

}  // namespace

namespace {

// A directory where the loose records belong makes the pass fold into the disk: nothing can be
// kept then, and nothing is (a kept version without its disk records would not be whole).
TEST_F(TrialTest, NothingIsKeptWhenThePassMustFold) {
  InstallVersion1();
  fs::remove(dir_ / "res.loose");
  dir_.Write("res.loose/someone's", "file");
  WriteList(Dir() + "ver.new", 2, v2_);
  Trial::Keep(Dir(), Trial::HashOf(Dir() + "ver.new"));
  EXPECT_FALSE(Trial::Keeping(Dir()));
  EXPECT_TRUE(Trial::MoveAside(Dir(), Records(v2_), Trial::HashOf(Dir() + "ver.new")).empty());
  EXPECT_EQ(Read("a"), v1_["a"]);
}

}  // namespace

namespace {

// The files a new list no longer names go once it is installed; the kept version's and the new
// list's stay, and so do the update directory's own files whatever a list names.
TEST_F(TrialTest, TheFilesOnlyTheReplacedListNamesAreRemovedOnceTheNewOneIsInPlace) {
  const Files own = {{"ver.refused", "refusals"}, {"channel", "staging\n"}, {"ver.trial", "counter"},
                     {"res.good/x", "kept"},      {"repair", "damaged"},   {"res.loose", "records"}};
  const Files old = {{"a", "a of 1"}, {"b", "b of 1"}, {"d", "d of 1"}, {"ui/e", "e of 1"}, {"ui/deep/f", "f"}};
  const Files next = {{"a", "a of 2"}, {"c", "c of 2"}};
  const struct Case {
    const char* what;
    Files kept;            // the kept version's list ("ver.good"), when there is one
    bool killedBeforeInstall;  // the pass died between the copy and the install
    std::vector<std::string> gone, stay;
  } cases[] = {
      {"no version kept", {}, false, {"b", "d", "ui/e", "ui/deep/f", "ui"}, {"a", "c"}},
      {"a kept version naming d", {{"d", "d of 1"}}, false, {"b", "ui/e", "ui/deep/f"}, {"a", "c", "d"}},
      {"killed before the install", {}, true, {}, {"a", "b", "d", "ui/e", "ui/deep/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    Files listed = old;
    listed.insert(own.begin(), own.end());  // records with the names of the directory's own files
    WriteList(Dir() + "ver", 1, listed);
    for (const auto& [name, content] : listed) dir_.Write(name, content);
    for (const auto& [name, content] : next) dir_.Write(name, content);
    if (!c.kept.empty()) WriteList(Dir() + "ver.good", 0, c.kept);
    WriteList(Dir() + "ver.new", 2, next);
    Trial::Supersede(Dir(), Dir() + "ver.new");
    ASSERT_TRUE(Has("ver.superseded"));
    if (!c.killedBeforeInstall) fs::rename(dir_ / "ver.new", dir_ / "ver");
    const std::vector<std::string> removed = Trial::RemoveSuperseded(Dir());
    for (const std::string& name : c.gone) EXPECT_FALSE(Has(name)) << name;
    for (const std::string& name : c.stay) EXPECT_TRUE(Has(name)) << name;
    for (const auto& [name, content] : own) EXPECT_EQ(Read(name), content) << name;
    EXPECT_FALSE(Has("ver.superseded"));
    EXPECT_TRUE(Has("ver"));
    EXPECT_EQ(Trial::RemoveSuperseded(Dir()), std::vector<std::string>{}) << "done once";
  }
  // Killed after the last file and its own directory went, before the directory above: the next
  // removal takes that one.
  fs::remove_all(dir_.path());
  fs::create_directories(dir_ / "ui");
  WriteList(Dir() + "ver", 2, next);
  WriteList(Dir() + "ver.superseded", 1, {{"ui/deep/f", "f"}});
  EXPECT_TRUE(Trial::RemoveSuperseded(Dir()).empty());
  EXPECT_FALSE(Has("ui"));
  EXPECT_FALSE(Has("ver.superseded"));
}

// A removal a kill interrupted is finished by the next pass, which spares what it fetched again;
// the same list installed again copies nothing; an installed list that cannot be read removes
// nothing.
TEST_F(TrialTest, ARemovalLeftByAKillIsFinishedAndSparesWhatTheNextListNames) {
  InstallVersion1();  // "a" loose, "b" and "d" in the disk
  dir_.Write("b", "b of 1, loose");
  WriteList(Dir() + "ver.new", 2, {{"a", "a of 2"}});
  Trial::Supersede(Dir(), Dir() + "ver.new");
  fs::rename(dir_ / "ver.new", dir_ / "ver");  // killed here, before the removal
  // Version 3 names "b" again and its pass has fetched it.
  dir_.Write("b", "b of 3");
  WriteList(Dir() + "ver.new", 3, {{"a", "a of 2"}, {"b", "b of 3"}});
  Trial::Supersede(Dir(), Dir() + "ver.new");
  EXPECT_EQ(Read("b"), "b of 3");
  EXPECT_TRUE(Has("a"));
  const std::string list3 = Read("ver.new");
  fs::rename(dir_ / "ver.new", dir_ / "ver");
  Trial::RemoveSuperseded(Dir());
  EXPECT_EQ(Read("b"), "b of 3");
  EXPECT_FALSE(Has("ver.superseded"));

  WriteList(Dir() + "ver.new", 3, {{"a", "a of 2"}, {"b", "b of 3"}});
  ASSERT_EQ(Read("ver.new"), list3);
  Trial::Supersede(Dir(), Dir() + "ver.new");
  EXPECT_FALSE(Has("ver.superseded")) << "the same list replaces nothing";

  WriteList(Dir() + "ver.new", 4, {{"a", "a of 2"}});
  Trial::Supersede(Dir(), Dir() + "ver.new");
  dir_.Write("ver", "\x04\x00\x00\x00\x09");  // damaged
  EXPECT_TRUE(Trial::RemoveSuperseded(Dir()).empty());
  EXPECT_EQ(Read("b"), "b of 3");
  EXPECT_TRUE(Has("ver.superseded")) << "kept for a pass that can read the installed list";
}

}  // namespace
