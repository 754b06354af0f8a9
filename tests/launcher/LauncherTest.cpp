// The launcher's sequence with the real runtime, real bundles and the encrypted assemblies of
// the build step: creation hook, the assets-initialized and scene-loaded handlers,
// LoadHotFixAssembly with its failure lines, the entry points and the registration order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "vestra/binding/ClassBindMgr.h"
#include "vestra/launcher/HotUpdateLoadedHelper.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#include "tests/managed/ManagedRuntime.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "tests/resources/Fixture.h"
#include "vestra/services/GameStats.h"
#include "vestra/updater/Updater.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using platform::engine::SceneObject;
using Strings = std::vector<std::string>;

namespace {

const std::string kError = "<color=#db4259>[Vestra Error]</color> ";
// Ends in a line break because the exception text follows in the same entry, so tests compare it
// as a prefix and not as the whole line.
const std::string kFirstLine = kError + "加载热更DLL错误：\n";
const std::string kNotLoaded =
    kError + "加载热更DLL失败，请确保HotUpdateResources/Dll里面有HotUpdateScripts.bytes文件，并且Build Bundle后将BrioDLC传入服务器";
// Says that the password may not match or may hold special characters; it follows kNotLoaded when
// a load without symbols fails.
const std::string kKeyHint = kError + "也有可能是密码不匹配或密码包含特殊字符导致的";
// Says that the symbols are unusable, perhaps because DLL and PDB differ, and were skipped this
// time. It is expected only when usePdb is set in the editor.
const std::string kPdb =
    kError + "PDB不可用，可能是DLL和PDB版本不一致，可能DLL是Release，如果是Release出包，请取消UsePdb选项，本次已跳过使用PDB";

// A file that cannot be opened gives an empty string, so a missing fixture shows up later as a
// failed load and not here.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Launcher : public testing::resources::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    managed_test::StartRuntime();
    steps.clear();
    ScriptRuntimeLoader::StepObserver = [this](std::string_view step) { steps.emplace_back(step); };
    InitVestra::InstantiateClassBindings = [this] { callsAtBinding = Calls(); };
    callsAtBinding = "(not run)";
  }

  // Packs the resources: the game scene (empty unless given) and, unless `assembly` is empty,
  // that encrypted fixture as "HotUpdateScripts.bytes".
  void Pack(const std::string& assembly, const std::string& scene = R"({"objects":[]})") {
    File("Assets/HotUpdateResources/Scene/Game.scene", scene);
    if (!assembly.empty())
      File("Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes",
           ReadAll(std::string(VESTRA_ENCRYPTED_FIXTURES) + "/" + assembly + ".bytes"));
    else
      File("Assets/HotUpdateResources/Other/readme.txt", "no scripts here");
    PackAll();
    Initialize();
    Tessel::Assets::loggable = false;
  }

  // AddComponent runs the creation hook before the key is set. The key is read only when the
  // assembly loads, so tests can still change it, or usePdb, on the returned pointer until
  // AssetsInitialized. The scene object keeps ownership.
  InitVestra* CreateLauncher(const char* name = "Launcher") {
    auto* launcher = SceneObject::Create(name)->AddComponent<InitVestra>();
    // Has to be the key the build step encrypted the fixtures with.
    launcher->key = VESTRA_LAUNCHER_KEY;
    return launcher;
  }

  // What the assets-initialized handler does, up to the end of the scene-loaded handler.
  void AssetsInitialized(const std::string& scene = "Game.scene") {
    ASSERT_TRUE(Tessel::Updater::OnAssetsInitialized) << "the launcher installs its handler";
    // Null on the first call of a test. It is only compared and never dereferenced, because the
    // handler replaces the domain it points to.
    auto* before = InitVestra::Appdomain.get();
    Tessel::Assets::loggable = false;
    Tessel::Updater::OnAssetsInitialized(scene, [&](float) {});
    // The scene-loaded handler starts with a new domain and then runs to its end at once.
    EXPECT_TRUE(RunUntil([&] { return InitVestra::Appdomain.get() != before; }, 2000));
    Frames(2);
  }

  // The text of the static field `name` of HotUpdateScripts.Program.
  std::string Calls(const char* name = "calls") const {
    if (!InitVestra::Appdomain) return "(no domain)";
    auto type = InitVestra::Appdomain->FindLoadedType("HotUpdateScripts.Program");
    if (!type) return "(no type)";
    auto field = type->Field(name);
    if (!field) return "(no field)";
    return platform::script::ToUtf8(reinterpret_cast<MonoString*>(field->GetValue(nullptr)));
  }

  Strings steps;
  std::string callsAtBinding;
};

