// The engine API as scripts see it, through the real runtime (JIT and interpreter): the table of
// served operations, logs with the script's trace, components, named messages, delayed calls,
// searches and clones (fixtures/Redirections.cs).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/ClassData.h"
#include "vestra/binding/Redirected.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/services/Loom.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/Redirections.h"
#include "vestra/script_bridge/RegisterHelpers.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#include "tests/managed/ManagedRuntime.h"
#include "tests/support/FreshState.h"

namespace {

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using platform::engine::SceneObject;
using platform::script::ScriptDomain;

const std::string kSeparator = "\n\n==========Klarex StackTrace==========\n";

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::string path = std::string(VESTRA_BINDING_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RedirectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    managed_test::StartRuntime();
    domain = ScriptDomain::Create();
    platform::io::MemoryStream dll(ReadFixture("Redirections.dll")), mdb(ReadFixture("Redirections.dll.mdb"));
    domain->LoadAssembly(dll, &mdb);
    ScriptRuntimeLoader::InitializeScriptRuntime(domain);
    Vestra::Core::ManagedApi::CurrentDomain = domain;
  }
  std::string Call(const char* type, const char* method, MonoObject* instance = nullptr, std::vector<MonoObject*> args = {}) {
    MonoObject* r = domain->Invoke(std::string("HotUpdateScripts.") + type, method, instance, args);
    return r ? platform::script::ToUtf8(reinterpret_cast<MonoString*>(r)) : std::string();
  }
  std::string Journal() { return Call("Journal", "Take"); }
  MonoObject* Run(const std::string& type, const char* method, MonoObject* instance, std::vector<MonoObject*> args) {
    return domain->Invoke(type, method, instance, args);
  }
  void Frames(int n, double dt = 0.001) { platform::engine::Engine::RunFrames(n, dt); }
  MonoObject* Wrap(platform::engine::Object* o) { return Vestra::Core::ManagedApi::Wrap(*domain, o); }

  ConsoleCapture console;
  std::shared_ptr<ScriptDomain> domain;
  vestra::test::FreshState fresh;  // last: the objects go while the domain is loaded
};

// ---- the table ----

TEST_F(RedirectionsTest, TheTableListsEveryServedFormInRowOrderAndTheFirstRegistrationWins) {
  auto& table = Vestra::Helper::Redirections(*domain);
  ASSERT_FALSE(table.Entries().empty());
  int last = 0;
  for (const auto& e : table.Entries()) {
    EXPECT_GE(e.row, last) << e.Display();
    last = e.row;
  }
  // Forms of the managed API that the rows name, one of each kind.
  EXPECT_NE(table.Find("Vestra.Engine.Console", "Log", {"System.Object"}), nullptr);
  EXPECT_NE(table.Find("Vestra.Core.Log", "PrintError", {"System.Object"}), nullptr);
  EXPECT_NE(table.Find("Vestra.Engine.SceneObject", "AddComponent", {}, 1), nullptr);
  EXPECT_NE(table.Find("Vestra.Engine.Component", "GetComponents", {}, 1), nullptr);
  // The parameterless log forms carry no trace and are no redirection.
  EXPECT_EQ(table.Find("Vestra.Core.Log", "Print", {}), nullptr);

  const size_t before = table.Entries().size();
  const auto* first = table.Find("Vestra.Engine.Console", "Log", {"System.Object"});
  Vestra::Helper::Redirection again{99, "another handler", "Vestra.Engine.Console", "Log", 0, {"System.Object"}};
  EXPECT_FALSE(Vestra::Helper::RegisterRedirection(*domain, again));
  // A form the managed API does not declare is not recorded.
  EXPECT_FALSE(Vestra::Helper::RegisterRedirection(*domain, {20, "none", "Vestra.Engine.Console", "Log", 0, {"System.Int32"}}));
  // The whole registration once more (a later assembly load reuses the helper): nothing new.
  Vestra::Helper::RegisterCLRMethodRedirectionHelper::HelperRegister(domain);
  EXPECT_EQ(table.Entries().size(), before);
  EXPECT_EQ(table.Find("Vestra.Engine.Console", "Log", {"System.Object"}), first);
  EXPECT_EQ(first->row, 9);

  // Each domain has its own table.
  auto other = ScriptDomain::Create();
  EXPECT_TRUE(Vestra::Helper::Redirections(*other).Entries().empty());
}

