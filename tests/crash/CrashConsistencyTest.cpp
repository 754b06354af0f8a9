// Crash consistency of the update pass: kill -9 at random moments, then look at what is on disk.
//
// Two releases of a small game are packed (release 2 changes two bundles, adds one, drops one
// and keeps three), release 1 is installed in the data directory, and release 2 is served. Then,
// a bounded number of times, from that installed state:
//   - the fold of the downloads into the virtual disk (crash_fold_driver, the updater's fold on
//     its own) is killed at a random microsecond of its run, or
//   - the player (`vestra play`) is killed at a random moment of its whole update pass;
// after each kill every file of the data directory must be release 1's or release 2's version of
// itself, complete and CRC-correct, no file both releases have may be missing, and a "ver" that
// says 2 must mean release 2's content; and the next pass of the player, left to finish, must
// leave release 2 complete. Release 3 (one bundle of release 1 changed) stays loose beside the
// disk: after a kill during its pass the loose records must describe their files, a pass with
// release 1's list served again (a rollback) must leave release 1's content, and a pass with
// release 3's list then installs it. The removal of the files that only a replaced list names
// (crash_trial_driver clean) killed at any moment leaves release 2 whole. Kill moments come from a seeded generator (VESTRA_CRASH_SEED, default
// 1): a failure names its seed, kill and moment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/BinaryWriter.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"
#include "vestra/tools/packer/Packer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "vestra/update/Trial.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VDisk.h"
#include "vestra/update/VFile.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::RunResult;

struct Record {
  int64_t len = 0;
  std::string hash;
  bool Is(int64_t l, std::string_view h) const { return len == l && Tessel::Utility::EqualsIgnoreCase(hash, h); }
};
using Records = std::map<std::string, Record>;  // the bundles of a list, by name ("res" left out)

Records ReadList(const fs::path& path) {
  platform::io::FileStream stream(path.string(), platform::io::FileMode::Open);
  platform::io::BinaryReader reader(stream);
  reader.ReadInt32();
  int32_t count = reader.ReadInt32();
  Records records;
  for (int32_t i = 0; i < count; ++i) {
    Tessel::VFile file;
    file.Deserialize(reader);
    if (file.name != Tessel::Versions::Dataname) records[file.name] = {file.len, file.hash};
  }
  return records;
}

std::string Bytes(const fs::path& path, int64_t offset = 0, int64_t len = -1) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  if (len < 0) len = int64_t(fs::file_size(path)) - offset;
  out.resize(size_t(std::max<int64_t>(len, 0)));
  std::fseek(f, long(offset), SEEK_SET);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return out;
}

std::string Hash(std::string_view bytes) { return Tessel::Utility::GetCRC32Hash(bytes); }

// Runs argv with its standard output and error in one stream; with killAfter, SIGKILL that many
// seconds after the start (if it still runs). A run still going after two minutes is ended.
RunResult RunChild(const std::vector<std::string>& argv, std::optional<double> killAfter) {
  vestra::test::RunOptions options;
  options.errors = vestra::test::Errors::IntoOutput;
  options.killAfter = killAfter;
  options.timeout = 120;
  return vestra::test::RunProcess(argv, options);
}

// What a look at the data directory found: where each bundle's content is served from and
// everything that is wrong.
struct Look {
  int32_t version = -1;
  std::map<std::string, std::string> served;  // name -> "old" or "new" (as served: loose file, else disk)
  std::vector<std::string> problems;
  std::string Report() const {
    std::string out;
    for (const auto& p : problems) out += "  " + p + "\n";
    return out;
  }
};

const char* VersionOf(const std::string& name, int64_t len, std::string_view hash, const Records& old,
                      const Records& next) {
  if (auto it = next.find(name); it != next.end() && it->second.Is(len, hash)) return "new";
  if (auto it = old.find(name); it != old.end() && it->second.Is(len, hash)) return "old";
  return nullptr;
}

