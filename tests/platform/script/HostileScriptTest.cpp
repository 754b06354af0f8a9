// Scripts that misbehave must not take the host down: a call that never returns is interrupted
// by the watchdog, and endless chains of small methods load and compile under both engines.
#include <gtest/gtest.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/loader.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "tests/platform/script/ScriptFixtures.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/platform/script/ScriptWatchdog.h"

using namespace platform::script;
using script_test::LoadFixture;

namespace {

int AnswerOf(ScriptDomain& domain, const char* method) {
  MonoObject* result = domain.Invoke("Hostile.Program", method, nullptr);
  return result ? *static_cast<int*>(mono_object_unbox(result)) : -1;
}

}  // namespace

TEST(ScriptWatchdog, InterruptsACallThatNeverReturnsAndTheThreadRunsScriptsAgain) {
  auto domain = LoadFixture("Hostile");
  auto program = domain->FindType("Hostile.Program");
  auto spin = program->Method("Spin", 0)->Cache<void()>();
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* named;  // the innermost script method the interruption names
    bool returns;       // the script takes the interruption and returns
  } cases[] = {
      {"a loop, invoked", [&] { domain->Invoke("Hostile.Program", "Spin", nullptr); }, "Hostile.Program.Spin", false},
      // The native entry point of the frame loop: an abort left standing would end the thread there.
      {"a loop, through the native entry point", [&] { spin(); }, "Hostile.Program.Spin", false},
      {"an endless sleep", [&] { domain->Invoke("Hostile.Program", "Sleep", nullptr); }, "Hostile.Program.Sleep", false},
      {"a loop that catches the interruption three times",
       [&] { domain->Invoke("Hostile.Program", "SpinAndCatch", nullptr); }, "Hostile.Program.SpinAndCatch", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> asked{0};
    ScriptWatchdog watchdog([&](ScriptWatchdog::Clock::duration) { return ++asked >= 2 ? 9 : 0; },
                            [&c](const ScriptWatchdog::Interruption&) { ADD_FAILURE() << c.name << ": the thread stayed stuck"; },
                            std::chrono::seconds(60));
    watchdog.Enter();
    try {
      c.call();
      EXPECT_TRUE(c.returns) << "returned";
    } catch (const ScriptException& e) {
      EXPECT_FALSE(c.returns) << e.what();
      EXPECT_EQ(e.Kind(), "System.Threading.ThreadAbortException");
    }
    auto hit = watchdog.Leave();
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->reason, 9);
    EXPECT_EQ(hit->method, c.named);
    EXPECT_EQ(AnswerOf(*domain, "Answer"), 42);  // nothing of the interruption is left
  }
  // The script's finally block ran on the way out, its catch blocks took each interruption.
  auto cleaned = program->Field("cleanedUp");
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(cleaned->GetValue(nullptr))), "Spin;Spin;");
  EXPECT_EQ(*static_cast<int*>(mono_object_unbox(program->Field("caught")->GetValue(nullptr))), 3);
}

TEST(ScriptWatchdog, InterruptsAtOnceStretchAfterStretch) {
  // Interruptions asked for at the first poll land anywhere: in the runtime's invocation, while
  // the loop is compiled, on the way into the sleep, while an earlier one is unwinding or just
  // after the stretch ended. Each must still be raised, and none may be left for the next stretch
  // (the runtime refuses a new abort of a thread whose abort is still marked, and this stretch
  // would never end).
  auto domain = LoadFixture("Hostile");
  // An abort raised out of Thread.Sleep now and then leaves a handle of the runtime's own into the
  // domain on the thread: the domain is kept loaded, and its release at the end must not fail an
  // assertion of the runtime (docs/script-host.md, "The watchdog").
  for (const char* method : {"Spin", "Sleep", "SpinAndCatch"}) {
    SCOPED_TRACE(method);
    for (int round = 0; round < 100; ++round) {
      ScriptWatchdog watchdog([](ScriptWatchdog::Clock::duration) { return 9; },
                              [method, round](const ScriptWatchdog::Interruption&) {
                                // The main thread cannot be freed: say where, and end the run.
                                std::fprintf(stderr, "%s, round %d: the thread stayed stuck\n", method, round);
                                std::fflush(stderr);
                                std::_Exit(1);
                              },
                              std::chrono::seconds(60), std::chrono::milliseconds(1));
      watchdog.Enter();
      try {
        domain->Invoke("Hostile.Program", method, nullptr);
      } catch (const ScriptException& e) {
        EXPECT_EQ(e.Kind(), "System.Threading.ThreadAbortException") << round;
      }
      auto hit = watchdog.Leave();
      ASSERT_TRUE(hit.has_value()) << round;
      EXPECT_EQ(hit->reason, 9);
    }
    EXPECT_EQ(AnswerOf(*domain, "Answer"), 42);
  }
}

