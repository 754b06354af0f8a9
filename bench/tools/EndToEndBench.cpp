// What a player waits for, measured as the player meets it: the real `vestra play` and `vestra
// pack` run as processes (the player paces its frames at 60 a second, as it always does), against
// reference commands run as processes too, all against a local nginx with the shipped site
// configuration (tests/support/NginxServer.h). Each row prints the median of its rounds, the two
// sides of a row taking turns in one run.
//
//   v2 pass, 20 changed of 2,000 x 64 KiB, signed   vs curl --parallel --parallel-max 3 of the 21
//                                                      files + openssl dgst -sha256   at most 2.0x
//   the same over 20,000 x 4 KiB                                                      at most 3.0x
//   signed pass vs the same pass without a key (2,000 x 64 KiB)                       at most 1.1x
//   first install of one data file "res", signed    vs curl -o + openssl dgst -sha256  at most 1.0x
//   first install of 200 x 4 MiB loose (--no-vfs)   vs curl --parallel-max 3 + openssl at most 1.0x
//   up-to-date start at 2,000 and 20,000 listed files (wall, whole process)           at most 50 ms
//   memory of that start at 20,000 above the player of a one-file release, per listed file
//                                                                                     at most 1 KiB
//   vestra pack of 2,000 x 64 KiB                   vs tar cf - | zstd -3 -T4          at most 1.2x
//   vestra pack --version (also "ver" and "res")    vs the same                        at most 1.5x
//
// The first-install rows fetch the sizes of the targets, 1 GiB (one file) and 200 x 4 MiB (about
// half a minute on this machine; at most about 3 GiB in the temporary directory at once, all of it
// deleted when the row is done); VESTRA_BENCH_SMALL=1 fetches 256 MiB and 64 x 4 MiB instead, for
// a small machine or a quick look. With VESTRA_BENCH_BEFORE=<another build's vestra> the update
// rows also run that player, side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/tools/packer/Packer.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Versions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_end_to_end: %s\n", why.c_str());
  std::exit(2);
}

bool Small() {
  const char* small = std::getenv("VESTRA_BENCH_SMALL");
  return small && *small && std::string(small) != "0";
}

struct Run {
  double seconds = 0;
  long maxRssKiB = 0;
};

// Runs a program (looked up in PATH without a slash) with its output to /dev/null, or standard
// output into `out` when given; the exit status must be 0.
Run Spawn(const std::vector<std::string>& args, const fs::path& out = {}) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  if (out.empty())
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto begin = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) Fail("cannot run " + args[0]);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("lost " + args[0]);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  run.maxRssKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    Fail("failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "): " + line);
  }
  return run;
}

