// The registration sequence as it fills a script domain, under the JIT and the interpreter:
// shapes and conversions in their order, a second domain reusing the registration objects,
// every family of conversions with a script handler, and the failure rule of the
// parameterless engine event action.
#include <gtest/gtest.h>

#include "tests/script_bridge/DelegatesFixture.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/script/ValueTypeBinder.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/script_bridge/NativeCallbacks.h"
#include "vestra/script_bridge/ProtectedIntBinder.h"
#include "vestra/script_bridge/RegisterHelpers.h"
#include "vestra/services/Loom.h"

using namespace Vestra::Helper;
using platform::engine::ConsoleCapture;
using platform::engine::SceneObject;
using platform::script::ConvertDelegate;
using platform::script::ScriptObject;
using Vestra::Core::BindableProperty;
using Vestra::Core::ObjectRef;

namespace {

// The fixture loads a domain that has already been through the registration sequence, and the
// tests read its registries or use them. The order tests compare the registries with fixed counts
// and with ConversionRows, the table that says which conversions exist. The behaviour tests ask
// the script class Rows for a handler, turn it into a native callable with ConvertDelegate, call
// that and compare either its result or what the script noted for Seen. The registration objects
// are shared by all domains, while the registries belong to one domain each.
class Registrations : public delegates_test::BridgeTest {
 protected:
  // Asks the script for the handler that fits one row of the conversion table. The check for null
  // is not fatal, so after a failure the null is still returned to the caller.
  MonoObject* Handler(int row) {
    MonoObject* h = Call("Rows", "Make", {domain->Box(std::int32_t(row))});
    EXPECT_NE(h, nullptr) << "row " << row;
    return h;
  }
  // Ties a raw script object to this test's domain, the form in which the script-object
  // conversions take their arguments.
  ScriptObject Script(MonoObject* o) { return ScriptObject(o, domain); }
};

// A native behaviour with nothing of its own, used where a conversion needs a component that can
// be enabled and disabled.
class Carrier : public platform::engine::Behaviour {};

}  // namespace

TEST_F(Registrations, ShapesAndConversionsAreInTheirOrder) {
  const auto& r = domain->Delegates();
  const auto& methods = r.MethodDelegates();
  // An ASSERT, since the lines below index up to 49 and would read past the end of a shorter list.
  ASSERT_EQ(methods.size(), 50u) << "48 method shapes of the list, (JSON data), (web view, web view message)";
  EXPECT_EQ(methods[0].display, "(object)");
  EXPECT_EQ(methods[4].display, "(long)");
  EXPECT_EQ(methods[5].display, "(object, message-event data)");
  EXPECT_FALSE(methods[5].signature) << "kept in its place, never usable";
  EXPECT_EQ(methods[8].display, "(socket event)");
  EXPECT_EQ(methods[47].display, "(image element)");
  EXPECT_EQ(methods[48].display, "(JSON data)");
  EXPECT_EQ(methods[49].display, "(web view, web view message)");
  const auto& functions = r.FunctionDelegates();
  // Again fatal because of the indexing below: 1 + 35 = 36 entries, the last at index 35.
  ASSERT_EQ(functions.size(), 36u) << "the one of the method list, then the 35";
  EXPECT_EQ(functions[0].display, "script object -> bool");
  EXPECT_EQ(functions[1].display, "string -> bool");
  EXPECT_EQ(functions[35].display, "int -> string");

  const auto& rows = ConversionRows();
  ASSERT_EQ(rows.size(), 38u);
  std::vector<const platform::script::DelegateConvertor*> expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row numbers count from 1 while the index counts from 0, so the first row has number 1 and
    // the last 38.
    EXPECT_EQ(rows[i].number, int(i + 1));
    // Exactly one of the two must be set: a row has either a convertor or a reason why there is
    // none. With both null, or both set, the two sides are equal and the check fails.
    EXPECT_TRUE((rows[i].convertor == nullptr) != (rows[i].unavailable == nullptr)) << rows[i].number;
    if (rows[i].convertor) expected.push_back(rows[i].convertor);
  }
  // Compares pointers in order: the domain must hold the table's own convertor objects, in table
  // order, with the unavailable rows left out. 27 of 38 rows have one, which leaves 11 without.
  EXPECT_EQ(r.Convertors(), expected);
  EXPECT_EQ(expected.size(), 27u);
  EXPECT_EQ(domain->Binders().Find(ProtectedIntBinder::Type), ProtectedIntBinder::Instance().get())
      << "the protected int's binder";
}

