// `async` methods of scripts: continuations on the main thread, failures of `async void`
// methods reported through Log.PrintError, and the state-machine adaptor.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "vestra/platform/engine/Clock.h"
#include "vestra/script_bridge/AsyncStateMachineAdaptor.h"
#include "vestra/services/Log.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using namespace platform::engine;
using bridge_test::BridgeTest;
using ::testing::HasSubstr;

// Binds a fresh script object of the Async class for each test. The scripts leave their progress
// in a static text field, which Result reads, and the tests run frames until the expected text or
// state appears.
class AsyncTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    async = Bind(SceneObject::Create("A"), "HotUpdateScripts.Async");
  }
  // The field is static, hence the null object; its value is a managed string and is converted to
  // UTF-8 here.
  std::string Result() {
    MonoObject* r = domain->FindType("HotUpdateScripts.Async")->Field("result")->GetValue(nullptr);
    return platform::script::ToUtf8(reinterpret_cast<MonoString*>(r));
  }
  // Runs frames in real time until `done` or a few seconds have passed.
  bool RunUntil(const std::function<bool()>& done) {
    // The delays in the scripts pass in real time, so a steady clock is installed before frames
    // are run.
    Engine::SetClock(std::make_shared<SteadyClock>());
    return Engine::RunUntil(done, 5.0, 200);
  }
  BehaviourAdapter::Adaptor* async = nullptr;
};

TEST_F(AsyncTest, ContinuationsOfAwaitsOnTheMainThreadRunOnTheMainThread) {
  domain->Invoke("HotUpdateScripts.Async", "Start", async->instance());
  // Invoke returns at the first await, so what follows it has not run yet.
  EXPECT_EQ(Result(), "started");
  ASSERT_TRUE(RunUntil([&] { return Result().find("yielded") != std::string::npos; })) << Result();
  EXPECT_EQ(Result(), "after delay on main thread, yielded on main thread");
}

TEST_F(AsyncTest, ATaskOfAScriptCompletesThroughTheFrameLoop) {
  // Sum is static and takes boxed arguments; its task is then watched through the managed
  // properties IsCompleted and Result.
  MonoObject* args[] = {domain->Box(std::int32_t(2)), domain->Box(std::int32_t(3))};
  MonoObject* task = domain->Invoke("HotUpdateScripts.Async", "Sum", nullptr, args);
  auto taskType = domain->TypeOf(task);
  auto completed = [&] {
    return platform::script::Unbox<MonoBoolean>(taskType.Property("IsCompleted")->GetValue(task)) != 0;
  };
  // The task must still be open here, or the test would not show that the frames complete it.
  EXPECT_FALSE(completed());
  ASSERT_TRUE(RunUntil(completed));
  EXPECT_EQ(platform::script::Unbox<std::int32_t>(taskType.Property("Result")->GetValue(task)), 5);
}

TEST_F(AsyncTest, AFailingAsyncVoidMethodIsReportedAsAnErrorAndTheCallerGoesOn) {
  // One method fails after an await, the other before its first; both must end in the same single
  // report.
  for (const char* method : {"FailLater", "FailAtOnce"}) {
    SCOPED_TRACE(method);
    console.Clear();
    // The exception must not come out of Invoke, whichever side of the await it was thrown on.
    EXPECT_NO_THROW(domain->Invoke("HotUpdateScripts.Async", method, async->instance()));
    ASSERT_TRUE(RunUntil([&] { return console.Contains("async void failed"); }));
    auto errors = console.Lines(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    // A result of 0 from rfind with start 0 means that the line begins with the prefix.
    EXPECT_EQ(errors[0].rfind(std::string(Vestra::Core::Log::ErrorPrefix), 0), 0u) << errors[0];
    EXPECT_THAT(errors[0], HasSubstr("System.InvalidOperationException: async void failed"));
  }
}

TEST_F(AsyncTest, ContinuationsResumeAfterTheEngineWasReset) {
  Engine::Reset();  // stops every routine, the context's pump too
  // The reset also removed the scene objects, so a new one is bound before the method is started.
  async = Bind(SceneObject::Create("A"), "HotUpdateScripts.Async");
  domain->Invoke("HotUpdateScripts.Async", "Start", async->instance());
  ASSERT_TRUE(RunUntil([&] { return Result().find("yielded") != std::string::npos; })) << Result();
}

TEST_F(AsyncTest, TheStateMachineAdaptorDrivesAScriptStateMachine) {
  MonoObject* machine = New("HotUpdateScripts.Machine");
  // This adaptor is made by hand to test its forwarding; the one registered in the domain is
  // checked at the end.
  IAsyncStateMachineClassInheritanceAdaptor adaptor;
  auto made = adaptor.CreateCLRInstance(domain, machine);
  auto* sm = dynamic_cast<IAsyncStateMachineClassInheritanceAdaptor::IAsyncStateMachineAdaptor*>(made.get());
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->ScriptInstance(), machine);
  sm->MoveNext();
  sm->MoveNext();
  // The script stores what it is given, so passing the machine itself lets the field be compared
  // with it below.
  sm->SetStateMachine(machine);
  auto type = domain->FindType("HotUpdateScripts.Machine");
  EXPECT_EQ(type->Field("steps")->Get<std::int32_t>(machine), 2);
  EXPECT_EQ(type->Field("machine")->GetValue(machine), machine);
  // The text form falls to the class name.
  EXPECT_EQ(sm->ToString(), "HotUpdateScripts.Machine");
  // The registered adaptor serves script state machines.
  EXPECT_NE(dynamic_cast<IAsyncStateMachineClassInheritanceAdaptor*>(domain->Adaptors().For(type->Class())), nullptr);
}

}  // namespace