// Compared element by element, so a changed order fails as surely as a missing step.
const Strings kSevenSteps{"RegisterCrossBindingAdaptorHelper", "RegisterCLRMethodRedirectionHelper",
                          "RegisterMethodDelegateHelper",      "RegisterFunctionDelegateHelper",
                          "RegisterDelegateConvertorHelper",   "RegisterJsonMapperHelper",
                          "RegisterValueTypeBinderHelper"};

}  // namespace

TEST_F(Launcher, CreationHookSetsItselfUp) {
  Pack("Scripts");
  // Set before AddComponent, since the creation hook runs inside that call and its effects are
  // checked right after it.
  Vestra::Core::GameStats::Debug = true;
  auto* obj = SceneObject::Create("Launcher");
  auto* launcher = obj->AddComponent<InitVestra>();
  EXPECT_EQ(InitVestra::Instance.Get(), launcher);
  EXPECT_TRUE(Vestra::Core::AssetMgr::Loggable());
  EXPECT_TRUE(Tessel::Updater::OnAssetsInitialized);
  EXPECT_EQ(obj->scene(), platform::engine::SceneManager::SurvivorScene()) << "survives scene loads";
}

TEST_F(Launcher, EntryPointsRunAroundTheBindingPassAfterTheRegistrations) {
  Pack("Scripts");
  CreateLauncher();
  AssetsInitialized();
  ASSERT_TRUE(InitVestra::Appdomain);
  EXPECT_TRUE(InitVestra::Success);
  EXPECT_EQ(InitVestra::Appdomain->JitFlags(), 1u);
  EXPECT_EQ(steps, kSevenSteps);
  // Only SetupGame had run at the binding pass, and RunGame is there at the end, so the order is
  // setup, binding, run.
  EXPECT_EQ(callsAtBinding, "SetupGame;");
  EXPECT_EQ(Calls(), "SetupGame;RunGame;");

  // Every call of the handler runs the sequence again, in a fresh domain.
  std::weak_ptr<platform::script::ScriptDomain> first = InitVestra::Appdomain;
  std::uint64_t serial = InitVestra::Appdomain->Serial();
  AssetsInitialized();
  EXPECT_GT(InitVestra::Appdomain->Serial(), serial);
  EXPECT_TRUE(first.expired()) << "the previous domain is dropped and unloaded";
  // Script statics start anew with the domain; had the old one been reused, the text would hold
  // both entries twice.
  EXPECT_EQ(Calls(), "SetupGame;RunGame;");
}

// A game that updates its scripts twice in one run: each version loads into a fresh domain, the
// previous one dropped, and runs its own code with the same names, generic instantiations and
// delegate shapes as the one before (the reload path of docs/script-host.md, both engines).
TEST_F(Launcher, ReloadsOneVersionAfterAnotherInOneRun) {
  CreateLauncher();
  std::weak_ptr<platform::script::ScriptDomain> previous;
  const struct {
    const char* assembly;
    const char* calls;
  } versions[] = {{"Versioned1", "v1:SetupGame;RunGame=319;"},
                  {"Versioned2", "v2:SetupGame;RunGame=653;"},
                  {"Versioned3", "v3:SetupGame;RunGame=559;"},
                  {"Versioned1", "v1:SetupGame;RunGame=319;"}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.assembly);
    Pack(v.assembly);
    AssetsInitialized();
    ASSERT_TRUE(InitVestra::Appdomain);
    EXPECT_TRUE(InitVestra::Success);
    EXPECT_EQ(InitVestra::StartFailure, "");
    EXPECT_EQ(Calls(), v.calls);
    EXPECT_TRUE(previous.expired()) << "the previous domain is dropped";
    previous = InitVestra::Appdomain;
  }
}

TEST_F(Launcher, EntryPointsWithParametersAreNotInvoked) {
  Pack("ParameterEntry");
  CreateLauncher();
  AssetsInitialized();
  EXPECT_TRUE(InitVestra::Success);
  // Empty and not "(no type)": the assembly loaded, and the methods were passed over without
  // failing the load.
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(callsAtBinding, "");
}

TEST_F(Launcher, AWrongKeyWritesExactlyThreeErrorLines) {
  Pack("Scripts");
  auto* launcher = CreateLauncher();
  // Sixteen bytes long, so it is a valid AES key size and the failure comes from the unreadable
  // image, not from the key check.
  launcher->key = "Not-The-Key-1234";
  ConsoleCapture capture;
  AssetsInitialized();
  Strings errors = capture.Lines(LogLevel::Error);
  ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0].rfind(kFirstLine, 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("System.BadImageFormatException: "), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], kNotLoaded);
  EXPECT_EQ(errors[2], kKeyHint);
  EXPECT_FALSE(InitVestra::Success);
  EXPECT_TRUE(steps.empty()) << "no registrations after a failed load";
  ASSERT_TRUE(InitVestra::Appdomain) << "the new domain exists even when the load failed";
  EXPECT_EQ(InitVestra::Appdomain->TypeCount(), 0u);
  EXPECT_EQ(callsAtBinding, "(no type)") << "the binding pass still runs";
}