// ---- logs ----

TEST_F(RedirectionsTest, LogsOfScriptsCarryTheSeparatorAndTheScriptsTraceOnTheSameChannel) {
  struct Case {
    const char* method;
    LogLevel level;
    std::string text;
  } cases[] = {
      {"ConsoleMessage", LogLevel::Message, "console message"},
      {"ConsoleWarning", LogLevel::Warning, "console warning"},
      {"ConsoleError", LogLevel::Error, ""},
      {"Print", LogLevel::Message, "[Vestra] framework message"},
      {"PrintWarning", LogLevel::Warning, "<color=#ffa673>[Vestra Warnning]</color> framework warning"},
      {"PrintError", LogLevel::Error, "<color=#db4259>[Vestra Error]</color> 42"},
  };
  for (const Case& c : cases) {
    console.Clear();
    Call("Logging", c.method);
    auto lines = console.Lines(c.level);
    ASSERT_EQ(lines.size(), 1u) << c.method;
    ASSERT_EQ(console.Count(), 1u) << c.method;
    const std::string& line = lines[0];
    ASSERT_EQ(line.substr(0, c.text.size() + kSeparator.size()), c.text + kSeparator) << line;
    const std::string trace = line.substr(c.text.size() + kSeparator.size());
    // The trace starts at the script's method (not in the managed API) and names its file.
    EXPECT_EQ(trace.find("HotUpdateScripts.Logging." + std::string(c.method)), trace.find("HotUpdateScripts.")) << trace;
    EXPECT_NE(trace.find("HotUpdateScripts.Logging." + std::string(c.method)), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Vestra.Core.Log."), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Vestra.Engine.Console."), std::string::npos) << trace;
    EXPECT_NE(trace.find("Redirections.cs"), std::string::npos) << trace;
  }
  // The parameterless form is not redirected.
  console.Clear();
  Call("Logging", "PrintNothing");
  EXPECT_EQ(console.Lines(), std::vector<std::string>{"[Vestra] "});
}

// ---- components ----

TEST_F(RedirectionsTest, AddingScriptBehavioursRunsTheConstructorBeforeTheCreationStepAndWarnsForAScriptBase) {
  auto* o = SceneObject::Create("O");
  MonoObject* so = Wrap(o);
  // hp, what OnCreate saw, for Health and BossHealth; the scene objects of both.
  EXPECT_EQ(Call("Components", "Add", nullptr, {so}), "99,10,99,10,boss,True,True");
  ASSERT_EQ(o->components().size(), 2u);
  for (auto* c : o->components()) EXPECT_NE(dynamic_cast<BehaviourAdapter::Adaptor*>(c), nullptr);
  // One warning line, for the class whose base is a script class.
  EXPECT_EQ(console.Lines(LogLevel::Warning),
            std::vector<std::string>{"<color=#ffa673>[Vestra Warnning]</color> 因为有跨域多层继承Behaviour，会有一个可以忽略的警告：" +
                                     std::string(Vestra::Core::Redirected::kPlainConstructorWarning)});
  console.Clear();
  // An engine type is the engine's component; a class that is no component adds nothing.
  EXPECT_EQ(Call("Components", "AddNative", nullptr, {so}), "True,True,True");
  EXPECT_TRUE(console.Contains("HotUpdateScripts.NotABehaviour is not a behaviour class"));
}

