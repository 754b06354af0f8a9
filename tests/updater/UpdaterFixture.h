// Whole update passes against a real HTTP server on loopback: releases packed from small
// resource folders by the packing functions, a packaged directory, a writable directory, and the
// updater's scene object (Updater, Downloader, NetworkMonitor) run on the deterministic clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/web/Reachability.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/tools/packer/Packer.h"
#include "tests/support/FreshState.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "vestra/updater/MessageBox.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace updatertest {

namespace fs = std::filesystem;
using platform::engine::Engine;

// Records what the updater tells its listener. Messages repeated on consecutive calls (the copy
// message is sent once per frame) are kept once.
class Recorder : public Tessel::IUpdater {
 public:
  std::vector<std::string> messages;
  std::vector<float> progress;
  std::vector<std::string> versions;
  int starts = 0, clears = 0;

 protected:
  void OnUpdaterStart() override { ++starts; }
  void OnUpdaterMessage(const std::string& msg) override {
    if (messages.empty() || messages.back() != msg) messages.push_back(msg);
  }
  void OnUpdaterProgress(float p) override { progress.push_back(p); }
  void OnUpdaterVersion(const std::string& v) override { versions.push_back(v); }
  void OnUpdaterClear() override { ++clears; }
};

// The text of an asset through the initialized resource library, or "<error>".
inline std::string LoadText(const std::string& path) {
  auto request = Tessel::Assets::LoadAsset(path, Tessel::TextAssetType());
  if (!request || !request->error().empty()) return "<" + (request ? request->error() : std::string("none")) + ">";
  auto* text = dynamic_cast<platform::assets::TextAsset*>(request->asset.Get());
  return text ? std::string(text->text()) : std::string("<not text>");
}

struct Release {
  fs::path dir;                      // ver, res and the bundles
  std::vector<std::string> bundles;  // in list order (records 1..n)
  std::string Read(const std::string& name) const { return vestra::test::ReadFile(dir / name); }
};

class UpdaterTest : public ::testing::Test {
 protected:
  // One start of the player: a fresh state (FreshState's reset), then the release's places.
  // Tests that play several starts call SetUp and TearDown again for each, so the fixture resets
  // here rather than holding a guard.
  void SetUp() override {
    vestra::test::FreshState::Reset();
    recorder = Recorder();
    handedOver.clear();
    Tessel::Updater::OnAssetsInitialized = [this](const std::string& scene, std::function<void(float)> progress) {
      handedOver.push_back(scene);
      handOverProgress = std::move(progress);
    };
    platform::assets::Places::SetPlatform(platform::assets::RuntimePlatform::LinuxPlayer);
    platform::assets::Places::SetPackagedDataPath((root_ / "packaged").string());
    platform::assets::Places::SetWritableDataPath((root_ / "writable").string());
    platform::assets::Places::SetBuiltinResourcesPath(VESTRA_BUILTIN_DIR);
    fs::create_directories(root_ / "packaged");
    fs::create_directories(root_ / "server/hot/DLC/Linux");
    server_.ServeDirectory(root_ / "server");
  }
  void TearDown() override { vestra::test::FreshState::Reset(); }

  // Packs `files` (path below the resource folder -> content) and writes "ver" and "res".
  Release Build(const std::string& name, int version, const std::map<std::string, std::string>& files) {
    platform::engine::ConsoleCapture quiet;
    fs::path src = root_ / "releases" / name / "src";
    fs::path out = root_ / "releases" / name / "out";
    for (const auto& [path, content] : files) vestra::test::WriteFile(src / path, content);
    Tessel::PackResult packed = Tessel::Pack(src.string(), out.string());
    Tessel::Versions::BuildVersions(out.string(), packed.bundles, version);
    return {out, packed.bundles};
  }
  // The release's "ver" and "res" (or, loose, a list without the "res" record and the bundles).
  void Package(const Release& r, bool loose = false) {
    fs::path dir = root_ / "packaged";
    if (!loose) {
      fs::copy_file(r.dir / "ver", dir / "ver", fs::copy_options::overwrite_existing);
      fs::copy_file(r.dir / "res", dir / "res", fs::copy_options::overwrite_existing);
      return;
    }
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& b : r.bundles) {
      records.push_back({b, r.Read(b)});
      vestra::test::WriteFile(dir / b, r.Read(b));
    }
    vestra::test::WriteFile(dir / "ver", VersionList(Tessel::Versions::LoadVersion((r.dir / "ver").string()), records));
  }
  // The server's platform folder holds the release.
  void Publish(const Release& r, const std::string& folder = "Linux") {
    fs::path dir = root_ / "server/hot/DLC" / folder;
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(r.dir))
      fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  // A version list file: version, then (name, content) records.
  static std::string VersionList(int32_t version, const std::vector<std::pair<std::string, std::string>>& records) {
    std::string out;
    auto i32 = [&](int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto i64 = [&](int64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
    auto str = [&](const std::string& s) {
      for (size_t n = s.size();; n >>= 7) {
        out.push_back(char((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
        if (n <= 0x7f) break;
      }
      out += s;
    };
    i32(version);
    i32(int32_t(records.size()));
    for (const auto& [name, content] : records) {
      str(name);
      i64(int64_t(content.size()));
      str(Tessel::Utility::GetCRC32Hash(std::string_view(content)));
    }
    return out;
  }

  // The first scene's updater object; the pass starts with the next frame.
  Tessel::Updater* MakeUpdater(const std::function<void(Tessel::Updater&)>& configure = {}) {
    auto* object = platform::engine::SceneObject::Create("Updater");
    updater = object->AddComponent<Tessel::Updater>();
    downloader = object->AddComponent<Tessel::Downloader>();
    object->AddComponent<Tessel::NetworkMonitor>();
    updater->baseURL = server_.Url("/hot/DLC/");
    updater->listener = &recorder;
    if (configure) configure(*updater);
    return updater;
  }

  // Frames of `dt` until done() (the web layer works in real time, so frames wait a little).
  // `frames` bounds the game time frames of dt > 0 may take. Frames of no game time are bounded
  // by a minute of wall-clock time instead: they only wait for the network, which a loaded
  // machine may serve slowly.
  bool RunUntil(const std::function<bool()>& done, double dt = 0.02, int frames = 4000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; i < frames || (dt == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
      if (done()) return true;
      Engine::RunFrames(1, dt);
      if (i > 2) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  bool RunToHandOver(double dt = 0.02) {
    return RunUntil([&] { return !handedOver.empty() || !Engine::IsRunning() || !MessageBox::showed().empty(); }, dt);
  }
  // The visible box with this content, or nullptr.
  static std::shared_ptr<MessageBox> Prompt(const std::string& content = {}) {
    for (const auto& box : MessageBox::showed())
      if (content.empty() || box->content() == content) return box;
    return nullptr;
  }
  std::string Dlc(const std::string& name) const { return (root_ / "writable/DLC" / name).string(); }
  bool DlcHas(const std::string& name) const { return fs::exists(Dlc(name)); }
  std::vector<std::string> ServerPaths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.path);
    return out;
  }

  vestra::test::TempDir dir_;
  fs::path root_ = dir_.path();
  vestra::test::TestServer server_;
  platform::web::ScopedReachability reachability_{platform::web::NetworkReachability::ReachableViaLocalAreaNetwork};
  Recorder recorder;
  Tessel::Updater* updater = nullptr;
  Tessel::Downloader* downloader = nullptr;
  std::vector<std::string> handedOver;
  std::function<void(float)> handOverProgress;
};

}  // namespace updatertest