// Same wrong key as before, but with usePdb set the two hint lines are left out. SetUp has cleared
// InsideEditor, which stands for a device.
TEST_F(Launcher, UsePdbOnADeviceWritesOneLineAndDoesNotRetry) {
  Pack("Scripts");
  auto* launcher = CreateLauncher();
  launcher->key = "Not-The-Key-1234";
  launcher->usePdb = true;
  ConsoleCapture capture;
  AssetsInitialized();
  Strings errors = capture.Lines(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0].rfind(kFirstLine, 0), 0u);
  EXPECT_TRUE(launcher->usePdb);
}

TEST_F(Launcher, UsePdbInTheEditorClearsItAndRetriesOnce) {
  Pack("Scripts");
  auto* launcher = CreateLauncher();
  launcher->key = "Not-The-Key-1234";
  launcher->usePdb = true;
  InitVestra::InsideEditor = true;
  // A throwaway domain, created only to read the serial counter. If it gets 7, the first attempt
  // gets 8 and the retry 9, which is the before + 2 checked below.
  std::uint64_t before = platform::script::ScriptDomain::Create()->Serial();
  ConsoleCapture capture;
  AssetsInitialized();
  Strings errors = capture.Lines(LogLevel::Error);
  // The first attempt writes its failure and the symbol line. The retry starts afresh in a new
  // domain, but the first attempt released the asset and the facade hands a released asset out
  // again only after the next collection, so the retry returns silently.
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0].rfind(kFirstLine, 0), 0u);
  EXPECT_EQ(errors[1], kPdb);
  EXPECT_FALSE(launcher->usePdb);
  EXPECT_FALSE(InitVestra::Success);
  EXPECT_EQ(InitVestra::Appdomain->Serial(), before + 2) << "the retry made a second new domain";
}

TEST_F(Launcher, AMissingAssemblyIsSilentAndTheBindingPassStillRuns) {
  Pack("");
  CreateLauncher();
  ConsoleCapture capture;
  AssetsInitialized();
  // Only the launcher's own load messages are ruled out; other code may still log the missing
  // asset.
  for (const std::string& line : capture.Lines(LogLevel::Error))
    EXPECT_EQ(line.find("加载热更DLL"), std::string::npos) << line;
  EXPECT_FALSE(InitVestra::Success);
  EXPECT_EQ(callsAtBinding, "(no type)");
  EXPECT_TRUE(steps.empty());
}

TEST_F(Launcher, AFailedSceneLoadStopsTheSequence) {
  Pack("Scripts");
  CreateLauncher();
  ConsoleCapture capture;
  // Calls the handler directly, because AssetsInitialized waits for a new domain and none appears
  // here.
  Tessel::Updater::OnAssetsInitialized("Missing.scene", [](float) {});
  Frames(20);
  EXPECT_FALSE(InitVestra::Appdomain) << "LoadHotFixAssembly never ran";
  EXPECT_EQ(callsAtBinding, "(not run)");
  for (const std::string& line : capture.Lines(LogLevel::Error))
    EXPECT_EQ(line.find("加载热更DLL"), std::string::npos) << line;
}

TEST_F(Launcher, TheNewestLauncherWins) {
  Pack("Scripts");
  InitVestra* first = CreateLauncher("First");
  // Turns false once the object is destroyed, which a raw pointer could not show.
  platform::engine::Ref<SceneObject> firstObject = first->sceneObject();
  InitVestra* second = CreateLauncher("Second");
  EXPECT_EQ(InitVestra::Instance.Get(), second);
  Frames(1);
  EXPECT_FALSE(firstObject) << "the older launcher's scene object is destroyed";
  // Checked again after the frame, since destroying the older launcher must not clear the newer
  // one's Instance.
  EXPECT_EQ(InitVestra::Instance.Get(), second);
}

TEST_F(Launcher, SearchPathsAreAddedInOrderOnEveryCall) {
  Pack("Scripts");
  CreateLauncher();
  // Paths may exist already, so the checks count from here. Two calls add ten each without
  // removing duplicates, hence before + 20.
  size_t before = Tessel::Assets::index().searchPaths().size();
  AssetsInitialized();
  AssetsInitialized();
  const auto& paths = Tessel::Assets::index().searchPaths();
  Strings ten{"Assets/HotUpdateResources/Controller", "Assets/HotUpdateResources/Dll",
              "Assets/HotUpdateResources/Material",   "Assets/HotUpdateResources/Other",
              "Assets/HotUpdateResources/Prefab",     "Assets/HotUpdateResources/Scene",
              "Assets/HotUpdateResources/ScriptableObject", "Assets/HotUpdateResources/TextAsset",
              "Assets/HotUpdateResources/UI",         "Assets/HotUpdateResources/Sounds"};
  ASSERT_EQ(paths.size(), before + 20);
  EXPECT_EQ(Strings(paths.begin() + long(before), paths.begin() + long(before) + 10), ten);
  EXPECT_EQ(Strings(paths.begin() + long(before) + 10, paths.end()), ten);
}

