// The update pass under the player's paced frame loop (Engine::WaitForNextFrame): the network and
// the disk do not wait for the frame rate, and the rules that are counted in real time still
// hold when frames run as fast as they go.
#include "tests/updater/UpdaterFixture.h"

#include <fmt/format.h>

#include "vestra/platform/engine/Clock.h"
#include "vestra/platform/engine/Time.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;
using platform::engine::Time;

const std::map<std::string, std::string> kV1 = {{"Assets/Game/hello.txt", "hello v1"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};
const std::map<std::string, std::string> kV2 = {{"Assets/Game/hello.txt", "hello v2, longer"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};

// Every message with the real time and the frame it came in.
class Timeline : public Tessel::IUpdater {
 public:
  struct Entry {
    std::string msg;
    double time;
    int64_t frame;
  };
  std::vector<Entry> entries;
  int64_t frame = 0;  // set by the loop
  Strings Distinct() const {
    Strings out;
    for (const Entry& e : entries)
      if (out.empty() || out.back() != e.msg) out.push_back(e.msg);
    return out;
  }
  std::vector<Entry> Downloading() const {
    std::vector<Entry> out;
    for (const Entry& e : entries)
      if (e.msg.starts_with("Downloading...")) out.push_back(e);
    return out;
  }

 protected:
  void OnUpdaterStart() override {}
  void OnUpdaterMessage(const std::string& msg) override { entries.push_back({msg, Time::realtimeSinceStartup(), frame}); }
  void OnUpdaterProgress(float) override {}
  void OnUpdaterVersion(const std::string&) override {}
  void OnUpdaterClear() override {}
};

class UpdaterPacingTest : public UpdaterTest {};

// With frames a minute apart, the pass can only finish through the wake-ups of what it waits for
// (a finished request, a download to start, a loaded bundle): every frame after the first must
// end its wait early, and the listener hears the whole pass in its order.
TEST_F(UpdaterPacingTest, APassAdvancesOnWakeUpsAloneNotOnTheFrameRate) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  Timeline timeline;
  MakeUpdater([&](Tessel::Updater& u) { u.listener = &timeline; });
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  const double aFrameAMinute = 1.0 / 60;
  int frames = 0, timedOut = 0;
  while (handedOver.empty() && MessageBox::showed().empty() && Engine::IsRunning() && timedOut < 3) {
    const double begin = Engine::clock().Now();
    Engine::Frame();
    ++frames;
    if (!Engine::WaitForNextFrame(begin, aFrameAMinute)) ++timedOut;
  }
  EXPECT_EQ(timedOut, 0) << "a frame waited out its whole minute: something the pass waited for did not wake the loop";
  ASSERT_EQ(handedOver, Strings{"Load.scene"});
  Strings expected = {"Copying files", "Getting version information...", "Checking version information...",
                      "Update local version information.", "Update finished.", "Initializing...",
                      "Load game scene..."};
  Strings heard = timeline.Distinct();
  std::erase_if(heard, [](const std::string& m) { return m.starts_with("Downloading..."); });  // only after 0.5 s
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// Frames as fast as they go (no pacing at all) while a download stalls: "Downloading..." still
// comes at most twice a second of real time, many frames apart, and the pass ends in its order.
TEST_F(UpdaterPacingTest, DownloadingIsToldAtMostTwiceASecondWhenFramesRunUncapped) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  server_.SetFault("/hot/DLC/Linux/assets_game.oriel3d", {vestra::test::Fault::Stall, 16, 1});
  Timeline timeline;
  MakeUpdater([&](Tessel::Updater& u) { u.listener = &timeline; });
  downloader->backoff.first = 0;
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  auto frameCounted = [&](const std::function<bool()>& done) {
    return Engine::RunUntil([&] {
      ++timeline.frame;
      return done();
    }, 120.0, 0.0);
  };
  ASSERT_TRUE(frameCounted([&] { return timeline.Downloading().size() >= 3 || !MessageBox::showed().empty(); }));
  server_.ReleaseStalls();
  ASSERT_TRUE(frameCounted([&] { return !handedOver.empty() || !MessageBox::showed().empty(); }));
  ASSERT_EQ(handedOver, Strings{"Load.scene"});
  const auto downloading = timeline.Downloading();
  ASSERT_GE(downloading.size(), 3u);
  for (size_t i = 1; i < downloading.size(); ++i) {
    EXPECT_GE(downloading[i].time - downloading[i - 1].time, 0.5 - 1e-3) << "message " << i;
    EXPECT_GT(downloading[i].frame - downloading[i - 1].frame, 2) << "frames between messages " << i;
  }
  Strings heard = timeline.Distinct();
  std::erase_if(heard, [](const std::string& m) { return m.starts_with("Downloading..."); });
  EXPECT_EQ(heard, (Strings{"Copying files", "Getting version information...", "Checking version information...",
                            "Update local version information.", "Update finished.", "Initializing...",
                            "Load game scene..."}));
  // The downloading messages all come between "Checking..." and "Update local...".
  size_t checking = 0, local = 0;
  for (size_t i = 0; i < timeline.entries.size(); ++i) {
    if (timeline.entries[i].msg == "Checking version information...") checking = i;
    if (timeline.entries[i].msg == "Update local version information.") local = i;
  }
  for (size_t i = 0; i < timeline.entries.size(); ++i)
    if (timeline.entries[i].msg.starts_with("Downloading...")) {
      EXPECT_GT(i, checking);
      EXPECT_LT(i, local);
    }
}

}  // namespace
}  // namespace updatertest
