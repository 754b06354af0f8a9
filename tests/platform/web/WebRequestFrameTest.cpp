// Web requests inside the engine's frame: delivery without explicit pumps, awaiting routines.
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/web/BufferDownloadHandler.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/platform/web/WebRequest.h"
#include "tests/support/FreshState.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

using namespace platform::engine;
using namespace platform::web;

namespace {

// Runs frames until `done` (each frame waits briefly for the web worker); false on timeout.
template <class Done>
bool RunFramesUntil(Done done, int maxFrames = 2000) {
  // With a wait of 5 ms per frame, the default 2000 frames allow about ten seconds. The condition
  // is tested before each frame and once more after the last, so a result from the final frame
  // still counts.
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    WaitForActivity(std::chrono::milliseconds(5));
    Engine::RunFrames(1, 0.02);
  }
  return done();
}

// Notes the engine frame in which each callback ran, next to the bytes received.
class Recorder : public StreamingDownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t> block) override {
    frames.push_back(Time::frameCount());
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    return true;
  }
  void CompleteContent() override { completedInFrame = Time::frameCount(); }
  std::vector<int64_t> frames;
  std::string bytes;
  // Stays -1 if CompleteContent never runs, which is below any recorded frame and so fails the
  // final comparison.
  int64_t completedInFrame = -1;
};

}  // namespace

TEST(WebRequestFrameTest, RoutineAwaitsARequestThatFramesDeliver) {
  vestra::test::TestServer server;
  server.Serve("/hot/DLC/Android/ver", "version list");
  for (int round = 0; round < 2; ++round) {  // the frame pump comes back after a Reset
    SCOPED_TRACE(round);
    Engine::Reset();
    // Starts with a text no request would give, so the check for an empty error passes only if the
    // routine really stored one.
    std::string text, error = "unset";
    bool finished = false;
    // The coroutine uses its captures through this closure, so fetch has to stay alive until the
    // routine has finished. The request is a local of the coroutine and therefore lives across the
    // co_await.
    auto fetch = [&]() -> Routine {
      auto request = WebRequest::Get(server.Url("/hot/DLC/Android/ver"));
      request->Send();
      co_await *request;
      error = request->error();
      text = request->downloadHandler<BufferDownloadHandler>()->text();
      finished = true;
    };
    StartRoutine(fetch());
    ASSERT_TRUE(RunFramesUntil([&] { return finished; }));
    EXPECT_EQ(error, "");
    EXPECT_EQ(text, "version list");
  }
}

TEST(WebRequestFrameTest, HandlerCallbacksRunInsideFrames) {
  vestra::test::TestServer server;
  server.ServeGenerated("/big", 4 << 20);
  vestra::test::FreshState fresh;
  Recorder recorder;
  WebRequest request(server.Url("/big"));
  request.SetDownloadHandler(recorder);
  request.Send();
  ASSERT_TRUE(RunFramesUntil([&] { return request.IsDone(); }));
  EXPECT_EQ(request.error(), "");
  EXPECT_EQ(recorder.bytes, vestra::test::GeneratedBody(0, 4 << 20));
  ASSERT_FALSE(recorder.frames.empty());
  EXPECT_GE(recorder.frames.front(), 1);
  EXPECT_GE(recorder.completedInFrame, recorder.frames.back());
}