// A shell line (for the pipe of the pack reference).
Run Sh(const std::string& line) { return Spawn({"sh", "-c", line}); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A game whose assets are `count` files of `size` random bytes, one per folder (one bundle each).
void WriteGame(const fs::path& src, int count, size_t size, uint64_t seed) {
  for (int i = 0; i < count; ++i)
    vestra::test::WriteFile(src / ("Assets/Cards/c" + std::to_string(i) + "/card.bytes"),
                            vestra::bench::RandomBytes(size, seed + uint64_t(i)));
}

struct Release {
  fs::path dir;
  std::vector<std::string> names;  // every listed file but "res", in list order
};

Tessel::SigningKey& Key() {
  static Tessel::SigningKey key = Tessel::SigningKey::Generate();
  return key;
}

Release Pack(const fs::path& src, const fs::path& out, int version) {
  platform::engine::ConsoleCapture quiet;
  Tessel::PackOptions options;
  options.compress = false;  // random bytes: nothing to gain
  auto packed = Tessel::Pack(src.string(), out.string(), options);
  Tessel::Versions::BuildVersions(out.string(), packed.bundles, version);
  Tessel::SignRelease(out.string(), Key());
  Release release{out, {}};
  std::string text = vestra::test::ReadFile(out / "ver");
  auto list = Tessel::ReadVersionList(std::vector<uint8_t>(text.begin(), text.end()));
  if (!list.ok()) Fail("cannot read " + (out / "ver").string() + ": " + list.error());
  for (size_t i = 1; i < list.value().second.size(); ++i) release.names.push_back(list.value().second[i].name);
  return release;
}

// The list's records by name: hash text.
std::map<std::string, std::string> Hashes(const fs::path& ver) {
  std::string text = vestra::test::ReadFile(ver);
  auto list = Tessel::ReadVersionList(std::vector<uint8_t>(text.begin(), text.end()));
  if (!list.ok()) Fail("cannot read " + ver.string());
  std::map<std::string, std::string> hashes;
  for (const auto& r : list.value().second) hashes[r.name] = r.hash;
  return hashes;
}

struct World {
  vestra::test::TempDir dir;
  fs::path served, app;
  std::unique_ptr<vestra::test::NginxServer> nginx;

  World() {
    served = dir / "served";
    fs::create_directories(served / "hot/DLC");
    // The player's application directory: its built-in first scene, no packaged data.
    app = dir / "app";
    fs::create_directories(app / "data");
    fs::create_directory_symlink(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", app / "builtin");
    nginx = std::make_unique<vestra::test::NginxServer>(served);
  }
  // Serves `release` as the game `game` (its own base URL). `move`: the release directory itself
  // becomes the served one (no copy of a large release on the disk).
  std::string Serve(const std::string& game, const fs::path& release, bool move = false) {
    const fs::path to = served / game / "hot/DLC/Linux";
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    if (move) fs::rename(release, to);
    else fs::copy(release, to, fs::copy_options::recursive);
    return nginx->Url("/" + game + "/hot/DLC/");
  }
  std::string Url(const std::string& game, const std::string& name, const std::string& hash) const {
    return nginx->Url("/" + game + "/hot/DLC/Linux/" + name + (hash.empty() ? "" : "?v=" + hash));
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// A child's peak memory cannot come from wait4 here: a child made by this (large) process starts
// with its pages, and the kernel keeps that peak across exec. GNU time forks the player from its
// own small image and writes the player's peak (KiB) to a file.
long PeakKiB(const fs::path& file) {
  std::string text = vestra::test::ReadFile(file);
  return std::atol(text.c_str());
}

// `peak`: run under GNU time for the peak memory (which adds its own start, about a millisecond).
// VESTRA_BENCH_BEFORE names another build's `vestra` (an earlier commit) whose passes run in the
// same rounds and are printed beside this build's, without targets.
std::string& Player() {
  static std::string player = VESTRA_EXECUTABLE;
  return player;
}
const char* Before() {
  const char* before = std::getenv("VESTRA_BENCH_BEFORE");
  return before && *before ? before : nullptr;
}

Run Play(const std::string& baseURL, const fs::path& data, bool signedPass, bool vfs = true, bool peak = false) {
  const fs::path peakFile = TheWorld().dir / "peak.txt";
  std::vector<std::string> args = {Player(), "-q", "play", "--app", TheWorld().app.string(), "--data", data.string(),
                                   "--platform", "LinuxPlayer", "--base-url", baseURL, "--ui", "lines", "--timeout", "600"};
  if (signedPass) {
    args.push_back("--public-key");
    args.push_back(Key().Public().Hex());
  }
  if (!vfs) args.push_back("--no-vfs");
  if (!peak) return Spawn(args);
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()});
  Run run = Spawn(args);
  run.maxRssKiB = PeakKiB(peakFile);
  return run;
}

// Installs version 1 as a signed pass left it: "ver", "ver.sig" and "res" under <data>/DLC, and the
// stamp of the key its records were checked under ("res.keyid"). Without the stamp the next signed
// pass checks every installed file by its SHA-256 once (update/KeyStamp.h), a read of the whole
// disk that a player meets once after a pass without the key, not on every update.
void InstallV1(const Release& v1, const fs::path& data) {
  fs::remove_all(data);
  fs::create_directories(data / "DLC");
  for (const char* name : {"ver", "ver.sig", "res"}) fs::copy_file(v1.dir / name, data / "DLC" / name);
  Tessel::KeyStamp::Write((data / "DLC").string() + "/", Tessel::Sha256::Text(Key().Public().Id()));
}

// curl fetching `names` three at a time, then one openssl computing every file's SHA-256.
double CurlAndSha(const std::string& game, const std::vector<std::pair<std::string, std::string>>& files, const fs::path& into) {
  fs::remove_all(into);
  fs::create_directories(into);
  std::vector<std::string> curl = {"curl", "--parallel", "--parallel-max", "3", "-s", "--fail"};
  std::vector<std::string> sha = {"openssl", "dgst", "-sha256"};
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path to = into / std::to_string(i);
    curl.push_back("-o");
    curl.push_back(to.string());
    curl.push_back(TheWorld().Url(game, files[i].first, files[i].second));
    sha.push_back(to.string());
  }
  double seconds = Spawn(curl).seconds;
  seconds += Spawn(sha).seconds;
  return seconds;
}

// One game of `count` x `size`: version 1 installed, version 2 (20 files changed) served.
struct UpdateGame {
  std::string game, baseURL;
  Release v1, v2;
  std::vector<std::pair<std::string, std::string>> changed;  // name, hash text: what a pass fetches
};

UpdateGame MakeUpdateGame(const std::string& game, int count, size_t size) {
  World& world = TheWorld();
  UpdateGame g;
  g.game = game;
  const fs::path src = world.dir / (game + "-src");
  WriteGame(src, count, size, 1);
  g.v1 = Pack(src, world.dir / (game + "-v1"), 1);
  for (int i = 0; i < 20; ++i) {
    const int file = i * (count / 20) + 7;
    vestra::test::WriteFile(src / ("Assets/Cards/c" + std::to_string(file) + "/card.bytes"),
                            vestra::bench::RandomBytes(size, uint64_t(1000000 + file)));
  }
  g.v2 = Pack(src, world.dir / (game + "-v2"), 2);
  fs::remove_all(src);
  g.baseURL = world.Serve(game, g.v2.dir);
  auto before = Hashes(g.v1.dir / "ver"), after = Hashes(g.v2.dir / "ver");
  for (const std::string& name : g.v2.names)
    if (before[name] != after[name]) g.changed.push_back({name, after[name]});
  if (g.changed.size() != 21) Fail(game + ": expected 21 changed files, found " + std::to_string(g.changed.size()));
  return g;
}

void BM_UpdatePass(benchmark::State& state) {
  World& world = TheWorld();
  UpdateGame small = MakeUpdateGame("g2000", 2000, 64 << 10);
  UpdateGame many = MakeUpdateGame("g20000", 20000, 4 << 10);
  const fs::path data = world.dir / "data", curlInto = world.dir / "curl";
  std::vector<double> curlSmall, passSmall, plainSmall, curlMany, passMany, upToDateSmall, upToDateMany;
  std::vector<double> beforeSmall, beforeMany, beforeUpToDateSmall, beforeUpToDateMany;
  long rssMany = 0, rssManyBefore = 0;
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      curlSmall.push_back(CurlAndSha(small.game, small.changed, curlInto));
      InstallV1(small.v1, data);
      passSmall.push_back(Play(small.baseURL, data, true).seconds);
      upToDateSmall.push_back(Play(small.baseURL, data, true).seconds);
      InstallV1(small.v1, data);
      plainSmall.push_back(Play(small.baseURL, data, false).seconds);
      curlMany.push_back(CurlAndSha(many.game, many.changed, curlInto));
      InstallV1(many.v1, data);
      passMany.push_back(Play(many.baseURL, data, true).seconds);
      Run upToDate = Play(many.baseURL, data, true, true, round == 0);
      upToDateMany.push_back(upToDate.seconds);
      if (round == 0) rssMany = upToDate.maxRssKiB;
      if (const char* before = Before()) {
        Player() = before;
        InstallV1(small.v1, data);
        beforeSmall.push_back(Play(small.baseURL, data, true).seconds);
        beforeUpToDateSmall.push_back(Play(small.baseURL, data, true).seconds);
        InstallV1(many.v1, data);
        beforeMany.push_back(Play(many.baseURL, data, true).seconds);
        Run upToDateBefore = Play(many.baseURL, data, true, true, round == 0);
        beforeUpToDateMany.push_back(upToDateBefore.seconds);
        if (round == 0) rssManyBefore = upToDateBefore.maxRssKiB;
        Player() = VESTRA_EXECUTABLE;
      }
    }
  }
  if (Before()) {
    vestra::bench::Info("e2e before: v2 pass 20 of 2000x64KiB, signed", Median(beforeSmall) * 1e3, "ms");
    vestra::bench::Info("e2e before: v2 pass 20 of 20000x4KiB, signed", Median(beforeMany) * 1e3, "ms");
    vestra::bench::Info("e2e before: up-to-date start 2000 files", Median(beforeUpToDateSmall) * 1e3, "ms");
    vestra::bench::Info("e2e before: up-to-date start 20000 files", Median(beforeUpToDateMany) * 1e3, "ms");
  }
  // The player of a release of one listed file, up to date: what the memory per file is above.
  const fs::path oneSrc = world.dir / "one-src";
  WriteGame(oneSrc, 1, 4 << 10, 5);
  Release one = Pack(oneSrc, world.dir / "one-v1", 1);
  const std::string oneURL = world.Serve("one", one.dir);
  InstallV1(one, data);
  long rssOne = 0;
  rssOne = Play(oneURL, data, true, true, true).maxRssKiB;
  long rssOneBefore = 0;
  if (const char* before = Before()) {
    Player() = before;
    rssOneBefore = Play(oneURL, data, true, true, true).maxRssKiB;
    Player() = VESTRA_EXECUTABLE;
  }
  fs::remove_all(data);
  if (Before())
    vestra::bench::Info("e2e before: memory per listed file above the 1-file player", double(rssManyBefore - rssOneBefore) * 1024.0 / 20000.0,
                        "bytes");

  using vestra::bench::AtMost;
  vestra::bench::Info("e2e v2 pass 20 of 2000x64KiB: curl --parallel-max 3 + openssl sha256", Median(curlSmall) * 1e3, "ms");
  vestra::bench::Info("e2e v2 pass 20 of 2000x64KiB: vestra play, signed", Median(passSmall) * 1e3, "ms");
  vestra::bench::Info("e2e v2 pass 20 of 2000x64KiB: vestra play, unsigned", Median(plainSmall) * 1e3, "ms");
  vestra::bench::Info("e2e v2 pass 20 of 20000x4KiB: curl --parallel-max 3 + openssl sha256", Median(curlMany) * 1e3, "ms");
  vestra::bench::Info("e2e v2 pass 20 of 20000x4KiB: vestra play, signed", Median(passMany) * 1e3, "ms");
  vestra::bench::Info("e2e up-to-date start, 1 listed file: max RSS", double(rssOne), "KiB");
  vestra::bench::Info("e2e up-to-date start, 20000 listed files: max RSS", double(rssMany), "KiB");
  vestra::bench::Report("e2e v2 pass 20 of 2000x64KiB signed vs curl+openssl", Median(passSmall) / Median(curlSmall), AtMost, 2.0);
  vestra::bench::Report("e2e v2 pass 20 of 20000x4KiB signed vs curl+openssl", Median(passMany) / Median(curlMany), AtMost, 3.0);
  vestra::bench::Report("e2e v2 pass 2000x64KiB signed vs unsigned", Median(passSmall) / Median(plainSmall), AtMost, 1.1);
  vestra::bench::Report("e2e up-to-date start 2000 files, ms (wall)", Median(upToDateSmall) * 1e3, AtMost, 50);
  vestra::bench::Report("e2e up-to-date start 20000 files, ms (wall)", Median(upToDateMany) * 1e3, AtMost, 50);
  vestra::bench::Report("e2e memory per listed file above the 1-file player, bytes",
                        double(rssMany - rssOne) * 1024.0 / 20000.0, AtMost, 1024);
}