TEST_F(RedirectionsTest, GettingComponentsGivesNoneAndEmptyArraysForMissingScriptTypesAndFindsByShortName) {
  auto* o = SceneObject::Create("O");
  MonoObject* so = Wrap(o);
  Call("Components", "Add", nullptr, {so});
  EXPECT_EQ(Call("Components", "Missing", nullptr, {so}), "True,0,True,0,True,0");
  EXPECT_EQ(Call("Components", "All", nullptr, {so}), "2,2,True,True");
  Call("Components", "AddNative", nullptr, {so});
  o->AddComponent<BehaviourAdapter::Adaptor>();  // an adaptor without a script object is passed over
  MonoObject* marked = domain->FindType("HotUpdateScripts.Marked")->TypeObject();
  Run("Vestra.Engine.SceneObject", "AddComponent", so, {marked});
  // The first loaded type whose full name ends with the name: "Health" is HotUpdateScripts.Health
  // (declared before BossHealth), "Marked" is HotUpdateScripts.IMarked (declared before Marked),
  // whose script object is the Marked behaviour.
  EXPECT_EQ(Call("Components", "ByName", nullptr, {so}), "BossHealth,BossHealth,Health,Marked,Camera,null,Health");

  console.Clear();
  EXPECT_THROW(Call("Components", "NullReceiver"), platform::script::ScriptException);
}

// ---- named messages ----

class NamedMessagesTest : public RedirectionsTest {
 protected:
  // root (Receiver) > a (InheritedReceiver) > b (Receiver, inactive) > c (Receiver); root also
  // under a parent `top` with a Receiver.
  void SetUp() override {
    RedirectionsTest::SetUp();
    top = SceneObject::Create("top");
    root = SceneObject::Create("root", top);
    a = SceneObject::Create("a", root);
    b = SceneObject::Create("b", a);
    c = SceneObject::Create("c", b);
    Add(top, "Receiver");
    Add(root, "Receiver");
    Add(a, "InheritedReceiver");
    Add(b, "Receiver");
    Add(c, "Receiver");
    b->SetActive(false);
    Journal();
    console.Clear();
  }
  void Add(SceneObject* o, const char* cls) {
    Run("Vestra.Engine.SceneObject", "AddComponent", Wrap(o), {domain->FindType(std::string("HotUpdateScripts.") + cls)->TypeObject()});
  }
  SceneObject *top, *root, *a, *b, *c;
};

TEST_F(NamedMessagesTest, EachFormServesScriptObjectsWithTheirOwnActiveFlagOneParameterMethodFirst) {
  const char* names[] = {"SendMessage", "SendMessageUpwards", "BroadcastMessage"};
  // form: 0 (name), 1 (name, value), 2 (name, options), 3 (name, value, options)
  const std::string none = ":none;", one7 = ":one:7;", onev = ":one:v;";
  auto on = [](const char* o, const char* cls, const std::string& what) { return std::string(o) + ":" + cls + what; };
  struct Case {
    int which, form;
    std::string journal;
  } cases[] = {
      {0, 0, on("root", "Receiver", none)},
      {0, 1, on("root", "Receiver", one7) + on("root", "Receiver", none)},
      {0, 2, on("root", "Receiver", none)},
      {0, 3, on("root", "Receiver", onev) + on("root", "Receiver", none)},
      {1, 0, on("root", "Receiver", none) + on("top", "Receiver", none)},
      {1, 1, on("root", "Receiver", one7) + on("root", "Receiver", none) + on("top", "Receiver", one7) + on("top", "Receiver", none)},
      {1, 2, on("root", "Receiver", none) + on("top", "Receiver", none)},
      {1, 3, on("root", "Receiver", onev) + on("root", "Receiver", none) + on("top", "Receiver", onev) + on("top", "Receiver", none)},
      // b's own flag is off: b is skipped, c (active flag set, under an inactive parent) is served.
      {2, 0, on("root", "Receiver", none) + on("a", "InheritedReceiver", none) + on("c", "Receiver", none)},
      {2, 1, on("root", "Receiver", one7) + on("root", "Receiver", none) + on("a", "InheritedReceiver", one7) +
                 on("a", "InheritedReceiver", none) + on("c", "Receiver", one7) + on("c", "Receiver", none)},
      {2, 2, on("root", "Receiver", none) + on("a", "InheritedReceiver", none) + on("c", "Receiver", none)},
      {2, 3, on("root", "Receiver", onev) + on("root", "Receiver", none) + on("a", "InheritedReceiver", onev) +
                 on("a", "InheritedReceiver", none) + on("c", "Receiver", onev) + on("c", "Receiver", none)},
  };
  for (const Case& k : cases) {
    console.Clear();
    Run("HotUpdateScripts.Messages", "Send", nullptr, {Wrap(root), domain->Box(k.which), domain->Box(k.form)});
    EXPECT_EQ(Journal(), k.journal) << names[k.which] << " form " << k.form;
    auto warnings = console.Lines(LogLevel::Warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], std::string(names[k.which]) + "方法被重定向了，会尝试调用热更+本地脚本的'Hit'方法，如果本地没对应，会报错，可忽略");
  }
}

