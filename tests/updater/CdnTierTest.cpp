// The CDN tier: the shipped nginx site as the origin, two Varnish edges with the shipped edge
// configuration in front of it, and many `vestra play` processes updating through the edges (both
// edges in each player's base-URL list, in either order) while a new release is published with
// `vestra pack`. Every player must end on a complete release (the one it started to fetch or the
// newer one, never a mix), no download may fail its check on bytes of the newest release (an
// edge serving stale bytes), and in a second wave the edges answer at least 95% of the content
// requests (the origin's access log counts what reached it). The figures are printed.
//
// Short form by default (a few dozen passes per wave); VESTRA_LONG_TESTS=1 runs 200 per wave
// (docs/deploy.md, "Testing the tier").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "tests/support/NginxServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/VarnishServer.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VDisk.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 16;

bool LongForm() {
  const char* v = std::getenv("VESTRA_LONG_TESTS");
  return v && *v && std::string(v) != "0";
}

// The releases' source: one text file per folder (so one bundle per folder); `changed` folders
// get the version's own text.
void WriteSource(const fs::path& src, int version, const std::set<int>& changed) {
  fs::remove_all(src);
  std::mt19937 random(1234);
  for (int i = 0; i < kFolders; ++i) {
    std::string text(3000, ' ');
    for (char& c : text) c = char('a' + random() % 26);
    const bool mine = changed.count(i) > 0;
    vestra::test::WriteFile(src / "Assets/Game" / ("F" + std::to_string(i)) / "data.txt",
                            (mine ? "v" + std::to_string(version) + " " : std::string("v1 ")) + text);
  }
}

// name -> hash text of a version list.
std::map<std::string, std::string> Hashes(const fs::path& ver) {
  std::map<std::string, std::string> out;
  for (const Tessel::VFilePtr& f : Tessel::Versions::LoadVersions(ver.string())) out[f->name] = f->hash;
  return out;
}

// The version of the complete release installed in dlc, or -1 with why: "ver" must be one of the
// published lists byte for byte, and every file it names must have its listed CRC-32, read
// loose when a loose copy is there (the loader opens those first), else from the disk "res".
int InstalledRelease(const fs::path& dlc, const std::map<int, std::string>& lists, std::string* why) {
  const std::string ver = vestra::test::ReadFile(dlc / "ver");
  int version = -1;
  for (const auto& [v, bytes] : lists)
    if (bytes == ver) version = v;
  if (version < 0) {
    *why = "ver is none of the published lists";
    return -1;
  }
  Tessel::VDisk disk;
  try {
    disk.Load((dlc / "res").string());
  } catch (const std::exception& e) {
    *why = std::string("res cannot be read: ") + e.what();
    return -1;
  }
  const std::string res = vestra::test::ReadFile(dlc / "res");
  for (const Tessel::VFilePtr& f : Tessel::Versions::LoadVersions((dlc / "ver").string())) {
    if (f->name == Tessel::Versions::Dataname) continue;
    std::string bytes;
    if (fs::exists(dlc / f->name)) {
      bytes = vestra::test::ReadFile(dlc / f->name);
    } else {
      Tessel::VFilePtr record = disk.GetFile((dlc / f->name).string());
      if (!record || record->offset < 0 || uint64_t(record->offset + record->len) > res.size()) {
        *why = f->name + " is neither loose nor in res";
        return -1;
      }
      bytes = res.substr(size_t(record->offset), size_t(record->len));
    }
    if (!Tessel::Utility::EqualsIgnoreCase(Tessel::Utility::GetCRC32Hash(std::string_view(bytes)), f->hash)) {
      *why = f->name + " does not have the CRC-32 of release " + std::to_string(version);
      return -1;
    }
  }
  return version;
}

// Content requests (with ?v=) in an access log from byte `from` on.
size_t ContentRequests(const std::string& log, size_t from) {
  size_t n = 0;
  for (size_t at = log.find("?v=", from); at != std::string::npos; at = log.find("?v=", at + 3)) ++n;
  return n;
}

