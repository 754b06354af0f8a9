// Script delegates as native callables, under the JIT and the interpreter: shapes, marshalling,
// the checks on delegates that do not fit, conversions and their replacement rule, threads.
#include <gtest/gtest.h>

#include <mono/metadata/mono-gc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/platform/script/ScriptFixtures.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/script/ScriptException.h"

using namespace platform::script;

namespace {

// Loads the delegate scripts into a domain of their own for each test. The scripts' handlers write
// what they receive into a log, which the tests read back to see what crossed.
class Delegates : public ::testing::Test {
 protected:
  void SetUp() override { domain = script_test::LoadFixture("Delegates"); }
  // Calls a static script method that makes and returns the delegate under test; the arguments go
  // to that maker, not to the delegate.
  MonoObject* Handler(const char* name, std::vector<MonoObject*> args = {}) {
    return domain->Invoke("HotUpdateScripts.Handlers", name, nullptr, args);
  }
  MonoObject* Text(const char* s) { return reinterpret_cast<MonoObject*>(domain->NewString(s)); }
  // Reading the log also empties it: after "long 3|long 6" has been read, two more calls give just
  // "long 4|long 4".
  std::string Seen() { return ToUtf8(reinterpret_cast<MonoString*>(Handler("Seen"))); }
  std::shared_ptr<ScriptDomain> domain;
};

// Scored and Doubled have the same shape and the same callable type, so a conversion has to be
// found by the tag type and not by the signature.
struct Scored {
  using Shape = void(std::int64_t);
  using Callable = std::function<void(std::int64_t)>;
  static constexpr const char* Name = "score changed";
};
struct Doubled {
  using Shape = void(std::int64_t);
  using Callable = std::function<void(std::int64_t)>;
  static constexpr const char* Name = "doubled";
};

}  // namespace

TEST_F(Delegates, RegisteredShapesBecomeNativeCallablesThatMarshalBothWays) {
  auto& r = domain->Delegates();
  r.RegisterMethodDelegate<void(std::int64_t)>("(long)");
  r.RegisterMethodDelegate<void(std::string, bool)>("(string, bool)");
  r.RegisterFunctionDelegate<bool(std::string)>("string -> bool");
  r.RegisterFunctionDelegate<std::int32_t(std::int32_t, std::int32_t)>("(int, int) -> int");
  r.RegisterFunctionDelegate<bool(ScriptObject)>("script object -> bool");
  r.RegisterFunctionDelegate<ScriptObject(std::int32_t)>("int -> script object");
  r.RegisterFunctionDelegate<float()>("() -> float");

  MakeCallable<void()>(*domain, Handler("Nothing"))();  // needs no registration
  // 2 to the power of 40 does not fit in 32 bits, so a parameter narrowed on the way would show in
  // the log.
  MakeCallable<void(std::int64_t)>(*domain, Handler("Long"))(1LL << 40);
  MakeCallable<void(std::string, bool)>(*domain, Handler("TextAndTruth"))("中文", true);
  EXPECT_EQ(Seen(), "nothing|long 1099511627776|中文 True");

  auto longer = MakeCallable<bool(std::string)>(*domain, Handler("LongerThanThree"));
  EXPECT_TRUE(longer("four"));
  EXPECT_FALSE(longer("two"));
  EXPECT_EQ(MakeCallable<std::int32_t(std::int32_t, std::int32_t)>(*domain, Handler("Add"))(2, 40), 42);
  EXPECT_EQ(MakeCallable<float()>(*domain, Handler("Float"))(), 1.5f);

  auto named = MakeCallable<bool(ScriptObject)>(*domain, Handler("Named", {Text("orc")}));
  // Pairs the script object with its domain, which is how native code passes an object whose class
  // it does not know.
  ScriptObject orc(Handler("MakeEnemy", {Text("orc")}), domain);
  EXPECT_TRUE(named(orc));
  EXPECT_FALSE(named(ScriptObject(Handler("MakeEnemy", {Text("elf")}), domain)));
  EXPECT_FALSE(named(ScriptObject())) << "null crosses as null";
  // The native type says nothing about the script class, so the fit cannot be settled when the
  // callable is made. Each call compares the object with the delegate's parameter type, and a
  // string is refused.
  EXPECT_THROW(named(ScriptObject(Text("not an enemy"), domain)), std::invalid_argument) << "checked per call";

  auto spawn = MakeCallable<ScriptObject(std::int32_t)>(*domain, Handler("Spawn"));
  EXPECT_TRUE(named(spawn(0)) == false);
  // The object returned by one callable is passed straight to another, so results and parameters
  // of this kind can be chained.
  EXPECT_TRUE(MakeCallable<bool(ScriptObject)>(*domain, Handler("Named", {Text("e7")}))(spawn(7)));
  // A null delegate gives an empty callable instead of an error, so callers must test it before
  // calling.
  EXPECT_EQ(MakeCallable<void()>(*domain, nullptr), nullptr);
}