// The loose records: every one that vouches (not a "replacing" mark) must describe its file.
void InspectLooseRecords(const fs::path& dlc, Look& look) {
  const fs::path path = dlc / (std::string(Tessel::Versions::Dataname) + Tessel::Versions::LooseSuffix);
  if (!fs::is_regular_file(path)) return;
  try {
    platform::io::FileStream stream(path.string(), platform::io::FileMode::Open);
    platform::io::BinaryReader reader(stream);
    const int32_t count = reader.ReadInt32();
    for (int32_t i = 0; i < count; ++i) {
      Tessel::VFile file;
      file.Deserialize(reader);
      if (file.hash == Tessel::Versions::Replacing || !fs::is_regular_file(dlc / file.name)) continue;
      const std::string bytes = Bytes(dlc / file.name);
      if (!Record{file.len, file.hash}.Is(int64_t(bytes.size()), Hash(bytes)))
        look.problems.push_back("res.loose records " + file.name + " as " + std::to_string(file.len) + " bytes of CRC " +
                                file.hash + ", but the file holds " + std::to_string(bytes.size()) + " bytes of CRC " +
                                Hash(bytes));
    }
  } catch (const platform::io::IOException&) {
    // A damaged file of records is ignored by the pass (docs/formats-versions.md).
  }
}

// diskBase: the release the disk itself holds when it is neither (its records shadowed by loose files).
Look Inspect(const fs::path& dlc, const Records& old, const Records& next, int32_t newVersion = 2,
             int32_t oldVersion = 1, const Records* diskBase = nullptr) {
  Look look;
  InspectLooseRecords(dlc, look);
  std::set<std::string> names;
  for (const auto& [name, record] : old) names.insert(name);
  for (const auto& [name, record] : next) names.insert(name);

  // The disk: it must load, and every record must hold its own content, of one release.
  std::map<std::string, std::string> onDisk;
  const fs::path res = dlc / Tessel::Versions::Dataname;
  if (!fs::exists(res)) {
    look.problems.push_back("res is missing");
  } else {
    Tessel::VDisk disk;
    try {
      disk.Load(res.string());
      for (const auto& file : disk.files()) {
        if (!Tessel::UnsafeNameReason(file->name).empty()) continue;
        std::string bytes = Bytes(res, file->offset, file->len);
        if (int64_t(bytes.size()) != file->len) {
          look.problems.push_back("res: record " + file->name + " runs past the end of the file");
          continue;
        }
        if (!Tessel::Utility::EqualsIgnoreCase(Hash(bytes), file->hash)) {
          look.problems.push_back("res: record " + file->name + " holds content of CRC " + Hash(bytes) +
                                  ", its record says " + file->hash);
          continue;
        }
        const char* v = VersionOf(file->name, file->len, file->hash, old, next);
        if (auto it = diskBase ? diskBase->find(file->name) : Records::const_iterator();
            !v && diskBase && it != diskBase->end() && it->second.Is(file->len, file->hash))
          v = "base";
        if (!v) look.problems.push_back("res: record " + file->name + " is neither release's version");
        else onDisk[file->name] = v;
      }
    } catch (const platform::io::IOException& e) {
      look.problems.push_back(std::string("res does not load: ") + e.what());
    }
  }

  // Loose files shadow the disk: each must be a complete version of one release.
  for (const auto& name : names) {
    const fs::path loose = dlc / name;
    if (!fs::is_regular_file(loose)) {
      if (auto it = onDisk.find(name); it != onDisk.end()) look.served[name] = it->second;
      continue;
    }
    std::string bytes = Bytes(loose);
    const char* v = VersionOf(name, int64_t(bytes.size()), Hash(bytes), old, next);
    if (!v) {
      look.problems.push_back("loose file " + name + " (" + std::to_string(bytes.size()) + " bytes, CRC " +
                              Hash(bytes) + ") is neither release's version, and it shadows the disk");
      continue;
    }
    look.served[name] = v;
  }

  // Nothing both releases have may be lost.
  for (const auto& [name, record] : next)
    if (old.count(name) && !look.served.count(name)) look.problems.push_back(name + " is gone");

  // The version the list claims must be the content there is.
  look.version = Tessel::Versions::LoadVersion((dlc / Tessel::Versions::Filename).string());
  if (look.version != oldVersion && look.version != newVersion) {
    look.problems.push_back("ver says version " + std::to_string(look.version));
  } else if (look.version == newVersion) {
    for (const auto& [name, record] : next) {
      auto it = look.served.find(name);
      if (it == look.served.end() || it->second != "new")
        look.problems.push_back("ver says " + std::to_string(newVersion) + ", but " + name + " is " +
                                (it == look.served.end() ? std::string("missing") : "release 1's"));
    }
  }
  return look;
}

