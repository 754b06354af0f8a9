// RegisterAndroidHelper.CallScriptAction reached through the engine's message-by-name facility,
// as the Java side calls it.
#include <gtest/gtest.h>

#include "tests/script_bridge/DelegatesFixture.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/script_bridge/RegisterAndroidHelper.h"

using platform::engine::SceneObject;

namespace {

// Puts the helper on a scene object and sends it JSON by method name; the scripts note what they
// were called with, and Seen gives those notes as one text.
class AndroidHelper : public delegates_test::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The type is registered before the first message, so that the method name in SendMessage can
    // be resolved to CallScriptAction.
    RegisterAndroidHelper::RegisterType();
    bridge = SceneObject::Create("AndroidBridge");
    bridge->AddComponent<RegisterAndroidHelper>();
  }
  void Send(const std::string& json) { bridge->SendMessage("CallScriptAction", json); }
  SceneObject* bridge = nullptr;
};

}  // namespace

TEST_F(AndroidHelper, AStaticMethodRunsWithoutLiveComponents) {
  // The args field is itself a text holding escaped JSON; it reaches the script unescaped once and
  // otherwise unparsed, after the event name.
  Send(R"({"args":"{\"id\":7}","eventName":"push","className":"HotUpdateScripts.Chat","methodName":"OnPush"})");
  EXPECT_EQ(Seen(), R"(static push {"id":7})");
}

TEST_F(AndroidHelper, AnInstanceMethodRunsOnEveryLiveScriptObjectInAdaptorOrder) {
  // The order of this list is the order in which the calls are expected below.
  std::vector<platform::script::ScriptObject> live{platform::script::ScriptObject(Call("Chat", "Make", {Str("first")}), domain),
                                                   platform::script::ScriptObject(Call("Chat", "Make", {Str("second")}), domain)};
  std::string asked;
  // The hook stands in for the search of live adaptors and records which class was asked for.
  RegisterAndroidHelper::LiveScriptObjects = [&](const platform::script::ScriptType& t) {
    asked = t.FullName();
    return live;
  };
  Send(R"({"args":"a","eventName":"msg","className":"HotUpdateScripts.Chat","methodName":"OnMessage"})");
  EXPECT_EQ(asked, "HotUpdateScripts.Chat");
  EXPECT_EQ(Seen(), "first msg a|second msg a");
}

TEST_F(AndroidHelper, MissingClassesAndMethodsDoNothingAndNativeClassesAndBadJsonFail) {
  platform::engine::ConsoleCapture capture;
  Send(R"({"args":"","eventName":"e","className":"HotUpdateScripts.Nobody","methodName":"OnPush"})");
  Send(R"({"args":"","eventName":"e","className":"HotUpdateScripts.Chat","methodName":"Nothing"})");
  // The method exists, but its parameters do not fit the two texts passed, so it is treated like a
  // missing one.
  Send(R"({"args":"1","eventName":"2","className":"HotUpdateScripts.Chat","methodName":"Numbers"})");  // not two texts
  EXPECT_EQ(Seen(), "");
  EXPECT_EQ(capture.Count(), 0u);

  // Called directly, the helper lets its exceptions reach the caller, so their type can be checked
  // here.
  auto& helper = *bridge->GetComponent<RegisterAndroidHelper>();
  EXPECT_THROW(helper.CallScriptAction(R"({"className":"Vestra.Core.Loom","methodName":"RunAsync"})"), std::invalid_argument);
  EXPECT_THROW(helper.CallScriptAction("not json"), std::invalid_argument);
  EXPECT_THROW(helper.CallScriptAction(R"({"className":3})"), std::invalid_argument);

  // SendMessage does not throw for the same input.
  Send("not json");  // through the message facility the failure reaches the engine's log
  EXPECT_TRUE(capture.Contains("the arguments are not JSON"));
}