TEST_F(Delegates, AShapeMustBeRegisteredAndTheDelegateMustFitIt) {
  auto& r = domain->Delegates();
  try {
    MakeCallable<void(std::int64_t)>(*domain, Handler("Long"));
    FAIL() << "an unregistered shape";
  } catch (const std::logic_error& e) {
    // Nothing has been registered yet, so the "(long)" in the message has to be worked out from
    // the C++ signature.
    EXPECT_NE(std::string(e.what()).find("(long)"), std::string::npos) << e.what();
  }
  r.RegisterMethodDelegate<void(std::int64_t)>("(long)");
  r.RegisterMethodDelegate<void(std::int32_t)>("(int)");
  r.RegisterFunctionDelegate<bool(std::string)>("string -> bool");
  r.RegisterFunctionDelegate<std::int32_t(std::int32_t)>("int -> int");
  r.RegisterFunctionDelegate<ScriptObject(std::int32_t)>("int -> script object");
  // An unregistered shape throws a plain logic_error, a delegate that does not fit throws its
  // subclass invalid_argument. The shapes are registered above so that these lines reach the fit
  // check.
  EXPECT_THROW(MakeCallable<void(std::int32_t)>(*domain, Handler("Long")), std::invalid_argument) << "long is no int";
  EXPECT_THROW(MakeCallable<bool(std::string)>(*domain, Handler("Nothing")), std::invalid_argument) << "parameter count";
  EXPECT_THROW(MakeCallable<void(std::int32_t)>(*domain, Handler("Ref")), std::invalid_argument) << "by reference";
  EXPECT_THROW(MakeCallable<void(std::int64_t)>(*domain, Text("no delegate")), std::invalid_argument);
  EXPECT_THROW(MakeCallable<std::int32_t(std::int32_t)>(*domain, Handler("Spawn")), std::invalid_argument) << "result";
  // An opaque result is checked against the delegate's own result type... which object fits.
  auto notAnEnemy = MakeCallable<ScriptObject(std::int32_t)>(*domain, Handler("NotAnEnemy"));
  EXPECT_TRUE(notAnEnemy(1));

  r.RegisterMethodDelegate<void(std::int64_t)>("(long)");  // again: ignored
  // Counts "(long)" once and "(int)"; the shapes with a result are kept in a list of their own.
  EXPECT_EQ(r.MethodDelegates().size(), 2u);
  r.RegisterUnavailable("(hub connection)", false, "no hub client here");
  EXPECT_EQ(r.MethodDelegates().size(), 3u);
  // A shape that cannot be offered is still listed by name, but without a signature, so code
  // walking the list must check for that.
  EXPECT_FALSE(r.MethodDelegates()[2].signature);
}

TEST_F(Delegates, EveryKindOfDelegateTargetIsCalledAsTheScriptWouldCallIt) {
  domain->Delegates().RegisterMethodDelegate<void(std::int32_t)>("(int)");
  // "Both" holds two targets, so its single call logs "first 1|second 1" in order. The others
  // cover an overridden method, a static one without a target object, and a plain one.
  for (const char* name : {"Both", "Virtual", "Static", "Int"}) MakeCallable<void(std::int32_t)>(*domain, Handler(name))(1);
  // "hi" is fixed when the delegate is made and only the 2 is passed in the call, which gives "hi
  // 2".
  MakeCallable<void(std::int32_t)>(*domain, Handler("Bound", {Text("hi")}))(2);
  EXPECT_EQ(Seen(), "first 1|second 1|loud 1|static 1|int 1|hi 2");
}

TEST_F(Delegates, ManagedFailuresReachTheNativeCaller) {
  domain->Delegates().RegisterMethodDelegate<void(float)>("(float)");
  auto failing = MakeCallable<void(float)>(*domain, Handler("Failing"));
  try {
    // The script's exception must not unwind through native frames as it is; it arrives as a C++
    // exception that carries the managed type name and message.
    failing(2.5f);
    FAIL();
  } catch (const ScriptException& e) {
    EXPECT_EQ(e.Kind(), "System.InvalidOperationException");
    EXPECT_EQ(e.Message(), "handler failed at 2.5");
  }
}