TEST_F(NamedMessagesTest, FromAComponentAndWithFailures) {
  Run("HotUpdateScripts.Messages", "FromComponent", nullptr, {Wrap(root)});
  EXPECT_EQ(Journal(), "root:only;a:only;c:only;");
  // A failure on the object itself reaches the script; on a descendant it is an error line and
  // the walk goes on.
  EXPECT_NE(Call("Messages", "Failing", nullptr, {Wrap(root), domain->Box(0)}).find("fails on root"), std::string::npos);
  root->SetActive(false);  // root's own flag off: only the descendants are served
  console.Clear();
  EXPECT_EQ(Call("Messages", "Failing", nullptr, {Wrap(root), domain->Box(1)}), "no failure");
  auto errors = console.Lines(LogLevel::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("fails on a"), std::string::npos);
  EXPECT_NE(errors[1].find("fails on c"), std::string::npos);
}

// ---- clones and searches ----

TEST_F(RedirectionsTest, CloningCopiesScriptObjectsWithTheirFieldsAndReturnsWhatWasAskedFor) {
  auto* root = SceneObject::Create("root");
  auto* child = SceneObject::Create("child", root);
  Run("HotUpdateScripts.Clones", "Prefab", nullptr, {Wrap(root), Wrap(child)});
  Journal();
  console.Clear();
  EXPECT_EQ(Call("Clones", "CloneSceneObject", nullptr, {Wrap(root)}), "root (Clone),1,3,root,True,True");
  // The creation step ran on each copy, with the copied fields.
  EXPECT_EQ(Journal(), "root (Clone):created:3:root;child:created:5:child;");
  // One warning line per adaptor pair (three: two Carried and one Other).
  const std::string warning = "<color=#ffa673>[Vestra Warnning]</color> 因为复制了一个Behaviour，会有一个可以忽略的警告：" +
                              std::string(Vestra::Core::Redirected::kPlainConstructorWarning);
  EXPECT_EQ(console.Lines(LogLevel::Warning), std::vector<std::string>(3, warning));

  // A script object: its copy on the clone, placed as asked.
  EXPECT_EQ(Call("Clones", "CloneScriptObject", nullptr, {Wrap(root)}), "True,3,root,root (Clone),1");
  // A native component: the clone's component at the same place.
  auto* holder = SceneObject::Create("holder");
  EXPECT_EQ(Call("Clones", "CloneNative", nullptr, {Wrap(root), Wrap(holder)}), "True,True,root (Clone)");
  // The generic forms serve scene objects only.
  EXPECT_EQ(Call("Clones", "Unsupported", nullptr, {Wrap(root)}), "Vestra不支持这种Instantiate");

  // Three clones of the root so far, each with two Carried and one Other, plus the prefab's; a
  // camera on the root and on its last clone.
  Journal();
  EXPECT_EQ(Call("Clones", "Find"), "8,4,2,0");
  root->SetActive(false);  // script objects on inactive objects are found, engine components not
  EXPECT_EQ(Call("Clones", "Find"), "8,4,1,0");
}

