// Scripts using the framework through the managed API, under the JIT and the interpreter: the
// dispatcher, UI events, the Socket.IO component, native observables, asset loads (callback,
// awaited, request), statistics, and native failures surfacing as script exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/script_bridge/DelegatesFixture.h"
#include "vestra/net/SocketIOComponent.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/script_bridge/NativeObservables.h"
#include "vestra/localization/Localization.h"
#include "vestra/platform/prefs/Preferences.h"
#include "vestra/services/Loom.h"
#include "tests/support/TempDir.h"

using platform::engine::ConsoleCapture;
using platform::engine::Engine;
using platform::engine::SceneObject;
using Vestra::Core::ManagedApi;

namespace {

// Passes native objects to the script class Game as wrappers, sets something off on the native
// side, and compares what the scripts noted down. Seen() takes those notes as one text with bars
// between the entries and leaves the journal empty, so each check covers only what happened since
// the one before. Work that finishes on later frames or on worker threads is gathered with
// SeenUntil instead.
class ManagedApiUse : public delegates_test::BridgeTest {
 protected:
  // Runs frames (with a little real time for workers) until `seen` has all of `want`.
  std::vector<std::string> SeenUntil(size_t want) {
    std::vector<std::string> lines;
    // Gives up after 500 rounds, at least a second of sleeping, so an entry that never comes ends
    // as a failed comparison in the caller and not as a hang.
    for (int i = 0; i < 500 && lines.size() < want; ++i) {
      Engine::RunFrames(1, 0.02);
      std::string s = Seen();
      size_t at = 0;
      // Splits at the bars: "a|b" has its bar at 1, which gives "a" and moves on to 2, where no
      // bar is left, so "b" is added and the break ends the loop. The text itself never changes,
      // so the condition only keeps an empty one from adding a blank entry. All entries of a round
      // are kept, so the result can hold more than asked for.
      while (!s.empty()) {
        size_t bar = s.find('|', at);
        lines.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      // The simulated frames take almost no real time, so without this pause the rounds could run
      // out before a worker had finished.
      if (lines.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return lines;
  }
};

}  // namespace

TEST_F(ManagedApiUse, ANativeFailureBecomesAScriptException) {
  EXPECT_EQ(CallText("Game", "QueueNothing"), "Loom.QueueOnMainThread: the action is null");
}

TEST_F(ManagedApiUse, LoomRunsScriptActionsOnTheMainThreadAndOnWorkers) {
  Vestra::Core::Loom::Init();
  Call("Game", "Remember");
  Call("Game", "QueueWork");
  auto lines = SeenUntil(3);
  // The entries are not sorted, so their order is checked too: both main thread actions come
  // before the worker's report.
  EXPECT_EQ(lines, (std::vector<std::string>{"main", "main with gift", "worker True, back"}));
}

TEST_F(ManagedApiUse, ButtonsAndSlidersTellScriptListeners) {
  auto* panel = SceneObject::Create("Panel");
  auto* button = panel->AddComponent<platform::ui::Button>();
  auto* slider = panel->AddComponent<platform::ui::Slider>();
  Call("Game", "Listen", {ManagedApi::Wrap(*domain, button), ManagedApi::Wrap(*domain, slider)});
  // Made before the click, so that the log of the failing listener lands in it.
  ConsoleCapture capture;
  button->Click();
  // A listener that throws does not stop the ones after it: its exception goes to the console and
  // the next listener still runs.
  EXPECT_EQ(Seen(), "clicked|after the failure");
  EXPECT_TRUE(capture.Contains("Unhandled exception in an event handler: System.InvalidOperationException: boom in click"));
  slider->SetValue(0.25f);
  slider->SetValue(0.25f);
  EXPECT_EQ(Seen(), "slider 0.25") << "a value set to what it was tells nobody";
  // Only the listener that writes "clicked" goes away. The others stay, as the next click shows.
  Call("Game", "StopListening", {ManagedApi::Wrap(*domain, button)});
  button->Click();
  EXPECT_EQ(Seen(), "after the failure") << "removed by a wrapper of the same button";
}

// Button.Click from a script runs the listeners like a key; it does nothing where a key does
// nothing (not interactable, inactive object). GetComponent<Button>/<Text> find the UI elements.
TEST_F(ManagedApiUse, ScriptsFindUiElementsAndPressButtons) {
  platform::ui::RegisterTypes();  // as the player does: "UI.Button" is what Vestra.Engine.UI.Button stands for
  auto* panel = SceneObject::Create("Panel");
  auto* button = panel->AddComponent<platform::ui::Button>();
  panel->AddComponent<platform::ui::Text>()->SetText("Go");
  Call("Game", "Listen", {ManagedApi::Wrap(*domain, button), ManagedApi::Wrap(*domain, panel->AddComponent<platform::ui::Slider>())});
  ConsoleCapture quiet;
  struct Case {
    const char* name;
    bool interactable, active;
    const char* seen;
  };
  // The two refusing cases each switch off one condition and leave the other on, so each is shown
  // to be enough to block the click.
  for (const Case& c : {Case{"pressed", true, true, "clicked|after the failure"}, Case{"not interactable", false, true, ""},
                        Case{"inactive", true, false, ""}}) {
    button->interactable = c.interactable;
    panel->SetActive(c.active);
    // The script finds the button and its label in all three cases, so this result stays the same.
    // Whether the click took effect shows only in what the listeners wrote.
    EXPECT_EQ(CallText("Game", "Press", {ManagedApi::Wrap(*domain, panel)}), "pressed, label \"Go\"") << c.name;
    EXPECT_EQ(Seen(), c.seen) << c.name;
  }
  panel->SetActive(true);
  EXPECT_EQ(CallText("Game", "Press", {ManagedApi::Wrap(*domain, SceneObject::Create("Empty"))}), "no button");
}

TEST_F(ManagedApiUse, SocketHandlersAndAcknowledgementsReachTheScript) {
  auto* io = SceneObject::Create("Net")->AddComponent<Vestra::Net::SocketIOComponent>();
  ConsoleCapture quiet;
  Call("Game", "Socket", {ManagedApi::Wrap(*domain, io)});
  EXPECT_EQ(io->PendingAcks(), 1u) << "registered before sending";
  // Events and acknowledgements are handed straight to the component, so the test needs no server.
  io->EmitEvent(Vestra::Net::SocketIOEvent("news", platform::json::JsonObject::Parse(R"({"a":1})")));
  EXPECT_EQ(Seen(), R"(news news {"a":1})");
  io->InvokeAck(Vestra::Net::Packet(Vestra::Net::EnginePacketType::MESSAGE, Vestra::Net::SocketPacketType::ACK, 0, "/", 1,
                                    platform::json::JsonObject::Parse(R"(["ok"])")));
  EXPECT_EQ(Seen(), R"(ack ["ok"])");
  // A binary event: its bytes reach the script as a byte array, with its namespace and id.
  Vestra::Net::SocketIOEvent frame("frame", platform::json::JsonObject::Parse(R"({"_placeholder":true,"num":0})"));
  // The length is given because the second byte is zero: built from the literal alone, the string
  // would stop there and hold one byte instead of three.
  frame.buffers = {std::string("\x01\x00\xff", 3)};
  frame.id = 4;
  io->EmitEvent(frame);
  io->EmitEvent(Vestra::Net::SocketIOEvent("frame", platform::json::JsonObject::Parse(R"("text")")));
  // The second event sets neither buffers nor an id, so the script sees -1 and no bytes.
  EXPECT_EQ(Seen(), "frame / 4 01-00-FF|frame / -1 none");
}

TEST_F(ManagedApiUse, ScriptsListenToNativeObservables) {
  auto gold = std::make_shared<Vestra::Core::BindableProperty<std::int64_t>>(10);
  auto title = std::make_shared<Vestra::Core::BindableProperty<Vestra::Core::ObjectRef>>(nullptr);
  MonoObject* goldView = Vestra::Helper::NativeObservables::Wrap(*domain, gold);
  Call("Game", "Observe", {goldView, Vestra::Helper::NativeObservables::Wrap(*domain, title)});
  gold->Value(20);
  title->Value(Vestra::Core::MakeText("hero"));
  // One change of gold reaches two listeners, one given the new value and the other the old and
  // new values.
  EXPECT_EQ(Seen(), "gold 20|gold 10->20|title hero");
  // The script writes through the view into the same native observable, so the native side reads
  // 30 and the listeners are told as for a native change.
  Call("Game", "SetGold", {goldView, domain->Box(std::int64_t(30))});
  EXPECT_EQ(gold->Value(), 30);
  EXPECT_EQ(Seen(), "gold 30|gold 20->30");
  // This drops the test's own reference. The script's view does not keep the observable alive, so
  // the next write through it must fail.
  gold.reset();
  try {
    Call("Game", "SetGold", {goldView, domain->Box(std::int64_t(40))});
    FAIL() << "the observable is gone";
  } catch (const platform::script::ScriptException& e) {
    EXPECT_EQ(e.Kind(), "System.InvalidOperationException");
    EXPECT_EQ(e.Message(), "the native observable behind this NativeProperty no longer exists");
  }
}

TEST_F(ManagedApiUse, AssetsLoadForScriptsByCallbackAwaitAndRequest) {
  Tessel::Assets::runtimeMode = false;
  Tessel::Assets::Initialize();
  // Supplies a single asset and returns null for other paths, which is how b.txt comes to stand
  // for a failed load.
  Tessel::Assets::loadDelegate = [](const std::string& path, Tessel::AssetType) -> platform::engine::Object* {
    if (path != "Assets/Data/a.txt") return nullptr;
    std::string t = "hello";
    return platform::engine::NewObject<platform::assets::TextAsset>("a", std::vector<std::uint8_t>(t.begin(), t.end()));
  };
  EXPECT_EQ(CallText("Game", "LoadNow", {Str("Assets/Data/a.txt")}), "hello 0");
  Call("Game", "LoadText", {Str("Assets/Data/b.txt")});
  Call("Game", "LoadText", {Str("Assets/Data/a.txt")});
  auto lines = SeenUntil(6);
  // Two paths loaded in three ways give six entries. The order in which they complete is not part
  // of the check, so they are sorted first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"awaited hello", "awaited none", "callback hello", "callback none",
                                             "request Assets/Data/a.txt True hello", "request Assets/Data/b.txt True none"}))
      << "a path that does not load completes with none";
}