TEST_F(Launcher, AFailingEntryPointEndsTheHandlerWithItsFullText) {
  Pack("Throwing");
  CreateLauncher();
  ConsoleCapture capture;
  AssetsInitialized();
  // Success is set by the load, before any entry point runs, so a throwing script leaves it true.
  EXPECT_TRUE(InitVestra::Success);
  EXPECT_EQ(callsAtBinding, "(not run)") << "the failure ended the handler";
  EXPECT_TRUE(capture.Contains("System.InvalidOperationException: level level1 is missing")) << ::testing::PrintToString(capture.Lines());
  EXPECT_TRUE(capture.Contains("at HotUpdateScripts.Program.Load (System.String name)"));
}

// The launcher keeps the text of what ended its sequence, for a player to tell that the game did
// not start; the failure still reaches the scene routine. A sequence that gets through clears it.
TEST_F(Launcher, TheStartFailureKeepsTheTextOfWhatEndedTheSequence) {
  Pack("Throwing");
  CreateLauncher();
  InitVestra::StartFailure = "an earlier failure";
  ConsoleCapture capture;
  AssetsInitialized();
  EXPECT_EQ(InitVestra::StartFailure.rfind("System.InvalidOperationException: level level1 is missing", 0), 0u)
      << InitVestra::StartFailure;
  EXPECT_NE(InitVestra::StartFailure.find("at HotUpdateScripts.Program.Load (System.String name)"), std::string::npos)
      << InitVestra::StartFailure;
  EXPECT_TRUE(capture.Contains("System.InvalidOperationException: level level1 is missing")) << "still reported";
}

TEST_F(Launcher, ASequenceThatGetsThroughClearsTheStartFailure) {
  Pack("Scripts");
  CreateLauncher();
  InitVestra::StartFailure = "an earlier failure";
  AssetsInitialized();
  EXPECT_TRUE(InitVestra::Success);
  EXPECT_EQ(InitVestra::StartFailure, "");
}

TEST_F(Launcher, ScriptsLogThroughTheManagedApi) {
  Pack("Logging");
  CreateLauncher();
  ConsoleCapture capture;
  AssetsInitialized();
  EXPECT_TRUE(capture.Contains("[Vestra] hello"));
  EXPECT_TRUE(capture.Contains("plain"));
  EXPECT_TRUE(capture.Contains(HotUpdateLoadedHelper::Message)) << "the script called the hook after RunGame";
}

// The Java side's call of an instance method reaches the script objects that the game's scene
// binds (the class-binding pass of the real start-up), on every active adaptor in order: the
// start-up installs the lookup of live script objects, no test code does.
TEST_F(Launcher, TheJavaSideReachesTheInstanceMethodsOfBoundScriptObjects) {
  auto chat = [](const char* object, const char* who) {
    return std::string(R"({"name": ")") + object + R"(", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [)" +
           R"({"className": "Chat", "fields": [{"fieldType": 1, "fieldName": "who", "value": ")" + who + R"("}]}]}}]})";
  };
  Pack("AndroidCalls", R"({"objects": [)" + chat("First", "first") + ", " + chat("Second", "second") +
                           R"(, {"name": "AndroidBridge", "components": [{"type": "RegisterAndroidHelper"}]}]})");
  InitVestra::InstantiateClassBindings = &Vestra::Core::ClassBindMgr::Instantiate;  // the launcher's own pass
  CreateLauncher();
  ConsoleCapture capture;
  AssetsInitialized();
  ASSERT_TRUE(InitVestra::Success);
  SceneObject* bridge = platform::engine::FindActive("AndroidBridge");
  ASSERT_NE(bridge, nullptr);
  bridge->SendMessage("CallScriptAction",
                      std::string(R"({"args":"{\"id\":7}","eventName":"push","className":"HotUpdateScripts.Chat","methodName":"OnPushMessage"})"));
  EXPECT_EQ(Calls("heard"), R"(first push {"id":7};second push {"id":7};)") << testing::PrintToString(capture.Lines());
}

// Needs neither the fixture nor a runtime. The whole list of entries is compared, so an extra line
// of any level fails the test.
TEST(HotUpdateLoadedHelper, WritesItsLineToTheConsole) {
  ConsoleCapture capture;
  HotUpdateLoadedHelper::Init(nullptr);
  EXPECT_EQ(capture.Entries(), (std::vector<platform::engine::LogEntry>{{LogLevel::Message, HotUpdateLoadedHelper::Message}}));
}
