// Shared set-up of the resource library tests: a clean engine and library (a FreshState), a
// resource folder packed into real bundles by Tessel::Pack, and helpers that run frames until
// something is done.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/tools/packer/Packer.h"
#include "tests/resources/TempDir.h"
#include "tests/support/FreshState.h"
#include "vestra/update/Versions.h"

namespace testing::resources {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.path() / "src";
    out_ = dir_.path() / "out";
    platform::assets::Places::SetPackagedDataPath((dir_.path() / "packaged").string());
    platform::assets::Places::SetWritableDataPath((dir_.path() / "writable").string());
  }

  void File(const std::string& path, const std::string& content) { WriteText(src_ / path, content); }
  Tessel::PackResult PackAll(const Tessel::PackOptions& options = {}) {
    auto result = Tessel::Pack(src_.string(), out_.string(), options);
    Tessel::Assets::SetBasePath(out_.string() + "/");
    Tessel::Assets::SetUpdatePath((dir_.path() / "dlc").string() + "/");
    return result;
  }

  // Runs frames until `done` answers true (at most `frames`, waiting a little between frames
  // for worker threads). Returns whether it became true.
  bool RunUntil(const std::function<bool()>& done, int frames = 500) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      platform::engine::Engine::RunFrames(1, 0.02);
      if (i > 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void Frames(int n) {
    platform::engine::Engine::RunFrames(n, 0.02);
  }

  // Initialize, wait for the manifest, release its request and collect it with its bundle, so
  // that tests start from an empty library with a filled index.
  std::shared_ptr<Tessel::ManifestRequest> Initialize() {
    platform::engine::ConsoleCapture quiet;
    auto request = Tessel::Assets::Initialize();
    EXPECT_TRUE(RunUntil([&] { return request->isDone(); }));
    Frames(1);
    request->Release();
    for (int i = 0; i < 2; ++i) {
      Tessel::Assets::RemoveUnusedAssets();
      Frames(1);
    }
    EXPECT_EQ(Tessel::Assets::assetCount(), 0u);
    EXPECT_EQ(Tessel::Assets::bundleCount(), 0u);
    return request;
  }

  TempDir dir_;
  std::filesystem::path src_;
  std::filesystem::path out_;
  vestra::test::FreshState fresh_;
};

}  // namespace testing::resources