TEST_F(Registrations, ASecondDomainGetsTheSameRegistrationObjects) {
  // Raw addresses are noted before the second domain is loaded and compared afterwards, which
  // shows whether the first objects are still the ones in use.
  auto* adaptors = RegisterCrossBindingAdaptorHelper::Instance.get();
  auto* methods = RegisterMethodDelegateHelper::Instance.get();
  auto* functions = RegisterFunctionDelegateHelper::Instance.get();
  auto* conversions = RegisterDelegateConvertorHelper::Instance.get();
  auto* json = RegisterJsonMapperHelper::Instance.get();
  auto* binders = RegisterValueTypeBinderHelper::Instance.get();
  // Without this, a registration object that was never made would pass the comparison below, as
  // null equals null.
  ASSERT_NE(methods, nullptr);
  // A copy of the pointer list, not a reference, so later registrations cannot change what the
  // second domain is compared with.
  auto first = domain->Delegates().Convertors();
  // Loading the bridge again runs the whole registration for a new domain; nothing else in this
  // test sets up `second`.
  auto second = delegates_test::LoadBridge();
  ASSERT_NE(second, domain);
  EXPECT_EQ(RegisterCrossBindingAdaptorHelper::Instance.get(), adaptors);
  EXPECT_EQ(RegisterMethodDelegateHelper::Instance.get(), methods);
  EXPECT_EQ(RegisterFunctionDelegateHelper::Instance.get(), functions);
  EXPECT_EQ(RegisterDelegateConvertorHelper::Instance.get(), conversions);
  EXPECT_EQ(RegisterJsonMapperHelper::Instance.get(), json);
  EXPECT_EQ(RegisterValueTypeBinderHelper::Instance.get(), binders);
  EXPECT_EQ(second->Delegates().Convertors(), first) << "the same conversion objects, not new ones";
  EXPECT_EQ(second->Delegates().MethodDelegates().size(), domain->Delegates().MethodDelegates().size());
  EXPECT_EQ(second->Binders().Find(ProtectedIntBinder::Type), ProtectedIntBinder::Instance().get());
  // Asked in the second domain itself. The 29 agrees with the names listed in JsonMapperTest, one
  // for each pair.
  MonoObject* count = second->Invoke("HotUpdateScripts.Json", "Count", nullptr);
  EXPECT_EQ(platform::script::Unbox<std::int32_t>(count), 29);
  // Registering the delegates and the JSON mapper again into the same domain changes nothing.
  // (The whole sequence cannot run twice on one domain: its first step refuses a second adaptor
  // for a base type.)
  RegisterMethodDelegateHelper::HelperRegister(second);
  RegisterFunctionDelegateHelper::HelperRegister(second);
  RegisterDelegateConvertorHelper::HelperRegister(second);
  RegisterJsonMapperHelper::HelperRegister(second);
  // If registering again appended to the lists, there would be 54 conversions instead of 27 and
  // 100 method shapes instead of 50.
  EXPECT_EQ(second->Delegates().Convertors(), first);
  EXPECT_EQ(second->Delegates().MethodDelegates().size(), 50u);
  EXPECT_EQ(platform::script::Unbox<std::int32_t>(second->Invoke("HotUpdateScripts.Json", "Count", nullptr)), 29);
}