TEST(ScriptWatchdogDeathTest, AFinallyBlockThatNeverEndsGoesToTheStuckPath) {
  // The runtime does not interrupt a finally block; the interpreter would even end the process
  // with an assertion of its own inside one that loops at its first instruction. Either way the
  // call keeps running, and `stuck` (which ends the process) is what ends it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto domain = LoadFixture("Hostile");
        // A failed assertion of the runtime ends this process at once instead of after its crash
        // report, during which the watchdog's thread would still reach `stuck`.
        std::signal(SIGABRT, SIG_DFL);
        std::atomic<int> asked{0};
        ScriptWatchdog watchdog([&](ScriptWatchdog::Clock::duration) { return ++asked >= 2 ? 9 : 0; },
                                [](const ScriptWatchdog::Interruption& hit) {
                                  std::fprintf(stderr, "stuck for %d\n", hit.reason);
                                  std::fflush(stderr);
                                  std::_Exit(7);
                                },
                                std::chrono::milliseconds(200));
        watchdog.Enter();
        domain->Invoke("Hostile.Program", "EndlessFinally", nullptr);
        std::fprintf(stderr, "returned\n");
        std::_Exit(0);
      },
      testing::ExitedWithCode(7), "stuck for 9");
}

TEST(ScriptWatchdog, LetsCallsRunWhileTheVerdictSaysSo) {
  auto domain = LoadFixture("Hostile");
  std::atomic<int> asked{0};
  ScriptWatchdog watchdog([&](ScriptWatchdog::Clock::duration) { return ++asked, 0; },
                          [](const ScriptWatchdog::Interruption&) { ADD_FAILURE(); });
  for (int i = 0; i < 3; ++i) {
    watchdog.Enter();
    EXPECT_EQ(AnswerOf(*domain, "Answer"), 42);
    EXPECT_FALSE(watchdog.Leave().has_value());
  }
}

TEST(HostileScripts, EndlessChainsOfSmallMethodsLoadAndTheirCallersRun) {
  // Self-recursive, mutually recursive, generic and in a generic class: compiled with their
  // caller, never run.
  auto domain = LoadFixture("Hostile");
  EXPECT_EQ(AnswerOf(*domain, "Guarded"), 7);
  EXPECT_EQ(AnswerOf(*domain, "Answer"), 42);
  if (ScriptRuntime::Engine() != ExecutionEngine::Interpreter) return;
  // Under the interpreter exactly the methods of the rings are kept from being inlined.
  auto inlinable = [&](const char* type, const char* method, int parameters) {
    auto found = domain->FindType(type)->Method(method, parameters);
    std::uint32_t implFlags = 0;
    mono_method_get_flags(found->Handle(), &implFlags);
    return (implFlags & MONO_METHOD_IMPL_ATTR_NOINLINING) == 0;
  };
  for (const char* ring : {"Depth", "Ping", "Pong", "Generic"}) EXPECT_FALSE(inlinable("Hostile.Program", ring, 1)) << ring;
  EXPECT_FALSE(inlinable("Hostile.Box`1", "Again", 1));
  EXPECT_TRUE(inlinable("Hostile.Program", "Answer", 0));
  EXPECT_TRUE(inlinable("Hostile.Program", "Guarded", 0));
}