void BM_FirstInstall(benchmark::State& state) {
  World& world = TheWorld();
  const bool full = !Small();
  const size_t single = full ? size_t(1) << 30 : size_t(256) << 20;
  const int pieces = full ? 200 : 64;
  // One asset as big as the data file should be: one bundle, one "res" a first install fetches whole.
  const fs::path bigSrc = world.dir / "big-src";
  WriteGame(bigSrc, 1, single, 9);
  Release big = Pack(bigSrc, world.dir / "big-v1", 1);
  fs::remove_all(bigSrc);
  const std::string bigURL = world.Serve("big", big.dir, true);
  // In "res", which is all a first install with the data file fetches: not served on its own.
  fs::remove(world.served / "big/hot/DLC/Linux/assets_cards_c0.oriel3d");
  const fs::path piecesSrc = world.dir / "pieces-src";
  WriteGame(piecesSrc, pieces, size_t(4) << 20, 11);
  Release many = Pack(piecesSrc, world.dir / "pieces-v1", 1);
  fs::remove_all(piecesSrc);
  const std::string piecesURL = world.Serve("pieces", many.dir, true);
  fs::remove(world.served / "pieces/hot/DLC/Linux/res");  // a loose install (--no-vfs) fetches the files
  auto hashes = Hashes(world.served / "pieces/hot/DLC/Linux/ver");
  std::vector<std::pair<std::string, std::string>> pieceFiles;
  for (const auto& [name, hash] : hashes)
    if (name != "res") pieceFiles.push_back({name, hash});

  const fs::path data = world.dir / "data", into = world.dir / "curl";
  std::vector<double> curlBig, playBig, curlPieces, playPieces, beforeBig, beforePieces, curlOnly, opensslOnly;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      fs::remove_all(into);
      fs::create_directories(into);
      const double c = Spawn({"curl", "-s", "--fail", "-o", (into / "res").string(), world.Url("big", "res", "")}).seconds;
      const double o = Spawn({"openssl", "dgst", "-sha256", (into / "res").string()}).seconds;
      curlOnly.push_back(c);
      opensslOnly.push_back(o);
      curlBig.push_back(c + o);
      fs::remove_all(into);
      fs::remove_all(data);
      playBig.push_back(Play(bigURL, data, true).seconds);
      fs::remove_all(data);
      curlPieces.push_back(CurlAndSha("pieces", pieceFiles, into));
      fs::remove_all(into);
      playPieces.push_back(Play(piecesURL, data, true, false).seconds);
      fs::remove_all(data);
      if (const char* before = Before()) {
        Player() = before;
        beforeBig.push_back(Play(bigURL, data, true).seconds);
        fs::remove_all(data);
        beforePieces.push_back(Play(piecesURL, data, true, false).seconds);
        fs::remove_all(data);
        Player() = VESTRA_EXECUTABLE;
      }
    }
  }
  const std::string bigName = full ? "1GiB" : "256MiB";
  const std::string piecesName = std::to_string(pieces) + "x4MiB";
  using vestra::bench::AtMost;
  vestra::bench::Info("e2e first install " + bigName + " res: curl -o + openssl sha256", Median(curlBig) * 1e3, "ms");
  vestra::bench::Info("e2e first install " + bigName + " res: of which curl -o", Median(curlOnly) * 1e3, "ms");
  vestra::bench::Info("e2e first install " + bigName + " res: of which openssl sha256", Median(opensslOnly) * 1e3, "ms");
  vestra::bench::Info("e2e first install " + bigName + " res: vestra play, signed", Median(playBig) * 1e3, "ms");
  vestra::bench::Info("e2e first install " + piecesName + " loose: curl --parallel-max 3 + openssl sha256", Median(curlPieces) * 1e3, "ms");
  vestra::bench::Info("e2e first install " + piecesName + " loose: vestra play --no-vfs, signed", Median(playPieces) * 1e3, "ms");
  if (Before()) {
    vestra::bench::Info("e2e before: first install " + bigName + " res, signed", Median(beforeBig) * 1e3, "ms");
    vestra::bench::Info("e2e before: first install " + piecesName + " loose, signed", Median(beforePieces) * 1e3, "ms");
  }
  vestra::bench::Report("e2e first install " + bigName + " signed vs curl -o + openssl", Median(playBig) / Median(curlBig), AtMost, 1.0);
  vestra::bench::Report("e2e first install " + piecesName + " signed vs curl + openssl", Median(playPieces) / Median(curlPieces), AtMost, 1.0);
  fs::remove_all(world.served / "big");
  fs::remove_all(world.served / "pieces");
  fs::remove_all(big.dir);
}