TEST_F(Registrations, EveryFamilyOfConversionsCallsItsScriptHandler) {
  // These objects are shared by the cases: `hero` and `other` are told apart in row 13, row 17
  // adds a button to `hero`, row 20 disables `carrier`, and row 25 gets the clip with its name.
  auto* hero = SceneObject::Create("Hero");
  auto* other = SceneObject::Create("Other");
  auto* carrier = hero->AddComponent<Carrier>();
  auto* clip = platform::engine::NewObject<platform::assets::AudioClip>();
  clip->SetName("boom");
  // `run` gets the script handler for the row and returns text: for handlers without a result what
  // the script noted, for the others the result itself turned into text.
  struct Case {
    int row;
    std::function<std::string(MonoObject*)> run;
    std::string expected;
  };
  auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
  // In cases that call twice, the first result is kept in a string before the second call, because
  // the operands of + have no fixed order and rows 19 and 20 change state in between. Some values
  // show that arguments arrive whole and in order: row 1 passes 1 << 40 = 1099511627776, which
  // needs more than 32 bits, and row 27 gets 4 from (1, 5), so swapped arguments would show as a
  // different number. The lambdas capture locals by reference and must not outlive this test.
  std::vector<Case> cases{
      {1, [&](MonoObject* h) { BindableProperty<std::int64_t> p(1); p.OnChange += ConvertDelegate<ObservableLongChanged>(*domain, h); p.Value(std::int64_t(1) << 40); return Seen(); }, "long 1099511627776"},
      {2, [&](MonoObject* h) { BindableProperty<ObjectRef> p(nullptr); p.OnChange += ConvertDelegate<ObservableObjectChanged>(*domain, h); p.Value(Vestra::Core::MakeText("gold")); p.Value(nullptr); return Seen(); }, "object gold|object null"},
      {3, [&](MonoObject* h) { BindableProperty<std::int64_t> p(1); p.OnChangeWithOldVal += ConvertDelegate<ObservableLongChangedWithOld>(*domain, h); p.Value(5); return Seen(); }, "long 1->5"},
      {4, [&](MonoObject* h) { BindableProperty<ObjectRef> p(Vestra::Core::MakeText("a")); p.OnChangeWithOldVal += ConvertDelegate<ObservableObjectChangedWithOld>(*domain, h); p.Value(Vestra::Core::Box(std::int32_t(7))); return Seen(); }, "object a->7"},
      {5, [&](MonoObject* h) { auto c = ConvertDelegate<TextPredicate>(*domain, h); std::string a = yes(c("abc")); return a + yes(c("xyz")); }, "yesno"},
      {6, [&](MonoObject* h) { ConvertDelegate<ThreadEntryWithArgumentCallback>(*domain, h)(Vestra::Core::MakeText("t")); return Seen(); }, "thread t"},
      {8, [&](MonoObject* h) { platform::engine::Event<std::string> e; e.Add(ConvertDelegate<EventActionText>(*domain, h)); e.Invoke("hi"); return Seen(); }, "text hi"},
      {9, [&](MonoObject* h) { platform::engine::Event<bool> e; e.Add(ConvertDelegate<EventActionBool>(*domain, h)); e.Invoke(true); return Seen(); }, "bool True"},
      {10, [&](MonoObject* h) { ConvertDelegate<WorkItemCallback>(*domain, h)(Vestra::Core::Box(std::int32_t(42))); return Seen(); }, "work 42"},
      {11, [&](MonoObject* h) { platform::engine::Event<float> e; e.Add(ConvertDelegate<EventActionFloat>(*domain, h)); e.Invoke(0.5f); return Seen(); }, "float 0.5"},
      {12, [&](MonoObject* h) { ConvertDelegate<UnhandledErrorHandlerCallback>(*domain, h)(Vestra::Core::MakeText("sender"), UnhandledErrorEvent{Vestra::Core::MakeText("boom"), true}); return Seen(); }, "unhandled boom True"},
      {13, [&](MonoObject* h) { auto c = ConvertDelegate<EngineObjectPredicate>(*domain, h); std::string a = yes(c(hero)); a += yes(c(other)); return a + yes(c(nullptr)); }, "yesnono"},
      {14, [&](MonoObject* h) { auto c = ConvertDelegate<ScriptObjectPredicate>(*domain, h); std::string a = yes(c(Script(Call("Rows", "NewEnemy", {Str("orc")})))); return a + yes(c(Script(Call("Rows", "NewEnemy", {Str("elf")})))); }, "yesno"},
      {15, [&](MonoObject* h) { platform::engine::Event<std::int32_t> e; e.Add(ConvertDelegate<EventActionInt>(*domain, h)); e.Invoke(3); return Seen(); }, "int 3"},
      {16, [&](MonoObject* h) { ConvertDelegate<JsonDataAction>(*domain, h)(platform::json::JsonObject::Parse(R"({"a":1})")); return Seen(); }, "json 1"},
      {17, [&](MonoObject* h) { auto* b = hero->AddComponent<platform::ui::Button>(); b->onClick.Add(ConvertDelegate<EventAction>(*domain, h)); b->Click(); return Seen(); }, "click"},
      {18, [&](MonoObject* h) { ConvertDelegate<ThreadEntryCallback>(*domain, h)(); return Seen(); }, "thread"},
      {19, [&](MonoObject* h) { auto c = ConvertDelegate<RoutinePredicate>(*domain, h); ScriptRoutine r(Script(Call("Rows", "Routine"))); std::string first = yes(c(r)); return first + yes(c(r)); }, "yesno"},
      {20, [&](MonoObject* h) { auto c = ConvertDelegate<BehaviourAdaptorPredicate>(*domain, h); std::string a = yes(c(carrier)); carrier->SetEnabled(false); return a + yes(c(carrier)); }, "yesno"},
      {24, [&](MonoObject* h) { auto c = ConvertDelegate<ScriptObjectComparison>(*domain, h); ScriptObject a = Script(Call("Rows", "NewEnemy", {Str("a")})); ScriptObject b = Script(Call("Rows", "NewEnemy", {Str("b")})); return std::to_string(c(a, b)); }, "-1"},
      {25, [&](MonoObject* h) { return yes(ConvertDelegate<AudioClipPredicate>(*domain, h)(clip)); }, "yes"},
      {27, [&](MonoObject* h) { return std::to_string(ConvertDelegate<IntComparison>(*domain, h)(1, 5)); }, "4"},
      {28, [&](MonoObject* h) { auto c = ConvertDelegate<IntListPredicate>(*domain, h); std::string a = yes(c({1, 2, 7})); return a + yes(c({7})); }, "yesno"},
      {29, [&](MonoObject* h) { return yes(ConvertDelegate<ScriptListPredicate>(*domain, h)(ScriptList(Script(Call("Rows", "Enemies"))))); }, "yes"},
      {30, [&](MonoObject* h) { return std::to_string(ConvertDelegate<IntListComparison>(*domain, h)({1}, {1, 2})); }, "-1"},
      {31, [&](MonoObject* h) { auto c = ConvertDelegate<IntPredicate>(*domain, h); std::string a = yes(c(4)); return a + yes(c(3)); }, "yesno"},
      {35, [&](MonoObject* h) { return ConvertDelegate<IntToText>(*domain, h)(7); }, "#7"},
  };
  std::vector<int> covered;
  for (const Case& c : cases) {
    // All cases fail on the same source line, so the trace adds the row number to the message.
    SCOPED_TRACE("row " + std::to_string(c.row));
    // Each case takes its own notes out with Seen; entries left behind by one would turn up in the
    // text of the next.
    EXPECT_EQ(c.run(Handler(c.row)), c.expected);
    covered.push_back(c.row);
  }
  std::vector<int> available;
  for (const auto& row : ConversionRows())
    if (row.convertor) available.push_back(row.number);
  // The vectors are compared in order, so the cases must stay sorted by row number. A row that
  // gains a convertor fails here until it has a case: if row 7 got one, `available` would hold 7
  // between 6 and 8 and `covered` would not.
  EXPECT_EQ(covered, available) << "every conversion that exists has its case";
}