TEST(CdnTierTest, PlayersThroughTwoEdgesEndOnCompleteReleasesAcrossAPublishAndTheEdgesTakeTheLoad) {
  if (!vestra::test::VarnishServer::Available()) GTEST_SKIP() << "varnish is not installed: run ./run setup";
  if (!vestra::test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed: run ./run setup";
  const int wave = LongForm() ? 200 : 24;
  const int pool = 6;
  vestra::test::TempDir dir;
  const fs::path root = dir.path();
  const fs::path platformDir = root / "origin/hot/DLC/Linux";
  fs::create_directories(root / "origin/hot/DLC");
  std::map<int, std::string> lists;  // version -> its "ver"
  auto pack = [&](int version, const std::set<int>& changed, const fs::path& out) {
    WriteSource(root / "src", version, changed);
    auto run = vestra::test::RunProcess({VESTRA_EXECUTABLE, "-q", "pack", (root / "src").string(), out.string(),
                                         "--version", std::to_string(version)});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    lists[version] = vestra::test::ReadFile(out / "ver");
  };
  // v1 is packaged with the player; v2 is on the origin when the first wave starts, v3 is
  // published in its middle (changing half of v2's changes again, and others).
  pack(1, {}, root / "app/data");
  fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", root / "app/builtin", fs::copy_options::recursive);
  pack(2, {0, 1, 2, 3, 4, 5, 6, 7}, platformDir);
  const std::map<std::string, std::string> v2 = Hashes(platformDir / "ver");
  const std::set<int> changed3 = {4, 5, 6, 7, 8, 9, 10, 11};
  pack(3, changed3, root / "staged3");  // the same pack as the one published below
  const std::map<std::string, std::string> v3 = Hashes(root / "staged3/ver");

  vestra::test::NginxServer::Options logged;
  logged.accessLog = true;
  vestra::test::NginxServer origin(root / "origin", logged);
  vestra::test::VarnishServer edgeA("127.0.0.1", origin.port());
  vestra::test::VarnishServer edgeB("127.0.0.1", origin.port());
  const std::string a = edgeA.Url("/hot/DLC/"), b = edgeB.Url("/hot/DLC/");

  struct Outcome {
    int version = -1;
    std::string why, out;
    int status = -1;
  };
  // Runs `count` passes from a pool of processes; before pass `publishAt` starts, v3 is
  // published (the other players go on meanwhile).
  auto runWave = [&](const std::string& name, int count, int publishAt) {
    std::vector<Outcome> outcomes(static_cast<size_t>(count));
    std::atomic<int> next{0};
    auto worker = [&] {
      for (int i = next++; i < count; i = next++) {
        if (i == publishAt) {
          WriteSource(root / "src", 3, changed3);
          auto run = vestra::test::RunProcess({VESTRA_EXECUTABLE, "-q", "pack", (root / "src").string(),
                                               platformDir.string(), "--version", "3"});
          EXPECT_EQ(run.status, 0) << run.out << run.err;
          EXPECT_EQ(vestra::test::ReadFile(platformDir / "ver"), lists.at(3)) << "packed as staged";
        }
        const fs::path data = root / name / std::to_string(i);
        vestra::test::RunOptions options;
        options.errors = vestra::test::Errors::IntoOutput;
        auto run = vestra::test::RunProcess(
            {VESTRA_EXECUTABLE, "play", "--app", (root / "app").string(), "--data", data.string(), "--platform",
             "LinuxPlayer", "--base-url", i % 2 ? a : b, "--base-url", i % 2 ? b : a, "--ui", "lines", "--answer", "ok",
             "--timeout", "120"},
            options);
        Outcome& o = outcomes[size_t(i)];
        o.status = run.status;
        o.out = run.out;
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < pool; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    platform::engine::ConsoleCapture quiet;  // the list reader's lines
    for (int i = 0; i < count; ++i) {
      const fs::path data = root / name / std::to_string(i);
      outcomes[size_t(i)].version = InstalledRelease(data / "DLC", lists, &outcomes[size_t(i)].why);
      fs::remove_all(data);
    }
    return outcomes;
  };

  // Check failures of the players: a file of the newest release that failed its check got stale
  // bytes from an edge; one of the release before was asked for just as the newer one replaced it
  // on the origin (the player holds the older list; its next pass fetches the new one).
  auto checkFailures = [&](const std::vector<Outcome>& outcomes, int* window) {
    std::set<std::string> newest, older;
    for (const auto& [n, h] : v3) newest.insert(n + "?v=" + h);
    for (const auto& [n, h] : v2) older.insert(n + "?v=" + h);
    for (const Outcome& o : outcomes) {
      for (size_t at = o.out.find("Download Error:"); at != std::string::npos; at = o.out.find("Download Error:", at + 1)) {
        const std::string line = o.out.substr(at, o.out.find('\n', at) - at);
        if (line.find("下载文件") == std::string::npos && line.find("SHA-256") == std::string::npos) continue;
        const size_t slash = line.rfind('/', line.find(','));
        const std::string file = line.substr(slash + 1, line.find(',') - slash - 1);
        const bool ofOlder = older.count(file) && !newest.count(file);
        EXPECT_TRUE(ofOlder) << "a file of the newest release failed its check (stale edge bytes): " << line;
        if (ofOlder) ++*window;
      }
    }
  };

  // Wave 1: v1 -> v2, and v1 -> v3 once v3 is out.
  const size_t mark1 = 0;
  std::vector<Outcome> first = runWave("wave1", wave, wave / 2);
  int counts[4] = {0, 0, 0, 0};
  for (const Outcome& o : first) {
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(o.version == 2 || o.version == 3) << o.why << "\n" << o.out;
    if (o.version >= 0 && o.version < 4) ++counts[o.version];
  }
  int window = 0;
  checkFailures(first, &window);
  const std::string log1 = origin.AccessLog();
  const size_t origin1 = ContentRequests(log1, mark1);

  // Wave 2: every player updates v1 -> v3, which the edges already hold.
  const int64_t hitsBefore = edgeA.Counter("MAIN.cache_hit") + edgeB.Counter("MAIN.cache_hit");
  const int64_t missesBefore = edgeA.Counter("MAIN.cache_miss") + edgeB.Counter("MAIN.cache_miss");
  std::vector<Outcome> second = runWave("wave2", wave, -1);
  for (const Outcome& o : second) {
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.version, 3) << o.why << "\n" << o.out;
  }
  checkFailures(second, &window);
  const size_t origin2 = ContentRequests(origin.AccessLog(), log1.size());
  const int64_t hits = edgeA.Counter("MAIN.cache_hit") + edgeB.Counter("MAIN.cache_hit") - hitsBefore;
  const int64_t misses = edgeA.Counter("MAIN.cache_miss") + edgeB.Counter("MAIN.cache_miss") - missesBefore;
  const int64_t asked = hits + misses;
  const double offload = asked > 0 ? 1.0 - double(origin2) / double(asked) : 0;
  std::printf(
      "REPORT cdn tier: %d + %d passes through 2 edges; wave 1 ended on v2 %d, v3 %d; %d check failures of files "
      "asked for as v3 replaced v2; origin content requests wave 1 %zu, wave 2 %zu of %lld content requests at the "
      "edges (%lld hits, %lld misses): %.1f%% answered by the edges\n",
      wave, wave, counts[2], counts[3], window, origin1, origin2, (long long)asked, (long long)hits,
      (long long)misses, 100 * offload);
  EXPECT_GT(asked, 0);
  EXPECT_GE(offload, 0.95) << "the edges answered too few content requests of the second wave";
}

}  // namespace