TEST_F(Delegates, ConversionsTurnAShapeIntoACallbackTypeAndALaterOneReplacesTheEarlier) {
  // The registry keeps the address of a convertor, as the comparison with &twice shows. Static
  // storage lets them outlive the domain, which the fixture holds until after the test body. The
  // unary plus turns each lambda into a plain function pointer.
  static const DelegateConvertorOf<Scored> plain(+[](std::function<void(std::int64_t)> f) -> Scored::Callable { return f; });
  static const DelegateConvertorOf<Scored> twice(
      +[](std::function<void(std::int64_t)> f) -> Scored::Callable { return [f](std::int64_t v) { f(v); f(v); }; });
  static const DelegateConvertorOf<Doubled> doubled(
      +[](std::function<void(std::int64_t)> f) -> Doubled::Callable { return [f](std::int64_t v) { f(2 * v); }; });
  auto& r = domain->Delegates();
  r.RegisterMethodDelegate<void(std::int64_t)>("(long)");
  // Registering the shape is not enough: without a conversion for this tag the request fails.
  EXPECT_THROW(ConvertDelegate<Scored>(*domain, Handler("Long")), std::logic_error);
  r.RegisterDelegateConvertor(plain);
  r.RegisterDelegateConvertor(doubled);
  ConvertDelegate<Scored>(*domain, Handler("Long"))(3);
  ConvertDelegate<Doubled>(*domain, Handler("Long"))(3);
  // The same handler gets 3 through the plain conversion and 2 * 3 = 6 through the doubling one.
  EXPECT_EQ(Seen(), "long 3|long 6");
  r.RegisterDelegateConvertor(twice);
  // The later conversion for Scored takes over slot 0, so the count stays at two and Doubled is
  // untouched.
  ASSERT_EQ(r.Convertors().size(), 2u);
  EXPECT_EQ(r.Convertors()[0], &twice) << "replaced in its place";
  ConvertDelegate<Scored>(*domain, Handler("Long"))(4);
  EXPECT_EQ(Seen(), "long 4|long 4");
  EXPECT_FALSE(ConvertDelegate<Scored>(*domain, nullptr));
}

TEST_F(Delegates, ACallableRunsOnAThreadTheRuntimeDidNotStart) {
  domain->Delegates().RegisterMethodDelegate<void(std::int32_t)>("(int)");
  auto onInt = MakeCallable<void(std::int32_t)>(*domain, Handler("Int"));
  // The second round uses a new thread, which shows that a worker that has ended leaves the
  // callable usable. Two calls per worker cover both a thread's first entry and a repeated one.
  for (int i = 0; i < 2; ++i) {
    std::thread worker([&] {
      onInt(7);
      onInt(8);
    });
    worker.join();
  }
  EXPECT_EQ(Seen(), "int 7|int 8|int 7|int 8");
}

TEST_F(Delegates, AWorkerThatStaysAfterItsCallHoldsUpNeitherCollectionNorUnloadingAndReleasesOnTheRuntimesThread) {
  domain->Delegates().RegisterMethodDelegate<void(std::int32_t)>("(int)");
  auto onInt = MakeCallable<void(std::int32_t)>(*domain, Handler("Int"));
  std::mutex lock;
  std::condition_variable wake;
  bool called = false, stop = false;
  // The callable is moved in, so the worker holds the last copy and clearing it there really lets
  // the delegate go. The lambda must be mutable to clear it.
  std::thread worker([&, onInt = std::move(onInt)]() mutable {
    onInt(1);
    onInt = nullptr;  // the delegate's handle goes on this thread
    std::unique_lock hold(lock);
    called = true;
    wake.notify_all();
    wake.wait(hold, [&] { return stop; });
  });
  {
    // Waits until the worker has made its call and dropped the callable; from then on it merely
    // sleeps on the condition.
    std::unique_lock hold(lock);
    wake.wait(hold, [&] { return called; });
  }
  mono_gc_collect(mono_gc_max_generation());  // would wait for ever for a thread left running
  // Expectations that carry on are needed while the worker runs: an early return would destroy a
  // joinable thread, and that terminates the process.
  EXPECT_EQ(Seen(), "int 1");
  domain.reset();
  EXPECT_EQ(ScriptDomain::LiveCount(), 1) << "the callable the worker let go holds the domain until a runtime thread releases it";
  detail::ReleaseDeferred();  // unloads while the worker lives on: it must not belong to the domain
  // The worker is still asleep at this point, so the domain has gone without the thread having to
  // end.
  EXPECT_EQ(ScriptDomain::LiveCount(), 0);
  {
    // The flag is set under the lock, so the worker cannot miss the wake-up between testing it and
    // going to sleep.
    std::lock_guard hold(lock);
    stop = true;
  }
  wake.notify_all();
  worker.join();
}