void BM_Pack(benchmark::State& state) {
  World& world = TheWorld();
  const fs::path src = world.dir / "pack-src";
  WriteGame(src, 2000, 64 << 10, 21);
  const fs::path out = world.dir / "pack-out", tarOut = world.dir / "pack.tar.zst";
  std::vector<double> tar, pack, packVersion;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      fs::remove_all(tarOut);
      tar.push_back(Sh("tar cf - -C '" + src.string() + "' . | zstd -q -3 -T4 -o '" + tarOut.string() + "'").seconds);
      fs::remove_all(out);
      pack.push_back(Spawn({VESTRA_EXECUTABLE, "-q", "pack", src.string(), out.string()}).seconds);
      fs::remove_all(out);
      packVersion.push_back(Spawn({VESTRA_EXECUTABLE, "-q", "pack", src.string(), out.string(), "--version", "1"}).seconds);
    }
  }
  fs::remove_all(out);
  fs::remove_all(src);
  fs::remove_all(tarOut);
  using vestra::bench::AtMost;
  vestra::bench::Info("e2e pack 2000x64KiB: tar cf - | zstd -3 -T4", Median(tar) * 1e3, "ms");
  vestra::bench::Info("e2e pack 2000x64KiB: vestra pack", Median(pack) * 1e3, "ms");
  vestra::bench::Info("e2e pack 2000x64KiB: vestra pack --version", Median(packVersion) * 1e3, "ms");
  vestra::bench::Report("e2e vestra pack 2000x64KiB vs tar | zstd -3 -T4", Median(pack) / Median(tar), AtMost, 1.2);
  vestra::bench::Report("e2e vestra pack --version 2000x64KiB vs tar | zstd -3 -T4", Median(packVersion) / Median(tar), AtMost, 1.5);
}

}  // namespace

BENCHMARK(BM_UpdatePass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstInstall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

VESTRA_BENCH_MAIN();