TEST_F(ManagedApiUse, ScriptsReadTheStatistics) { EXPECT_EQ(CallText("Game", "Stats"), "0 0"); }

TEST_F(ManagedApiUse, ScriptsReadTheLocalizationTable) {
  vestra::test::TempDir prefs;
  // Points the preferences at a temporary directory, so the test does not touch the user's own.
  platform::prefs::Preferences::SetDirectory(prefs.path());
  Tessel::Assets::runtimeMode = false;
  Tessel::Assets::loadDelegate = [](const std::string& path, Tessel::AssetType) -> platform::engine::Object* {
    std::string t = "key,zh-cn,en-us\nhello,你好,Hello\n";
    return path == "Localization.csv" ? platform::engine::NewObject<platform::assets::TextAsset>("L", std::vector<std::uint8_t>(t.begin(), t.end())) : nullptr;
  };
  // The table's header has en-us in lower case, so the language must be matched without regard to
  // case. The script then reads back the lower case name.
  Call("Game", "Speak", {Str("EN-US")});
  EXPECT_EQ(CallText("Game", "Localized", {Str("hello")}), "Hello en-us");
  Call("Game", "Speak", {Str("zh-CN")});
  EXPECT_EQ(CallText("Game", "Localized", {Str("hello")}), "你好 zh-cn");
  // An unknown key gives a marker text containing the key instead of a failure, and the language
  // stays as it was.
  EXPECT_EQ(CallText("Game", "Localized", {Str("nope")}), "[invalid key: nope] zh-cn");
}