TEST_F(RedirectionsTest, CloningAnObjectWithUnboundDeclarationsBindsTheClone) {
  Vestra::Core::ClassBind::RegisterType();
  auto* declared = SceneObject::Create("declared");
  auto* cb = declared->AddComponent<Vestra::Core::ClassBind>();
  auto data = std::make_shared<Vestra::Core::ClassData>();
  data->className = "Carried";
  cb->scriptsToBind = {data};
  Journal();
  EXPECT_EQ(Call("Clones", "CloneDeclared", nullptr, {Wrap(declared)}), "0,1");
  EXPECT_EQ(Journal(), "declared (Clone):created:0:;");
  EXPECT_FALSE(data->Added) << "the source's declaration stays unbound";
}

TEST_F(RedirectionsTest, EmptyNullablesGiveFalseAndZero) {
  EXPECT_EQ(Call("Nullables", "Empty"), "False,0,0,False,False,False,False,True,7,18446744073709551615");
}

// ---- delayed calls ----

class DelayedCallsTest : public RedirectionsTest {
 protected:
  void SetUp() override {
    RedirectionsTest::SetUp();
    Vestra::Core::Loom::Init();
    a = SceneObject::Create("a");
    b = SceneObject::Create("b");
    for (auto* o : {a, b})
      Run("Vestra.Engine.SceneObject", "AddComponent", Wrap(o), {domain->FindType("HotUpdateScripts.Timer")->TypeObject()});
    refB = b;
    Journal();
  }
  void TearDown() override {
    platform::engine::Time::SetTimeScale(1);
    for (const auto& o : {platform::engine::Ref<SceneObject>(a), refB})
      if (o.Get()) Cancel(o.Get(), nullptr);
    Pump(30);  // the cancelled waits end
  }
  // Frames for about `ms` milliseconds of real time.
  void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Frames until what the journal gathered satisfies `done`, or for at most 10 s of real time
  // (a loaded machine delays the waits' continuations, never the other way round). What it gathered.
  template <typename Done>
  std::string PumpUntil(Done done) {
    std::string gathered;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(gathered) && std::chrono::steady_clock::now() < end) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      gathered += Journal();
    }
    return gathered;
  }
  std::string PumpUntilJournal() {
    return PumpUntil([](const std::string& s) { return !s.empty(); });
  }
  static int Calls(const std::string& journal) { return int(std::count(journal.begin(), journal.end(), ';')); }
  MonoObject* S(const char* s) { return s ? reinterpret_cast<MonoObject*>(domain->NewString(s)) : nullptr; }
  void Schedule(SceneObject* o, const char* m, float seconds) {
    Run("HotUpdateScripts.Delayed", "Schedule", nullptr, {Wrap(o), S(m), domain->Box(seconds)});
  }
  void Repeat(SceneObject* o, const char* m, float delay, float interval) {
    Run("HotUpdateScripts.Delayed", "Repeat", nullptr, {Wrap(o), S(m), domain->Box(delay), domain->Box(interval)});
  }
  void Cancel(SceneObject* o, const char* m) { Run("HotUpdateScripts.Delayed", "Cancel", nullptr, {Wrap(o), S(m)}); }
  bool Pending(SceneObject* o, const char* m) {
    MonoObject* r = Run("HotUpdateScripts.Delayed", "Pending", nullptr, {Wrap(o), S(m)});
    return *static_cast<MonoBoolean*>(mono_object_unbox(r)) != 0;
  }
  SceneObject *a, *b;
  platform::engine::Ref<SceneObject> refB;
};