std::string Tail(const std::string& text, size_t lines = 15) {
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

class CrashConsistencyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new vestra::test::TempDir();
    platform::engine::ConsoleCapture quiet;
    // Release 1: six bundles of incompressible bytes. Release 2 keeps B0, B2, B3, changes B1 and
    // B4, drops B5 and adds B6 (and so has a new manifest bundle).
    auto write = [](const fs::path& file, size_t size, unsigned seed) {
      std::string bytes(size, '\0');
      std::mt19937 random(seed);
      for (char& c : bytes) c = char(random());
      vestra::test::WriteFile(file, bytes);
    };
    const size_t size = 1 << 20;
    for (int b = 0; b < 6; ++b) write(*root_ / ("src1/Assets/Game/B" + std::to_string(b) + "/data.bytes"), size, 10 + b);
    for (int b : {0, 1, 2, 3, 4, 6}) {
      unsigned seed = (b == 1 || b == 4 || b == 6) ? 100 + b : 10 + b;
      write(*root_ / ("src2/Assets/Game/B" + std::to_string(b) + "/data.bytes"), size, seed);
    }
    // Release 3: release 1 with B0 changed, small enough for its download to stay loose beside
    // the disk, recorded in "res.loose" (a sixth of the disk; the player folds at a quarter).
    for (int b = 0; b < 6; ++b)
      write(*root_ / ("src3/Assets/Game/B" + std::to_string(b) + "/data.bytes"), size, b == 0 ? 200 : 10 + b);
    for (int release : {1, 2, 3}) {
      const fs::path out = *root_ / ("server" + std::to_string(release) + "/hot/DLC/Linux");
      auto packed = Tessel::Pack((*root_ / ("src" + std::to_string(release))).string(), out.string());
      Tessel::Versions::BuildVersions(out.string(), packed.bundles, release);
    }
    old_ = new Records(ReadList(Release(1) / "ver"));
    next_ = new Records(ReadList(Release(2) / "ver"));
    third_ = new Records(ReadList(Release(3) / "ver"));
    server_ = new vestra::test::TestServer();
    server_->ServeDirectory(*root_ / "server2");
    server1_ = new vestra::test::TestServer();
    server1_->ServeDirectory(*root_ / "server1");
    server3_ = new vestra::test::TestServer();
    server3_->ServeDirectory(*root_ / "server3");
    fs::create_directories(*root_ / "app/data");
    fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", *root_ / "app/builtin",
             fs::copy_options::recursive);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete server1_;
    delete server3_;
    delete third_;
    delete old_;
    delete next_;
    delete root_;
  }

  static fs::path Release(int n) { return *root_ / ("server" + std::to_string(n) + "/hot/DLC/Linux"); }
  fs::path Dlc() const { return *root_ / "data/DLC"; }

  // Release 1 as an earlier pass installed it: its list and its disk.
  void InstallRelease1() const {
    fs::remove_all(*root_ / "data");
    fs::create_directories(Dlc());
    fs::copy_file(Release(1) / "ver", Dlc() / "ver");
    fs::copy_file(Release(1) / "res", Dlc() / "res");
  }
  // What the downloads of release 2 leave before the fold: its changed bundles as loose files.
  void DownloadsDone() const {
    for (const auto& [name, record] : *next_) {
      auto it = old_->find(name);
      if (it == old_->end() || !it->second.Is(record.len, record.hash)) fs::copy_file(Release(2) / name, Dlc() / name);
    }
  }

  // Release 3 as a completed pass left it and the game committed it: release 1's disk, release 3's
  // changed bundle loose beside it, recorded in "res.loose".
  void InstallRelease3Loose() const {
    InstallRelease1();
    fs::copy_file(Release(3) / "ver", Dlc() / "ver", fs::copy_options::overwrite_existing);
    platform::io::FileStream out((Dlc() / "res.loose").string(), platform::io::FileMode::Create);
    platform::io::BinaryWriter writer(out);
    std::vector<Tessel::VFile> records;
    for (const auto& [name, record] : *third_) {
      auto it = old_->find(name);
      if (it != old_->end() && it->second.Is(record.len, record.hash)) continue;
      fs::copy_file(Release(3) / name, Dlc() / name);
      Tessel::VFile file;
      file.name = name;
      file.len = record.len;
      file.hash = record.hash;
      records.push_back(file);
    }
    writer.Write(int32_t(records.size()));
    for (const auto& file : records) file.Serialize(writer);
    out.Dispose();
  }
  // The next start: with no server answering it starts offline on the installed version, which
  // it must find complete.
  std::vector<std::string> OfflineStart() const {
    return {VESTRA_EXECUTABLE, "play", "--app", (*root_ / "app").string(), "--data", (*root_ / "data").string(),
            "--platform", "LinuxPlayer", "--base-url", "http://127.0.0.1:9/hot/DLC/", "--timeout", "60",
            "--ui", "lines", "--answer", "no", "--offline-start"};
  }
  // Every file of the release the look's "ver" names is served as that release's.
  static void ExpectWhole(const Look& look, int32_t version, const Records& records, const Records& other,
                          const char* label, const std::string& context) {
    ASSERT_EQ(look.version, version) << context;
    for (const auto& [name, record] : records) {
      auto it = look.served.find(name);
      auto same = other.find(name);
      const bool both = same != other.end() && same->second.Is(record.len, record.hash);
      EXPECT_TRUE(it != look.served.end() && (it->second == label || both))
          << context << name << " is not release " << version << "'s";
    }
  }
  void Snapshot(const fs::path& to) const {
    fs::remove_all(to);
    fs::copy(*root_ / "data", to, fs::copy_options::recursive);
  }
  void Bring(const fs::path& from) const {
    fs::remove_all(*root_ / "data");
    fs::copy(from, *root_ / "data", fs::copy_options::recursive);
  }

  std::vector<std::string> Player(const vestra::test::TestServer* server = server_) const {
    return {VESTRA_EXECUTABLE, "play", "--app", (*root_ / "app").string(), "--data", (*root_ / "data").string(),
            "--platform", "LinuxPlayer", "--base-url", server->Url("/hot/DLC/"), "--timeout", "60",
            "--ui", "lines", "--answer", "ok"};
  }

  // The next pass, left to finish, must leave release 2 complete.
  void ExpectRepaired(const std::string& context) const {
    RunResult pass = RunChild(Player(), std::nullopt);
    ASSERT_EQ(pass.status, 0) << context << "the next pass failed:\n" << Tail(pass.out);
    Look look = Inspect(Dlc(), *old_, *next_);
    EXPECT_TRUE(look.problems.empty()) << context << "after the next pass:\n" << look.Report() << Tail(pass.out);
    EXPECT_EQ(look.version, 2) << context;
    for (const auto& [name, record] : *next_)
      EXPECT_EQ(look.served[name], "new") << context << name << " after the next pass";
  }

  static unsigned Seed() {
    const char* s = std::getenv("VESTRA_CRASH_SEED");
    return s && *s ? unsigned(std::strtoul(s, nullptr, 10)) : 1u;
  }

  static vestra::test::TempDir* root_;
  static vestra::test::TestServer* server_;
  static vestra::test::TestServer* server1_;  // release 1 served again (a rollback)
  static vestra::test::TestServer* server3_;
  static Records* old_;
  static Records* next_;
  static Records* third_;
};

