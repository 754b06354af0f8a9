// Runs in its own process: nothing here may call Loom::Init.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vestra/services/Loom.h"

using Vestra::Core::Loom;

TEST(LoomBeforeInit, QueuingExplainsWhatIsMissing) {
  EXPECT_EQ(Loom::Current(), nullptr);
  // Caught by hand because the message itself is checked, not just the exception type.
  try {
    Loom::QueueOnMainThread([] {});
    FAIL() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "Loom.QueueOnMainThread: the dispatcher is not initialized; call Loom::Init() on the main "
                 "thread first");
  }
}

TEST(LoomBeforeInit, RunAsyncWorksWithTheDefaultCap) {
  EXPECT_EQ(Loom::maxThreads.load(), 6);
  std::atomic<int> ran{0};
  // Twenty actions go through a cap of six, so slots must be given back and reused for all of them
  // to run.
  for (int i = 0; i < 20; ++i) Loom::RunAsync([&] { ++ran; });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for both counts, since an action can have counted itself while its slot is still taken.
  while ((ran < 20 || Loom::numThreads > 0) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ran.load(), 20);
  EXPECT_EQ(Loom::numThreads.load(), 0);
}
