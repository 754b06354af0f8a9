// The script host against the real runtime. CTest runs this binary twice: under the JIT and
// under the interpreter (VESTRA_SCRIPT_ENGINE), since the engine is fixed per process.
#include <gtest/gtest.h>
#include <mono/metadata/mono-gc.h>

#include <cstdlib>
#include <string>

#include "tests/platform/script/ScriptFixtures.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/platform/script/ScriptRuntime.h"

using namespace platform::script;
using platform::io::MemoryStream;
using script_test::CountingStream;
using script_test::FixturePath;
using script_test::LoadFixture;
using script_test::ReadFile;

namespace {

// Reads the static string in which the fixture methods log their names, each followed by a
// semicolon. The domain must contain HotUpdateScripts.Program with that field. An empty result
// means that no logging method has run in this domain.
std::string CallsOf(const std::shared_ptr<ScriptDomain>& domain) {
  auto field = domain->FindType("HotUpdateScripts.Program")->Field("calls");
  return ToUtf8(reinterpret_cast<MonoString*>(field->GetValue(nullptr)));
}

// Global because the runtime calls RecordTrace without any context argument through which a result
// could be returned.
std::string lastTrace;
// Called from managed code, so the trace it takes contains the managed frames that led here.
void RecordTrace() { lastTrace = ScriptRuntime::CurrentStackTrace(); }

}  // namespace

TEST(ScriptRuntime, RunsTheEngineItWasAskedForAndRefusesAnother) {
  // Creating a domain first ensures that the runtime is running, so its engine is already fixed
  // when it is queried.
  auto domain = ScriptDomain::Create();
  ExecutionEngine wanted = RuntimeSettings::FromEnvironment().engine;
  EXPECT_EQ(ScriptRuntime::Engine(), wanted);
  RuntimeSettings other;
  // The other engine is computed from the configured one, so the refusal is tested under both
  // CTest runs.
  other.engine = wanted == ExecutionEngine::Jit ? ExecutionEngine::Interpreter : ExecutionEngine::Jit;
  EXPECT_THROW(ScriptRuntime::Initialize(other), std::logic_error);
  // Repeating the settings already in effect is accepted; just a conflicting engine is an error.
  EXPECT_NO_THROW(ScriptRuntime::Initialize(RuntimeSettings::FromEnvironment()));
}

TEST(ScriptRuntime, ParsesEngineNames) {
  // Names are matched without regard to case, and the short form Interp is accepted. An unknown
  // name gives an empty optional, not a default engine.
  EXPECT_EQ(ParseExecutionEngine("JIT"), ExecutionEngine::Jit);
  EXPECT_EQ(ParseExecutionEngine("interpreter"), ExecutionEngine::Interpreter);
  EXPECT_EQ(ParseExecutionEngine("Interp"), ExecutionEngine::Interpreter);
  EXPECT_EQ(ParseExecutionEngine("aot"), std::nullopt);
}

TEST(ScriptDomain, EachLoadGetsAFreshDomainThatRecordsItsFlags) {
  auto first = LoadFixture("Scripts", true, 1);
  first->Invoke("HotUpdateScripts.Program", "SetupGame", nullptr);
  EXPECT_EQ(CallsOf(first), "SetupGame;");

  // Both assemblies define HotUpdateScripts.Program, so this checks that equal type names in two
  // live domains do not collide. The flags 4 | 8 are recorded as 12.
  auto second = LoadFixture("ParameterEntry", true, 4 | 8);
  EXPECT_GT(second->Serial(), first->Serial());
  EXPECT_EQ(first->JitFlags(), 1u);
  EXPECT_EQ(second->JitFlags(), 12u);
  // Each domain has its own statics and its own version of the same type name.
  EXPECT_EQ(CallsOf(second), "");
  auto version = second->Invoke("HotUpdateScripts.Program", "Version", nullptr);
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(version)), "parameters");
  // The older domain still resolves the name to its own assembly and does not pick up the newer
  // one's Version.
  EXPECT_EQ(first->Invoke("HotUpdateScripts.Program", "Version", nullptr), nullptr);
  EXPECT_EQ(CallsOf(first), "SetupGame;");
}