vestra::test::TempDir* CrashConsistencyTest::root_ = nullptr;
vestra::test::TestServer* CrashConsistencyTest::server_ = nullptr;
Records* CrashConsistencyTest::old_ = nullptr;
Records* CrashConsistencyTest::next_ = nullptr;
vestra::test::TestServer* CrashConsistencyTest::server1_ = nullptr;
vestra::test::TestServer* CrashConsistencyTest::server3_ = nullptr;
Records* CrashConsistencyTest::third_ = nullptr;

TEST_F(CrashConsistencyTest, AFoldKilledAtAnyMomentLeavesEachFileOneReleaseAndTheNextPassRepairsIt) {
  const std::string list = (*root_ / "ver.update").string();
  fs::copy_file(Release(2) / "ver", list, fs::copy_options::overwrite_existing);
  auto fold = [&](long killAfter) {
    return RunChild({CRASH_FOLD_DRIVER, Dlc().string(), list, std::to_string(killAfter)}, std::nullopt);
  };

  // A fold left alone gives release 2 on the disk: it also says how long a fold takes.
  InstallRelease1();
  DownloadsDone();
  RunResult whole = fold(0);
  ASSERT_EQ(whole.status, 0) << whole.out;
  long micros = 0;
  ASSERT_EQ(std::sscanf(whole.out.c_str(), "fold %ld", &micros), 1) << whole.out;
  Look done = Inspect(Dlc(), *old_, *next_);
  ASSERT_TRUE(done.problems.empty()) << done.Report();
  for (const auto& [name, record] : *next_) EXPECT_EQ(done.served[name], "new") << name;

  const unsigned seed = Seed();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(1, std::max<long>(2, micros * 11 / 10));
  constexpr int kKills = 16;
  int landed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const long at = moment(random);
    const std::string context = "seed " + std::to_string(seed) + ", fold kill " + std::to_string(kill) + " at " +
                                std::to_string(at) + " us of a " + std::to_string(micros) + " us fold: ";
    InstallRelease1();
    DownloadsDone();
    RunResult run = fold(at);
    if (!run.killed && run.status != -1) {
      ASSERT_EQ(run.status, 0) << context << run.out;
    } else {
      ++landed;
    }
    Look look = Inspect(Dlc(), *old_, *next_);
    EXPECT_TRUE(look.problems.empty()) << context << "after the kill:\n" << look.Report();
    ExpectRepaired(context);
    if (HasFatalFailure()) return;
  }
  RecordProperty("fold_kills_landed", landed);
}

