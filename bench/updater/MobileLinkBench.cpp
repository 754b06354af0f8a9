// The update pass over a mobile link (tests/support/MobileLink.h: 150 ms round trip, 1% of the
// packets lost each way), `vestra play` processes in the player's namespace against nginx with
// the shipped site in the server's, each figure a median of rounds run side by side:
//
//   v2 pass, 500 x 16 KiB changed, HTTP/1.1, 3 at a time   target: at most 1.2x curl --parallel-max 3
//   the same over https, HTTP/2, --max-downloads 32         target: at most 0.5x that curl figure
//   first install, the first of three base URLs dead         target: at most 1.2x all three alive
//
// Without network namespaces (not root, an unprivileged container) it prints why and measures
// nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "tests/support/MobileLink.h"
#include "tests/support/NginxServer.h"
#include "tests/support/Ports.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

namespace {

namespace fs = std::filesystem;
using vestra::test::MobileLink;
using vestra::test::NginxServer;

constexpr int kRounds = 3;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_mobile_link: %s\n", what.c_str());
  std::exit(2);
}

// A release of `count` bundles of 16 KiB (one folder each); `version` changes every one.
void Pack(const fs::path& root, int count, int version, const fs::path& out) {
  fs::remove_all(root / "src");
  for (int i = 0; i < count; ++i)
    vestra::test::WriteFile(root / "src/Assets/Game" / ("F" + std::to_string(i)) / "data.bytes",
                            vestra::bench::RandomBytes(16 << 10, uint64_t(version) * 100000 + uint64_t(i)));
  auto run = vestra::test::RunProcess({VESTRA_EXECUTABLE, "-q", "pack", (root / "src").string(), out.string(), "--version",
                                       std::to_string(version)});
  if (run.status != 0) Fail("vestra pack failed: " + run.out + run.err);
}

NginxServer::Options In(const MobileLink& link, const vestra::test::TestCertificate* tls = nullptr) {
  NginxServer::Options options;
  options.netns = link.serverNamespace();
  options.address = MobileLink::kServerAddress;
  options.tls = tls;
  return options;
}