TEST(ScriptDomain, UnloadsOnceNothingNativeRefersToIt) {
  // The count is compared with its starting value, since it covers the whole process and not just
  // this test.
  int before = ScriptDomain::LiveCount();
  auto domain = LoadFixture("Scripts");
  auto type = domain->FindType("HotUpdateScripts.Plain");
  GcHandle held = domain->Hold(type->Instantiate());
  // A weak pointer observes the domain without keeping it loaded.
  std::weak_ptr<ScriptDomain> watch = domain;
  domain.reset();
  EXPECT_EQ(ScriptDomain::LiveCount(), before + 1) << "the handle and the type view keep it loaded";
  EXPECT_EQ(type->Field("value")->Get<int>(held.Get()), 5);
  // Two owners are left at this point. Dropping the type view leaves the handle, so the domain
  // must survive until held.Reset() below releases the last one.
  type.reset();
  EXPECT_FALSE(watch.expired());
  held.Reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ScriptDomain::LiveCount(), before);
}

TEST(ScriptDomain, LoadsThroughTheStreamsOwnReadCallsAndListsTypesInOrder) {
  auto domain = ScriptDomain::Create();
  auto bytes = ReadFile(FixturePath("Scripts.dll"));
  CountingStream stream(bytes);
  domain->LoadAssembly(stream);
  // The loader has to go through the virtual Read. Reaching around it to the underlying memory
  // would leave this counter at zero.
  EXPECT_GE(stream.reads, 1);
  EXPECT_EQ(stream.Position(), stream.Length());

  std::vector<std::string> names;
  for (const ScriptType& t : domain->Types()) names.push_back(t.FullName());
  // This list is deliberately not sorted: the type table keeps the assembly's order, with the
  // nested type after its outer type. Adding or moving a type in the fixture changes it.
  std::vector<std::string> expected{"HotUpdateScripts.Program", "HotUpdateScripts.Counter", "HotUpdateScripts.FastCounter",
                                    "HotUpdateScripts.IMarker", "HotUpdateScripts.ITagged",   "HotUpdateScripts.Base",
                                    "HotUpdateScripts.Derived", "HotUpdateScripts.Plain",     "HotUpdateScripts.Shape",
                                    "HotUpdateScripts.Point",   "HotUpdateScripts.Outer",     "HotUpdateScripts.Outer+Inner"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(domain->FindLoadedType("HotUpdateScripts.Outer+Inner"));
  // FindLoadedType searches just the table of loaded script types, which has no framework types
  // such as System.String.
  EXPECT_FALSE(domain->FindLoadedType("System.String"));
  EXPECT_TRUE(domain->FindType("System.String")) << "types outside the table are found too";
  EXPECT_FALSE(domain->FindType("HotUpdateScripts.Missing"));
}

TEST(ScriptDomain, RefusesWhatIsNotAnAssemblyAndStaysUsable) {
  auto domain = ScriptDomain::Create();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto real = ReadFile(FixturePath("Scripts.dll"));
  std::vector<std::uint8_t> scrambled = real;
  // The key changes with the position and wraps at 256. The leading M of a DLL, 0x4d ^ 0x5a,
  // becomes 0x17, so the size stays right but the signature is gone.
  for (size_t i = 0; i < scrambled.size(); ++i) scrambled[i] ^= std::uint8_t(0x5a + i);
  // The first third keeps the file's start intact, so this case must be refused for its missing
  // contents and not for its signature.
  std::vector<std::uint8_t> truncated(real.begin(), real.begin() + real.size() / 3);
  for (const Case& c : {Case{"empty", {}}, Case{"scrambled", scrambled}, Case{"truncated", truncated}}) {
    MemoryStream stream(c.bytes);
    try {
      domain->LoadAssembly(stream);
      // ADD_FAILURE records the problem and lets the loop go on to the remaining inputs, where
      // FAIL would leave the test.
      ADD_FAILURE() << c.what << " bytes must not load";
    } catch (const ScriptException& e) {
      EXPECT_EQ(e.Kind(), "System.BadImageFormatException") << c.what;
      EXPECT_NE(std::string(e.what()).find("could not be"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(domain->Types().empty());
  MemoryStream good(real);
  // The same domain is reused on purpose: three refused loads must leave neither types behind nor
  // a state that blocks a valid one.
  domain->LoadAssembly(good);
  EXPECT_FALSE(domain->Types().empty());
}

TEST(ScriptDomain, DebugSymbolsGiveFilesAndLinesAndMustBelongToTheAssembly) {
  auto with = LoadFixture("Scripts", true);
  try {
    with->Invoke("HotUpdateScripts.Program", "Fail", nullptr);
    FAIL() << "Fail must throw";
  } catch (const ScriptException& e) {
    // The colon matters: it is followed by the line number, which is available only through the
    // debug symbols.
    EXPECT_NE(e.StackTrace().find("Scripts.cs:"), std::string::npos) << e.StackTrace();
  }

  auto without = LoadFixture("Scripts", false);
  try {
    without->Invoke("HotUpdateScripts.Program", "Fail", nullptr);
    FAIL() << "Fail must throw";
  } catch (const ScriptException& e) {
    EXPECT_EQ(e.StackTrace().find("Scripts.cs:"), std::string::npos) << e.StackTrace();
    // Without symbols the trace loses files and lines but still names the methods, which come from
    // the assembly's metadata.
    EXPECT_NE(e.StackTrace().find("HotUpdateScripts.Program.Inner"), std::string::npos) << e.StackTrace();
  }

  auto domain = ScriptDomain::Create();
  MemoryStream dll(ReadFile(FixturePath("Scripts.dll")));
  MemoryStream foreign(ReadFile(FixturePath("Throwing.dll.mdb")));
  // The symbols were built for Throwing.dll. The mismatch fails the whole load, so the assembly is
  // not kept without its symbols and the type table stays empty.
  EXPECT_THROW(domain->LoadAssembly(dll, &foreign), ScriptException);
  EXPECT_TRUE(domain->Types().empty());
}

TEST(ScriptDomain, InvokeFindsMethodsByNameAndArgumentCount) {
  auto domain = LoadFixture("Scripts");
  domain->Invoke("HotUpdateScripts.Program", "SetupGame", nullptr);
  domain->Invoke("HotUpdateScripts.Program", "RunGame", nullptr);
  EXPECT_EQ(CallsOf(domain), "SetupGame;RunGame;");

  MonoObject* args[] = {domain->Box(2), domain->Box(3)};
  MonoObject* sum = domain->Invoke("HotUpdateScripts.Program", "Sum", nullptr, args);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(Unbox<int>(sum), 5);
  // The non-ASCII name checks the conversion from UTF-8 to the runtime's UTF-16 strings and back.
  MonoObject* who[] = {reinterpret_cast<MonoObject*>(domain->NewString("世界"))};
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(domain->Invoke("HotUpdateScripts.Program", "Greet", nullptr, who))),
            "hello 世界");

  // Absent type, absent method, wrong argument count: no effect.
  EXPECT_EQ(domain->Invoke("HotUpdateScripts.Nowhere", "RunGame", nullptr), nullptr);
  EXPECT_EQ(domain->Invoke("HotUpdateScripts.Program", "Nothing", nullptr), nullptr);
  // Sum takes two arguments, so a call with none matches no overload and returns null.
  EXPECT_EQ(domain->Invoke("HotUpdateScripts.Program", "Sum", nullptr), nullptr);
  // A null result alone proves little, since a void method returns null too. The unchanged log
  // shows that nothing ran.
  EXPECT_EQ(CallsOf(domain), "SetupGame;RunGame;");
}

TEST(ScriptDomain, EntryPointsWithParametersAreNotInvokedWithoutArguments) {
  auto domain = LoadFixture("ParameterEntry");
  // In this fixture SetupGame and RunGame take parameters. The lookup by argument count finds no
  // match for zero, so both calls do nothing.
  domain->Invoke("HotUpdateScripts.Program", "SetupGame", nullptr);
  domain->Invoke("HotUpdateScripts.Program", "RunGame", nullptr);
  EXPECT_EQ(CallsOf(domain), "");
}

TEST(ScriptDomain, AManagedFailureBecomesAnExceptionWithKindMessageAndTrace) {
  auto domain = LoadFixture("Throwing");
  try {
    domain->Invoke("HotUpdateScripts.Program", "SetupGame", nullptr);
    FAIL() << "SetupGame must throw";
  } catch (const ScriptException& e) {
    EXPECT_EQ(e.Kind(), "System.InvalidOperationException");
    EXPECT_EQ(e.Message(), "level level1 is missing");
    std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // kind, colon, message, then the trace on the next line.
    EXPECT_EQ(text.rfind("System.InvalidOperationException: level level1 is missing\n", 0), 0u) << text;
    EXPECT_NE(text.find("at HotUpdateScripts.Program.Load (System.String name)"), std::string::npos) << text;
    EXPECT_NE(text.find("at HotUpdateScripts.Program.SetupGame ()"), std::string::npos) << text;
    // Tied to the source line in Throwing.cs; inserting a line above the throw there changes this
    // number.
    EXPECT_NE(text.find("Throwing.cs:9"), std::string::npos) << text;
  }
  // The runtime keeps working after a failure reached native code, also for calls that block.
  mono_gc_collect(mono_gc_max_generation());
  domain->Invoke("HotUpdateScripts.Program", "RunGame", nullptr);
}

TEST(ScriptDomain, FailureTextsOfOtherKinds) {
  auto domain = LoadFixture("Scripts");
  struct Case {
    const char* method;
    const char* kind;
    const char* part;
  };
  // For a wrapped failure the kind is that of the outer exception, while the inner one shows up in
  // the text after the arrow.
  for (const Case& c : {Case{"FailNull", "System.NullReferenceException", "Object reference not set"},
                        Case{"FailWrapped", "System.ArgumentException", "---> System.InvalidOperationException: boom"}}) {
    try {
      domain->Invoke("HotUpdateScripts.Program", c.method, nullptr);
      ADD_FAILURE() << c.method << " must throw";
    } catch (const ScriptException& e) {
      EXPECT_EQ(e.Kind(), c.kind);
      EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
    }
  }
}

TEST(ScriptRuntime, CurrentStackTraceNamesTheManagedCallers) {
  // A static initialiser runs once per process, so repeating the test does not register the call
  // again. It must run before managed code first calls RecordTrace.
  static bool registered = [] {
    ScriptRuntime::AddInternalCall("HotUpdateScripts.Program::RecordTrace", reinterpret_cast<const void*>(&RecordTrace));
    return true;
  }();
  (void)registered;
  auto domain = LoadFixture("Scripts");
  // Cleared so that a trace from an earlier run cannot satisfy the checks.
  lastTrace.clear();
  // CallNative calls back into RecordTrace, which stores the trace while CallNative is still on
  // the stack.
  domain->Invoke("HotUpdateScripts.Program", "CallNative", nullptr);
  EXPECT_NE(lastTrace.find("HotUpdateScripts.Program.CallNative"), std::string::npos) << lastTrace;
  EXPECT_NE(lastTrace.find("Scripts.cs:"), std::string::npos) << lastTrace;
  // Called straight from the test there is no managed caller, so no script frame may appear.
  EXPECT_EQ(ScriptRuntime::CurrentStackTrace().find("HotUpdateScripts"), std::string::npos);
}

TEST(GcHandle, StrongHandlesKeepObjectsAcrossCollectionsAndMove) {
  auto domain = LoadFixture("Scripts");
  auto type = domain->FindType("HotUpdateScripts.Derived");
  GcHandle strong = domain->Hold(type->Instantiate());
  type->Field("hp")->Set<int>(strong.Get(), 77);
  GcHandle weak = domain->HoldWeak(strong.Get());
  // Full collections of the oldest generation would reclaim an object that no strong handle keeps.
  // The object is fetched from the handle again afterwards, because the collector may move it.
  for (int i = 0; i < 3; ++i) mono_gc_collect(mono_gc_max_generation());
  EXPECT_EQ(type->Field("hp")->Get<int>(strong.Get()), 77);
  // The weak handle still resolves just because the strong one keeps its target alive.
  EXPECT_EQ(weak.Get(), strong.Get());
  GcHandle moved = std::move(strong);
  EXPECT_FALSE(strong);
  EXPECT_EQ(strong.Get(), nullptr);
  // Copying is an explicit call that makes a second handle to the same object, whereas a move
  // leaves its source empty.
  GcHandle copy = moved.Copy();
  EXPECT_EQ(copy.Get(), moved.Get());
  EXPECT_TRUE(weak.IsWeak());
}

TEST(CachedMethod, CallsThroughTheNativeEntryAndReportsFailures) {
  auto domain = LoadFixture("Scripts");
  auto program = *domain->FindType("HotUpdateScripts.Program");
  // The signature is checked against the managed method when the call is cached, so later calls
  // take plain C++ arguments without boxing.
  auto sum = program.Method("Sum", 2)->Cache<int(int, int)>();
  EXPECT_EQ(sum(20, 22), 42);
  auto ping = program.Method("Ping", 0)->Cache<void()>();
  for (int i = 0; i < 5; ++i) ping();
  EXPECT_EQ(program.Field("pings")->Get<int>(nullptr), 5);

  auto derived = *domain->FindType("HotUpdateScripts.Derived");
  GcHandle enemy = domain->Hold(derived.Instantiate());
  // For an instance method the receiver is the first parameter, so Hit with one argument needs a
  // two-parameter signature.
  auto hit = derived.Method("Hit", 1)->Cache<void(MonoObject*, int)>();
  hit(enemy.Get(), 30);
  EXPECT_EQ(derived.Field("hp")->Get<int>(enemy.Get()), 70);
  auto describe = derived.Method("Describe", 0)->Cache<MonoString*(MonoObject*)>();
  // Describe reads the current health: 100 - 30 = 70.
  EXPECT_EQ(ToUtf8(describe(enemy.Get())), "derived 70");

  auto fail = program.Method("Fail", 0)->Cache<void()>();
  try {
    fail();
    FAIL() << "Fail must throw";
  } catch (const ScriptException& e) {
    EXPECT_EQ(e.Kind(), "System.InvalidOperationException");
    EXPECT_EQ(e.Message(), "boom");
  }
  // A failure in one cached call must not upset another that was cached before it.
  EXPECT_EQ(sum(1, 2), 3);

  // A newer domain is current now; the cached call still runs in its own domain.
  auto newer = LoadFixture("Scripts");
  ping();
  // The sixth ping is counted in the old domain, and the new domain's own static stays at 0.
  EXPECT_EQ(program.Field("pings")->Get<int>(nullptr), 6);
  EXPECT_EQ(newer->FindType("HotUpdateScripts.Program")->Field("pings")->Get<int>(nullptr), 0);

  // Sum has two parameters and this signature has one, so Cache itself throws before any call can
  // be made.
  EXPECT_THROW(program.Method("Sum", 2)->Cache<int(int)>(), std::invalid_argument);
  EXPECT_THROW(derived.Method("Hit", 1)->Cache<void(int)>(), std::invalid_argument) << "the receiver is missing";
}