TEST_F(CrashConsistencyTest, APlayerKilledAtAnyMomentOfItsPassLeavesEachFileOneReleaseAndTheNextPassRepairsIt) {
  // A pass left alone installs release 2; it also says how long a pass takes.
  InstallRelease1();
  RunResult whole = RunChild(Player(), std::nullopt);
  ASSERT_EQ(whole.status, 0) << Tail(whole.out);
  Look done = Inspect(Dlc(), *old_, *next_);
  ASSERT_TRUE(done.problems.empty()) << done.Report();
  ASSERT_EQ(done.version, 2);

  const unsigned seed = Seed();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.02, whole.seconds * 1.1);
  constexpr int kKills = 12;
  for (int kill = 0; kill < kKills; ++kill) {
    const double at = moment(random);
    const std::string context = "seed " + std::to_string(seed) + ", player kill " + std::to_string(kill) + " at " +
                                std::to_string(at) + " s of a " + std::to_string(whole.seconds) + " s pass: ";
    InstallRelease1();
    RunResult run = RunChild(Player(), at);
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << context << Tail(run.out);
    }
    Look look = Inspect(Dlc(), *old_, *next_);
    EXPECT_TRUE(look.problems.empty()) << context << "after the kill:\n" << look.Report() << Tail(run.out);
    ExpectRepaired(context);
    if (HasFatalFailure()) return;
  }
}