void BM_MobileLink(benchmark::State& state) {
  if (std::string why = MobileLink::Unavailable(); !why.empty()) {
    state.SkipWithError(("no mobile link here: " + why).c_str());
    for (auto _ : state) {
    }
    return;
  }
  vestra::test::TempDir dir;
  const fs::path root = dir.path();
  // v1 packaged with the player, v2 (all 500 bundles changed) on the origin; a smaller release
  // for first installs.
  Pack(root, 500, 1, root / "app/data");
  fs::copy(fs::path(VESTRA_EXECUTABLE).parent_path() / "builtin", root / "app/builtin", fs::copy_options::recursive);
  Pack(root, 500, 2, root / "origin/hot/DLC/Linux");
  fs::create_directories(root / "fresh/data");
  fs::copy(root / "app/builtin", root / "fresh/builtin", fs::copy_options::recursive);
  Pack(root, 64, 3, root / "first/hot/DLC/Linux");
  std::vector<std::string> files;  // what the pass downloads: every listed file but "res"
  {
    for (const auto& entry : fs::directory_iterator(root / "origin/hot/DLC/Linux")) {
      const std::string name = entry.path().filename().string();
      if (name != "ver" && name != "res") files.push_back(name);
    }
  }

  MobileLink link({75, 0});  // 150 ms round trip
  link.SetLoss(1);
  auto certificate = vestra::test::TestCertificate::Make(root, {std::string("IP:") + MobileLink::kServerAddress});
  NginxServer plain(root / "origin", In(link));
  NginxServer tls(root / "origin", In(link, &certificate));
  NginxServer first1(root / "first", In(link)), first2(root / "first", In(link)), first3(root / "first", In(link));
  // A port nothing listens on in the server's namespace (the servers' ports were picked the same way).
  int deadPort = vestra::test::UnusedLoopbackPort();
  for (const NginxServer* s : {&plain, &tls, &first1, &first2, &first3})
    if (s->port() == deadPort) deadPort = deadPort == 65535 ? 1024 : deadPort + 1;
  const std::string dead = std::string("http://") + MobileLink::kServerAddress + ":" + std::to_string(deadPort) + "/hot/DLC/";

  // curl: the files the pass downloads, three at a time over one connection each.
  {
    std::ofstream config(root / "curl.conf");
    for (const std::string& name : files)
      config << "url = \"" << plain.Url("/hot/DLC/Linux/" + name) << "\"\noutput = \"" << (root / "curl" / name).string()
             << "\"\n";
  }
  auto curl = [&] {
    fs::remove_all(root / "curl");
    fs::create_directories(root / "curl");
    auto run = vestra::test::RunProcess(link.InClient({"curl", "--parallel", "--parallel-max", "3", "-s", "--fail", "-K",
                                                       (root / "curl.conf").string()}));
    if (run.status != 0) Fail("curl failed: " + run.err);
    return run.seconds;
  };
  auto play = [&](const std::string& app, std::vector<std::string> extra) {
    fs::remove_all(root / "data");
    std::vector<std::string> argv = {VESTRA_EXECUTABLE, "-q", "play", "--app", (root / app).string(), "--data",
                                     (root / "data").string(), "--platform", "LinuxPlayer", "--ui", "lines",
                                     "--timeout", "600"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto run = vestra::test::RunProcess(link.InClient(argv));
    if (run.status != 0) Fail("vestra play failed (" + std::to_string(run.status) + "): " + run.out + run.err);
    return run.seconds;
  };
  std::vector<double> curlTimes, h1, h2, alive, failover;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      curlTimes.push_back(curl());
      h1.push_back(play("app", {"--base-url", plain.Url("/hot/DLC/")}));
      h2.push_back(play("app", {"--base-url", tls.Url("/hot/DLC/"), "--ca-file", certificate.certificateFile.string(),
                                "--max-downloads", "32"}));
      alive.push_back(play("fresh", {"--base-url", first1.Url("/hot/DLC/"), "--base-url", first2.Url("/hot/DLC/"),
                                     "--base-url", first3.Url("/hot/DLC/")}));
      failover.push_back(play("fresh", {"--base-url", dead, "--base-url", first2.Url("/hot/DLC/"), "--base-url",
                                        first3.Url("/hot/DLC/")}));
      std::fprintf(stderr, "round %d: curl %.2f s, pass h1 %.2f s, pass h2 %.2f s, first install alive %.2f s, first dead %.2f s\n",
                   round, curlTimes.back(), h1.back(), h2.back(), alive.back(), failover.back());
    }
  }
  const double c = Median(curlTimes);
  state.counters["curl_s"] = c;
  vestra::bench::Info("150 ms RTT + 1% loss: curl --parallel-max 3 of the 501 changed files", c, "s");
  vestra::bench::Info("150 ms RTT + 1% loss: v2 pass 500 x 16 KiB, HTTP/1.1", Median(h1), "s");
  vestra::bench::Info("150 ms RTT + 1% loss: v2 pass 500 x 16 KiB, HTTP/2 --max-downloads 32", Median(h2), "s");
  vestra::bench::Info("150 ms RTT + 1% loss: first install 1 MiB, three bases alive", Median(alive), "s");
  vestra::bench::Info("150 ms RTT + 1% loss: first install 1 MiB, the first base dead", Median(failover), "s");
  vestra::bench::Report("mobile link: v2 pass 500x16KiB vs curl --parallel-max 3", Median(h1) / c, vestra::bench::AtMost, 1.2);
  vestra::bench::Report("mobile link: v2 pass over HTTP/2, 32 at once, vs curl", Median(h2) / c, vestra::bench::AtMost, 0.5);
  vestra::bench::Report("mobile link: first install, first of three bases dead vs all alive",
                        Median(failover) / Median(alive), vestra::bench::AtMost, 1.2);
}
BENCHMARK(BM_MobileLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

VESTRA_BENCH_MAIN();
