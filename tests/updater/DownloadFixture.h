// Shared set-up of the download tests: a fresh engine world, a console capture, a save
// directory, bodies with their hash texts, and a loop that runs engine frames until something
// is true (the web layer delivers inside frames).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/web/Transport.h"
#include "tests/support/FreshState.h"
#include "tests/support/TempDir.h"
#include "vestra/updater/Download.h"
#include "vestra/updater/Downloader.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace downloadtest {

inline std::string Body(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  std::mt19937 random(seed);
  for (auto& c : out) c = char(random());
  return out;
}

inline std::string HashOf(const std::string& body) { return Tessel::Utility::GetCRC32Hash(std::string_view(body)); }

struct DownloadFixture : ::testing::Test {
  std::string Dlc() const { return (dir / "DLC").string() + "/"; }

  // Runs frames of `dt` seconds (game and real time of the manual clock) until done() or the
  // timeout of wall-clock time passes.
  static bool RunUntil(const std::function<bool()>& done, double dt = 0.02, double timeout = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::engine::Engine::RunFrames(1, dt);
      platform::web::WaitForActivity(std::chrono::milliseconds(1));
    }
    return true;
  }

  Tessel::Downloader* NewDownloader() {
    auto* object = platform::engine::SceneObject::Create("Updater");
    return object->AddComponent<Tessel::Downloader>();
  }

  platform::engine::ConsoleCapture console;
  vestra::test::TempDir dir;
  vestra::test::FreshState fresh;  // also verifyBy Hash
};

}  // namespace downloadtest