// Release 3's small update stays loose, recorded in "res.loose". After a kill at any moment of
// that pass the records describe their files, and a pass with release 1's list served again (a
// rollback, or a cache still serving it) must leave release 1's content under "ver" 1 rather
// than hand over what the killed pass had fetched; a pass with release 3's list then installs it.
TEST_F(CrashConsistencyTest, APlayerKilledDuringALooseUpdateLeavesRecordsThatARollbackCanTrust) {
  InstallRelease1();
  RunResult whole = RunChild(Player(server3_), std::nullopt);
  ASSERT_EQ(whole.status, 0) << Tail(whole.out);
  Look done = Inspect(Dlc(), *old_, *third_, 3);
  ASSERT_TRUE(done.problems.empty()) << done.Report();
  ASSERT_EQ(done.version, 3);
  ASSERT_TRUE(fs::exists(Dlc() / "res.loose")) << "the fixture needs the update to stay loose";

  const unsigned seed = Seed();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.02, whole.seconds * 1.1);
  constexpr int kKills = 10;
  for (int kill = 0; kill < kKills; ++kill) {
    const double at = moment(random);
    const std::string context = "seed " + std::to_string(seed) + ", loose kill " + std::to_string(kill) + " at " +
                                std::to_string(at) + " s of a " + std::to_string(whole.seconds) + " s pass: ";
    InstallRelease1();
    RunResult run = RunChild(Player(server3_), at);
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << context << Tail(run.out);
    }
    Look look = Inspect(Dlc(), *old_, *third_, 3);
    EXPECT_TRUE(look.problems.empty()) << context << "after the kill:\n" << look.Report() << Tail(run.out);
    if (look.version == 1) {
      RunResult rollback = RunChild(Player(server1_), std::nullopt);
      ASSERT_EQ(rollback.status, 0) << context << "the rollback pass failed:\n" << Tail(rollback.out);
      Look back = Inspect(Dlc(), *old_, *third_, 3);
      EXPECT_TRUE(back.problems.empty()) << context << "after the rollback:\n" << back.Report() << Tail(rollback.out);
      EXPECT_EQ(back.version, 1) << context;
      for (const auto& [name, record] : *old_) {
        auto same = third_->find(name);
        if (same != third_->end() && same->second.Is(record.len, record.hash)) continue;  // one content in both
        EXPECT_EQ(back.served[name], "old") << context << name << " after the rollback\n" << Tail(rollback.out);
      }
    }
    RunResult pass = RunChild(Player(server3_), std::nullopt);
    ASSERT_EQ(pass.status, 0) << context << "the next pass failed:\n" << Tail(pass.out);
    Look next = Inspect(Dlc(), *old_, *third_, 3);
    EXPECT_TRUE(next.problems.empty()) << context << "after the next pass:\n" << next.Report() << Tail(pass.out);
    EXPECT_EQ(next.version, 3) << context;
    for (const auto& [name, record] : *third_)
      EXPECT_EQ(next.served[name], "new") << context << name << " after the next pass";
    if (HasFatalFailure()) return;
  }
}

}  // namespace

