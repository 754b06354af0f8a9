/*
 * Steps scene time by hand under a scripted reachability to check when the network monitor tells
 * its listener of a change. The value at creation is the baseline, samples fall every 0.5 s of
 * scene time, and a listener hears only of a sample that differs from the last known value. Stop
 * and Restart suspend and resume that sampling. The remaining cases create the components by
 * registered name and run the monitor with no listener.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/web/Reachability.h"
#include "vestra/updater/Downloader.h"
#include "vestra/updater/NetworkMonitor.h"
#include "tests/support/FreshState.h"

using platform::engine::Engine;
using platform::web::NetworkReachability;
using platform::web::ScopedReachability;

namespace {

struct Recorder : Tessel::INetworkMonitorListener {
  std::vector<NetworkReachability> seen;
  void OnReachablityChanged(NetworkReachability r) override { seen.push_back(r); }
};

struct NetworkMonitorTest : ::testing::Test {
  vestra::test::FreshState fresh;
};

TEST_F(NetworkMonitorTest, TellsChangesAtTheNextSampleAndOnlyChanges) {
  ScopedReachability network(NetworkReachability::ReachableViaLocalAreaNetwork);
  Recorder recorder;
  auto* monitor = platform::engine::SceneObject::Create("Updater")->AddComponent<Tessel::NetworkMonitor>();
  monitor->listener = &recorder;
  EXPECT_EQ(monitor->reachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  Engine::RunFrames(10, 0.1);
  EXPECT_TRUE(recorder.seen.empty()) << "the value at creation is the baseline";

  network.Set(NetworkReachability::NotReachable);
  Engine::RunFrames(2, 0.1);  // samples every 0.5 s of scene time: not yet due
  // Together with the two frames above this makes 0.6 s, so one sample has fallen due.
  Engine::RunFrames(4, 0.1);
  EXPECT_EQ(recorder.seen, std::vector<NetworkReachability>{NetworkReachability::NotReachable});
  Engine::RunFrames(10, 0.1);
  EXPECT_EQ(recorder.seen.size(), 1u);

  monitor->Stop();
  // This change comes while the monitor is stopped. The next 1 s of frames would otherwise hold
  // two samples, so an unchanged count shows that none reported it.
  network.Set(NetworkReachability::ReachableViaCarrierDataNetwork);
  Engine::RunFrames(10, 0.1);
  EXPECT_EQ(recorder.seen.size(), 1u);
  monitor->Restart();
  // Restart begins a whole new interval: 0.4 s brings no call, 0.6 s does. The change made during
  // the stop is then told, so Restart must not take the current value as a new baseline.
  Engine::RunFrames(4, 0.1);
  EXPECT_EQ(recorder.seen.size(), 1u);
  Engine::RunFrames(2, 0.1);
  EXPECT_EQ(recorder.seen, (std::vector<NetworkReachability>{NetworkReachability::NotReachable,
                                                             NetworkReachability::ReachableViaCarrierDataNetwork}));
}

TEST_F(NetworkMonitorTest, SceneObjectsCarryTheDownloadComponentsByName) {
  // Both types are registered before AddComponent looks them up by string.
  Tessel::NetworkMonitor::RegisterType();
  Tessel::Downloader::RegisterType();
  auto* object = platform::engine::SceneObject::Create("Updater");
  EXPECT_NE(dynamic_cast<Tessel::NetworkMonitor*>(object->AddComponent("Tessel.NetworkMonitor")), nullptr);
  EXPECT_NE(dynamic_cast<Tessel::Downloader*>(object->AddComponent("Tessel.Downloader")), nullptr);
}

TEST_F(NetworkMonitorTest, WorksWithoutAListener) {
  ScopedReachability network(NetworkReachability::ReachableViaLocalAreaNetwork);
  auto* monitor = platform::engine::SceneObject::Create("Updater")->AddComponent<Tessel::NetworkMonitor>();
  network.Set(NetworkReachability::NotReachable);
  Engine::RunFrames(10, 0.1);
  EXPECT_EQ(monitor->reachability(), NetworkReachability::NotReachable);
}

}  // namespace