TEST_F(Registrations, AFailingClickHandlerDoesNotReachTheClickAndIsReportedAfterwards) {
  Vestra::Core::Loom::Init();
  auto* button = SceneObject::Create("Start")->AddComponent<platform::ui::Button>();
  // The failing handler is added first on purpose: "click" from the second one can then appear
  // only if the event goes on after the failure.
  button->onClick.Add(ConvertDelegate<EventAction>(*domain, Call("Rows", "Failing")));
  button->onClick.Add(ConvertDelegate<EventAction>(*domain, Handler(17)));
  ConsoleCapture capture;
  // A second conversion of a failing handler, called directly and not through a button. With the
  // click below it makes two failures, hence two reports.
  auto raise = ConvertDelegate<EventAction>(*domain, Call("Rows", "Failing"));
  EXPECT_NO_THROW(raise()) << "the code that raised the event goes on";
  button->Click();
  EXPECT_EQ(Seen(), "click") << "the handlers after the failing one still ran";
  EXPECT_TRUE(capture.Lines(platform::engine::LogLevel::Error).empty()) << "reported afterwards, not during the call";
  EXPECT_TRUE(capture.Lines(platform::engine::LogLevel::Exception).empty());
  // The reports come out in the next frame. Before it, neither the Error nor the Exception level
  // holds a line.
  platform::engine::Engine::RunFrames(1, 0.02);
  auto errors = capture.Lines(platform::engine::LogLevel::Error);
  // Two failures, two lines: the direct call and the click are each reported once.
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) {
    // Only the beginning is compared, as rfind with start 0 gives 0 just for a prefix; whatever
    // follows the message is left open.
    EXPECT_EQ(e.rfind("<color=#db4259>[Vestra Error]</color> Unhandled exception in an event handler: "
                      "System.InvalidOperationException: the handler broke",
                      0),
              0u)
        << e;
  }
}