namespace {

// A pass that installs release 2 over release 3 (whose changed bundle is a loose file) keeps
// release 3 until release 2 proves itself. Killed at any moment, the next start (offline, on what
// is installed) runs release 3 or release 2 whole, never neither.
TEST_F(CrashConsistencyTest, APlayerKilledWhileItInstallsAVersionOnTrialLeavesTheOldOrTheNewVersionWhole) {
  InstallRelease3Loose();
  RunResult whole = RunChild(Player(), std::nullopt);
  ASSERT_EQ(whole.status, 0) << Tail(whole.out);
  ASSERT_TRUE(fs::exists(Dlc() / "ver.good")) << "release 3 is kept while release 2 is on trial";

  const unsigned seed = Seed();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.02, whole.seconds * 1.1);
  constexpr int kKills = 10;
  for (int kill = 0; kill < kKills; ++kill) {
    const double at = moment(random);
    const std::string context = "seed " + std::to_string(seed) + ", trial install kill " + std::to_string(kill) +
                                " at " + std::to_string(at) + " s of a " + std::to_string(whole.seconds) + " s pass: ";
    InstallRelease3Loose();
    RunResult run = RunChild(Player(), at);
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << context << Tail(run.out);
    }
    RunResult start = RunChild(OfflineStart(), std::nullopt);
    ASSERT_EQ(start.status, 0) << context << "the next start found no whole version:\n" << Tail(start.out);
    Look look = Inspect(Dlc(), *third_, *next_, 2, 3, old_);
    EXPECT_TRUE(look.problems.empty()) << context << "after the next start:\n" << look.Report() << Tail(start.out);
    if (look.version == 3) ExpectWhole(look, 3, *third_, *next_, "old", context);
    else ExpectWhole(look, 2, *next_, *third_, "new", context);
    if (HasFatalFailure()) return;
  }
}