TEST_F(DelayedCallsTest, ADelayedCallRunsOnceAfterItsDelayAndNotWhenCancelledBeforeIt) {
  const auto scheduled = std::chrono::steady_clock::now();
  Schedule(a, "Ring", 0.03f);
  EXPECT_TRUE(Pending(a, "Ring"));
  EXPECT_TRUE(Pending(a, nullptr));
  EXPECT_FALSE(Pending(a, "Tick"));
  EXPECT_EQ(PumpUntilJournal(), "a:ring;");
  EXPECT_GE(std::chrono::steady_clock::now() - scheduled, std::chrono::milliseconds(30));  // not before its delay
  EXPECT_FALSE(Pending(a, "Ring"));
  Pump(20);
  EXPECT_EQ(Journal(), "");  // once

  Schedule(a, "Ring", 0.03f);
  Cancel(a, "Ring");
  EXPECT_FALSE(Pending(a, "Ring"));
  Pump(150);
  EXPECT_EQ(Journal(), "");

  Schedule(a, "Ring", 0.03f);
  Cancel(a, nullptr);  // every method of the class
  Pump(150);
  EXPECT_EQ(Journal(), "");
  // No delay: queued at once, run by the next frames.
  Schedule(a, "Ring", 0);
  EXPECT_EQ(PumpUntilJournal(), "a:ring;");
}

TEST_F(DelayedCallsTest, TwoObjectsOfOneClassShareTheEntryCancellingByNameCancelsTheLaterOne) {
  Schedule(a, "Ring", 0.05f);
  Schedule(b, "Ring", 0.08f);
  Cancel(a, "Ring");  // the entry is b's now
  EXPECT_EQ(PumpUntilJournal(), "a:ring;");
  Pump(150);  // past b's delay
  EXPECT_EQ(Journal(), "");
}

TEST_F(DelayedCallsTest, WithTimeScaleZeroADelayedCallWaitsUntilTheScaleChanges) {
  platform::engine::Time::SetTimeScale(0);
  Schedule(a, "Ring", 0.02f);
  Pump(150);
  EXPECT_EQ(Journal(), "");
  EXPECT_TRUE(Pending(a, "Ring"));
  platform::engine::Time::SetTimeScale(1);
  EXPECT_EQ(PumpUntilJournal(), "a:ring;");
}

TEST_F(DelayedCallsTest, RepeatingCallsRunUntilCancelledOrDestroyedAndNeedAPositiveInterval) {
  Repeat(a, "Tick", 0, 0.02f);
  std::string ticks = PumpUntil([](const std::string& s) { return Calls(s) >= 3; });
  EXPECT_GE(Calls(ticks), 3) << ticks;
  EXPECT_TRUE(Pending(a, "Tick"));
  Cancel(a, "Tick");
  Pump(50);
  Journal();
  Pump(100);
  EXPECT_EQ(Journal(), "");
  EXPECT_FALSE(Pending(a, "Tick"));

  // The scene object destroyed: the loop ends itself.
  Repeat(b, "Tick", 0, 0.02f);
  Pump(60);
  platform::engine::Destroy(b);
  Pump(60);
  Journal();
  Pump(100);
  EXPECT_EQ(Journal(), "");

  for (float interval : {0.0f, -1.0f}) {
    std::string refused = Call("Delayed", "RepeatWithInterval", nullptr, {Wrap(a), domain->Box(interval)});
    EXPECT_NE(refused.find("the interval must be above 0 seconds; use Invoke for a single call"), std::string::npos) << refused;
  }
  Pump(50);
  EXPECT_EQ(Journal(), "");
}

TEST_F(DelayedCallsTest, NamesTheScriptClassDoesNotHaveGoToTheEngine) {
  Schedule(a, "Missing", 0);
  EXPECT_TRUE(Pending(a, "Missing"));  // the engine's own pending call
  Cancel(a, "Missing");
  EXPECT_FALSE(Pending(a, "Missing"));
  // A method with parameters is no delayed call of the script class either.
  Schedule(a, "WithArgument", 0);
  EXPECT_TRUE(Pending(a, "WithArgument"));
  Cancel(a, nullptr);
  EXPECT_FALSE(Pending(a, nullptr));
}

}  // namespace