// Release 2 on trial over release 3: a rollback (its starts used up) and a commit (it reported
// healthy), each killed at any moment. The next start finishes the rollback (release 3 whole, and
// release 2's list refused) or has either release whole after the commit.
TEST_F(CrashConsistencyTest, ARollbackOrACommitKilledAtAnyMomentLeavesAWholeVersion) {
  InstallRelease3Loose();
  RunResult pass = RunChild(Player(), std::nullopt);
  ASSERT_EQ(pass.status, 0) << Tail(pass.out);
  const std::string dlc = Dlc().string() + "/";
  ASSERT_TRUE(Tessel::Trial::CountStart(dlc)) << "release 2 is on trial";  // one start, never healthy
  const fs::path onTrial = *root_ / "on-trial";
  Snapshot(onTrial);
  const std::string release2 = Tessel::Trial::HashOf((Release(2) / "ver").string());

  // A limit of one start: the recovery rolls release 2 back; after a commit the next start has five.
  auto step = [&](const char* action, long killAfter, const char* limit = "1") {
    return RunChild({CRASH_TRIAL_DRIVER, Dlc().string(), action, limit, std::to_string(killAfter)}, std::nullopt);
  };
  const unsigned seed = Seed();
  std::mt19937 random(seed);
  for (const char* action : {"recover", "commit"}) {
    Bring(onTrial);
    RunResult timed = step(action, 0);
    ASSERT_EQ(timed.status, 0) << timed.out;
    long micros = 0;
    ASSERT_EQ(std::sscanf(timed.out.c_str() + std::string(action).size(), " %ld", &micros), 1) << timed.out;
    std::uniform_int_distribution<long> moment(1, std::max<long>(2, micros * 11 / 10));
    constexpr int kKills = 12;
    for (int kill = 0; kill < kKills; ++kill) {
      const long at = moment(random);
      const std::string context = "seed " + std::to_string(seed) + ", " + action + " kill " + std::to_string(kill) +
                                  " at " + std::to_string(at) + " us of " + std::to_string(micros) + " us: ";
      Bring(onTrial);
      RunResult run = step(action, at);
      if (!run.killed && run.status != -1) {
        ASSERT_EQ(run.status, 0) << context << run.out;
      }
      RunResult next = step("recover", 0, std::string(action) == "commit" ? "5" : "1");  // the next start
      ASSERT_EQ(next.status, 0) << context << next.out;
      Look look = Inspect(Dlc(), *third_, *next_, 2, 3, old_);
      EXPECT_TRUE(look.problems.empty()) << context << look.Report();
      if (std::string(action) == "recover") {
        ExpectWhole(look, 3, *third_, *next_, "old", context);
        EXPECT_TRUE(Tessel::Trial::IsRefused(dlc, release2)) << context;
      } else {
        ExpectWhole(look, 2, *next_, *third_, "new", context);
        EXPECT_FALSE(Tessel::Trial::IsRefused(dlc, release2)) << context;
      }
      RunResult start = RunChild(OfflineStart(), std::nullopt);
      EXPECT_EQ(start.status, 0) << context << "the installed version does not start:\n" << Tail(start.out);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

namespace {

// Release 2 installed over release 1, whose list ("ver.superseded") also named 300 loose files
// release 2 dropped: their removal killed at any moment leaves release 2 whole, and the next
// removal (a later pass) takes the rest and the directories they leave empty.
TEST_F(CrashConsistencyTest, TheRemovalOfDroppedFilesKilledAtAnyMomentLeavesTheNewVersionWholeAndIsFinishedLater) {
  const std::string list = (*root_ / "ver.update").string();
  fs::copy_file(Release(2) / "ver", list, fs::copy_options::overwrite_existing);
  const fs::path installed = *root_ / "release2-installed";
  {
    InstallRelease1();
    DownloadsDone();
    RunResult fold = RunChild({CRASH_FOLD_DRIVER, Dlc().string(), list, "0"}, std::nullopt);
    ASSERT_EQ(fold.status, 0) << fold.out;
    fs::copy_file(Release(2) / "ver", Dlc() / "ver", fs::copy_options::overwrite_existing);
    std::vector<Tessel::VFilePtr> records;
    for (const auto& [name, record] : *old_) {
      auto f = std::make_shared<Tessel::VFile>();
      f->name = name;
      f->len = record.len;
      f->hash = record.hash;
      records.push_back(f);
    }
    for (int i = 0; i < 300; ++i) {
      const std::string content = "dropped file " + std::to_string(i);
      auto f = std::make_shared<Tessel::VFile>();
      f->name = "dropped/" + std::to_string(i % 10) + "/" + std::to_string(i) + ".oriel3d";
      f->len = int64_t(content.size());
      f->hash = Hash(content);
      vestra::test::WriteFile(Dlc() / f->name, content);
      records.push_back(f);
    }
    Tessel::VFile res;
    res.name = Tessel::Versions::Dataname;
    Tessel::Versions::WriteVersionList((Dlc() / Tessel::Trial::SupersededFilename).string(), 1, res, records);
    Snapshot(installed);
  }
  auto clean = [&](long killAfter) {
    return RunChild({CRASH_TRIAL_DRIVER, Dlc().string(), "clean", "3", std::to_string(killAfter)}, std::nullopt);
  };
  RunResult timed = clean(0);
  ASSERT_EQ(timed.status, 0) << timed.out;
  long micros = 0;
  ASSERT_EQ(std::sscanf(timed.out.c_str(), "clean %ld", &micros), 1) << timed.out;
  ASSERT_FALSE(fs::exists(Dlc() / "dropped")) << "the removal left alone takes every dropped file";

  const unsigned seed = Seed();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(1, std::max<long>(2, micros * 11 / 10));
  constexpr int kKills = 12;
  for (int kill = 0; kill < kKills; ++kill) {
    const long at = moment(random);
    const std::string context = "seed " + std::to_string(seed) + ", removal kill " + std::to_string(kill) + " at " +
                                std::to_string(at) + " us of " + std::to_string(micros) + " us: ";
    Bring(installed);
    RunResult run = clean(at);
    if (!run.killed && run.status != -1) {
      ASSERT_EQ(run.status, 0) << context << run.out;
    }
    Look look = Inspect(Dlc(), *old_, *next_);
    EXPECT_TRUE(look.problems.empty()) << context << "after the kill:\n" << look.Report();
    ExpectWhole(look, 2, *next_, *old_, "new", context);
    RunResult next = clean(0);
    ASSERT_EQ(next.status, 0) << context << next.out;
    EXPECT_FALSE(fs::exists(Dlc() / "dropped")) << context;
    EXPECT_FALSE(fs::exists(Dlc() / Tessel::Trial::SupersededFilename)) << context;
    RunResult start = RunChild(OfflineStart(), std::nullopt);
    EXPECT_EQ(start.status, 0) << context << "the installed version does not start:\n" << Tail(start.out);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
