// The delegate shapes and conversions that the registration sequence puts into every script
// domain (steps 3 to 5): the shapes in their fixed order, also those of types this system has
// no counterpart of (kept in their place, never usable), and the conversions, created once per
// process and pointed at again by every new domain.
#include <string>

#include "vestra/net/SocketIOEvent.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/resources/AssetRequest.h"
#include "vestra/script_bridge/NativeCallbacks.h"
#include "vestra/script_bridge/RegisterHelpers.h"
#include "vestra/script_bridge/ScriptValues.h"
#include "vestra/services/Log.h"
#include "vestra/services/Loom.h"

namespace Vestra::Helper {

using platform::engine::Behaviour;
using platform::engine::Object;
using platform::engine::SceneObject;
using platform::script::DelegateConvertorOf;
using platform::script::DelegateRegistry;
using platform::script::ScriptDomain;
using std::int32_t;
using std::int64_t;
using std::string;
using EngineObjects = std::vector<Object*>;
using EngineObjectsByName = std::map<std::string, Object*>;

namespace {

// These texts are the reasons handed over wherever something is unavailable: as the last argument
// of RegisterUnavailable for a shape, and as the last column of a row in ConversionRows for a
// conversion. This one serves both, for the shape "(object, message-event data)" and for row 7, so
// a change of wording shows in both places.
constexpr const char* kNoWebSocketEvents =
    "the Socket.IO client's WebSocket transport is internal; scripts get its events as socket events";
constexpr const char* kNoTimers = "there are no timer objects: delays run through Loom and routines";
constexpr const char* kNoUiBehaviour = "UI elements are plain components here; there is no UI behaviour base";
// Used for three shapes, "(scene object, callable)", "(callable taking an object)" and "(callable
// taking object[])". No conversion row refers to it.
constexpr const char* kNoNativeCallables =
    "native callables are not handed to scripts: scripts call the framework through its managed API";
// Kept apart from kNoUiEvents although both speak of keys mapped to buttons: this one explains the
// shape with pointer event data, the other the shape with UI event data and conversion row 26.
constexpr const char* kNoPointerEvents = "there is no pointer event system: the terminal renderer maps keys to buttons";
constexpr const char* kNoOperations = "scene loads report through callbacks and requests, not an operation object";
constexpr const char* kNoHub = "there is no HTTP client with a real-time hub connection";
constexpr const char* kNoUiEvents = "there is no UI event system: the terminal renderer maps keys to buttons";
constexpr const char* kNoWebView = "there is no in-app web view";
constexpr const char* kNoImage = "the UI has no image element";
// Explains the three pair shapes of the function list and the pair predicate in row 22. The
// obstacle is passing the value type itself, so a different label or another place in the list
// would not make these shapes usable.
constexpr const char* kNoPairs =
    "a pair of a text and a script object is a generic value type of the script (KeyValuePair<string, T>) that "
    "cannot cross the runtime's native entry points by value";
// Used by conversion rows only (23, 36 and 37). The shapes "(float)" and "() -> float", which rows
// 36 and 37 name as their sources, are registered as usable; it is only the conversion to a
// tweening type that has no counterpart.
constexpr const char* kNoTweens = "there is no tweening library";

}  // namespace

// Registers the shapes in the order of the calls, so the sequence of lines is itself data: a new
// shape belongs after the fixed list, as the JSON one at the end does, not in the middle. The
// template argument is the native signature a script delegate of that shape is called through, and
// the text is its label.
void RegisterMethodDelegateHelper::Register(const std::shared_ptr<ScriptDomain>& appdomain) {
  DelegateRegistry& r = appdomain->Delegates();
  // One shape can feed several conversions. "(object)" is the source of rows 2, 6 and 10: the
  // object property's change callback, the thread entry with an argument and the thread-pool work
  // item.
  r.RegisterMethodDelegate<void(ObjectRef)>("(object)");
  r.RegisterMethodDelegate<void(ObjectRef, ObjectRef)>("(object, object)");
  r.RegisterMethodDelegate<void(ObjectRef, ObjectRef, ObjectRef)>("(object, object, object)");
  r.RegisterMethodDelegate<void(ObjectRef, ObjectRef, ObjectRef, ObjectRef)>("(object, object, object, object)");
  r.RegisterMethodDelegate<void(int64_t)>("(long)");
  // Holds sixth place in the list, so that with the timer shape after it "(object[])" stays
  // eighth. The flag tells whether the shape returns a value: it is false for the shapes without a
  // result and true for those whose label has an arrow and a result.
  r.RegisterUnavailable("(object, message-event data)", false, kNoWebSocketEvents);
  r.RegisterUnavailable("(object, timer elapsed-event data)", false, kNoTimers);
  r.RegisterMethodDelegate<void(std::vector<ObjectRef>)>("(object[])");
  r.RegisterMethodDelegate<void(const Net::SocketIOEvent&)>("(socket event)");
  r.RegisterMethodDelegate<void(Tessel::AssetRequest&)>("(asset request)");
  r.RegisterMethodDelegate<void(Object*)>("(engine object)");
  // A shape with a result among those without one, because the fixed order puts it here. It is the
  // source of conversion row 14, the predicate over script objects, and the function list below
  // does not repeat it, so removing it here would leave that row without its shape.
  r.RegisterFunctionDelegate<bool(ScriptObject)>("script object -> bool");
  r.RegisterMethodDelegate<void(EngineObjects)>("(list of engine objects)");
  r.RegisterMethodDelegate<void(EngineObjectsByName)>("(dictionary of string to engine objects)");
  r.RegisterMethodDelegate<void(bool)>("(bool)");
  r.RegisterMethodDelegate<void(float)>("(float)");
  // The event is taken by value here, whereas the native handler receives it by const reference;
  // the convertor `unhandled` below bridges the two.
  r.RegisterMethodDelegate<void(ObjectRef, UnhandledErrorEvent)>("(object, unhandled-failure event)");
  r.RegisterMethodDelegate<void(bool, SceneObject*)>("(bool, scene object)");
  r.RegisterMethodDelegate<void(int32_t, int32_t)>("(int, int)");
  r.RegisterMethodDelegate<void(string)>("(string)");
  r.RegisterMethodDelegate<void(ScriptObject)>("(script object)");
  r.RegisterMethodDelegate<void(SceneObject*)>("(scene object)");
  r.RegisterUnavailable("(UI behaviour, engine object)", false, kNoUiBehaviour);
  // A hierarchy node has no native type of its own in these lists: it travels as a SceneObject*,
  // and only the label tells the two apart.
  r.RegisterMethodDelegate<void(SceneObject*, Object*)>("(hierarchy node, engine object)");
  r.RegisterMethodDelegate<void(int32_t)>("(int)");
  r.RegisterUnavailable("(scene object, callable)", false, kNoNativeCallables);
  r.RegisterUnavailable("(scene object, pointer event data)", false, kNoPointerEvents);
  r.RegisterMethodDelegate<void(int64_t, int64_t)>("(long, long)");
  r.RegisterMethodDelegate<void(bool, bool)>("(bool, bool)");
  r.RegisterMethodDelegate<void(float, float)>("(float, float)");
  r.RegisterMethodDelegate<void(string, string)>("(string, string)");
  r.RegisterMethodDelegate<void(SceneObject*, SceneObject*)>("(scene object, scene object)");
  r.RegisterUnavailable("(asynchronous engine operation)", false, kNoOperations);
  r.RegisterUnavailable("(callable taking an object)", false, kNoNativeCallables);
  r.RegisterMethodDelegate<void(string, ObjectRef)>("(string, object)");
  r.RegisterMethodDelegate<void(int32_t, ObjectRef)>("(int, object)");
  r.RegisterMethodDelegate<void(int32_t, string, std::vector<ObjectRef>)>("(int, string, object[])");
  r.RegisterMethodDelegate<void(int32_t, std::vector<ObjectRef>)>("(int, object[])");
  r.RegisterUnavailable("(hub connection, string)", false, kNoHub);
  r.RegisterUnavailable("(hub connection)", false, kNoHub);
  r.RegisterMethodDelegate<void(ScriptList)>("(list of script objects)");
  r.RegisterUnavailable("(callable taking object[])", false, kNoNativeCallables);
  r.RegisterUnavailable("(UI event data)", false, kNoUiEvents);
  r.RegisterUnavailable("(web view, int, string)", false, kNoWebView);
  r.RegisterUnavailable("(web view, string)", false, kNoWebView);
  // The parameter is the engine's Behaviour, the base class of BehaviourAdapter::Adaptor, so an
  // adaptor's pointer fits without a cast. The function list does the same for its two behaviour
  // adaptor shapes.
  r.RegisterMethodDelegate<void(Behaviour*)>("(behaviour adaptor)");
  // The same native signature as "(scene object)" further up, under a second label. It is a
  // separate entry of the fixed list, so it is not a duplicate to be merged: dropping either would
  // move up the entries that follow it.
  r.RegisterMethodDelegate<void(SceneObject*)>("(hierarchy node)");
  r.RegisterMethodDelegate<void(platform::ui::Text*)>("(text element)");
  r.RegisterUnavailable("(image element)", false, kNoImage);
  // Not in the fixed list: the source shape of the conversion to a callable taking JSON data
  // (the Socket.IO acknowledgement), which could not be used without it.
  r.RegisterMethodDelegate<void(platform::json::JsonObject)>("(JSON data)");
}

// Registers the shapes with a result, again in a fixed order. Several are sources for
// ConversionRows, for example "string -> bool" for row 5 and "int -> string" for row 35, so
// changing a signature here means changing the matching callback type and its convertor too.
void RegisterFunctionDelegateHelper::Register(const std::shared_ptr<ScriptDomain>& appdomain) {
  DelegateRegistry& r = appdomain->Delegates();
  r.RegisterFunctionDelegate<bool(string)>("string -> bool");
  r.RegisterFunctionDelegate<string(ObjectRef)>("object -> string");
  r.RegisterFunctionDelegate<string(ParameterDescriptor)>("parameter descriptor -> string");
  // A task that yields a script object and a plain task are different native return types, so each
  // needs a shape of its own; the plain one comes further down as "() -> task".
  r.RegisterFunctionDelegate<ScriptTaskOfObject()>("() -> task of script object");
  r.RegisterFunctionDelegate<bool(Object*)>("engine object -> bool");
  r.RegisterFunctionDelegate<bool()>("() -> bool");
  r.RegisterFunctionDelegate<TypeDescriptor(ParameterDescriptor)>("parameter descriptor -> type descriptor");
  r.RegisterFunctionDelegate<string(TypeDescriptor)>("type descriptor -> string");
  r.RegisterFunctionDelegate<TypeDescriptor(ObjectRef)>("object -> type descriptor");
  r.RegisterFunctionDelegate<ObjectRef()>("() -> object");
  r.RegisterFunctionDelegate<bool(ScriptList)>("list of script objects -> bool");
  r.RegisterFunctionDelegate<ScriptSequence(ScriptList)>("list of script objects -> sequence of script objects");
  r.RegisterFunctionDelegate<float()>("() -> float");
  r.RegisterFunctionDelegate<ScriptTask()>("() -> task");
  r.RegisterFunctionDelegate<bool(ScriptRoutine)>("routine adaptor -> bool");
  r.RegisterFunctionDelegate<string(ScriptRoutine)>("routine adaptor -> string");
  r.RegisterFunctionDelegate<bool(Behaviour*)>("behaviour adaptor -> bool");
  r.RegisterFunctionDelegate<string(ScriptObject)>("script object -> string");
  // The flag is true for these three because they return a value, as their labels show. They share
  // one reason, since what cannot cross is the pair parameter, whatever the result is.
  r.RegisterUnavailable("pair (string, script object) -> script object", true, kNoPairs);
  r.RegisterUnavailable("pair (string, script object) -> bool", true, kNoPairs);
  r.RegisterUnavailable("pair (string, script object) -> string", true, kNoPairs);
  r.RegisterFunctionDelegate<TypeDescriptor(TypeDescriptor)>("type descriptor -> type descriptor");
  r.RegisterFunctionDelegate<string(Behaviour*)>("behaviour adaptor -> string");
  // Source of the comparison in row 24. The other two comparisons, rows 27 and 30, draw on "(int,
  // int) -> int" and on the shape that takes two lists of int.
  r.RegisterFunctionDelegate<int32_t(ScriptObject, ScriptObject)>("(script object, script object) -> int");
  r.RegisterFunctionDelegate<bool(platform::assets::AudioClip*)>("audio clip -> bool");
  r.RegisterFunctionDelegate<int32_t(int32_t, int32_t)>("(int, int) -> int");
  // Lists of int cross as a native std::vector<int32_t>, while lists of script objects cross as a
  // ScriptList. The two are separate types, which is why the shapes between them are listed one by
  // one in both directions.
  r.RegisterFunctionDelegate<bool(std::vector<int32_t>)>("list of int -> bool");
  r.RegisterFunctionDelegate<ScriptList(std::vector<int32_t>)>("list of int -> list of script objects");
  r.RegisterFunctionDelegate<std::vector<int32_t>(ScriptList)>("list of script objects -> list of int");
  r.RegisterFunctionDelegate<int32_t(ScriptObject)>("script object -> int");
  r.RegisterFunctionDelegate<int32_t(ScriptList, ScriptObject)>("(list of script objects, script object) -> int");
  r.RegisterFunctionDelegate<int32_t(std::vector<int32_t>, std::vector<int32_t>)>("(list of int, list of int) -> int");
  r.RegisterFunctionDelegate<bool(int32_t)>("int -> bool");
  r.RegisterUnavailable("web view -> bool", true, kNoWebView);
  r.RegisterFunctionDelegate<string(int32_t)>("int -> string");
  // The one entry of this function without a result, hence the false flag here, unlike "web view
  // -> bool" just before it.
  r.RegisterUnavailable("(web view, web view message)", false, kNoWebView);
}

// ---- conversions ----

void UnhandledErrors::Report(std::string text) {
  // The line is put together before the path is chosen, so the text is the same whether it is
  // printed at once or through Loom.
  std::string line = Prefix + text;
  // With a Loom present the printing is left to the main thread, so a failure may be reported from
  // a thread-pool work item or a thread entry. Without one there is no queue to hand the line to,
  // and it is printed directly on the calling thread.
  if (Core::Loom::Current() != nullptr) {
    // The lambda captures a copy of the line: it may run after Report has returned, when a
    // reference to the local string would dangle.
    Core::Loom::QueueOnMainThread([line] { Core::Log::PrintError(line); });
  } else {
    Core::Log::PrintError(line);
  }
}

namespace {

// The conversion for callbacks whose native callable can be built directly from the std::function
// of the source shape. Each Callback type supplies both sides, Shape for what comes in and
// Callable for what goes out, so each use below is a separate plain function whose address a
// DelegateConvertorOf can take. It adds no checks and no catch of its own; a callback that needs
// either, or whose parameters are passed differently, gets a lambda instead.
template <class Callback>
typename Callback::Callable Same(std::function<typename Callback::Shape> f) {
  // Moving hands the wrapped script delegate over to the callable without copying the
  // std::function.
  return typename Callback::Callable(std::move(f));
}

// The convertors are objects at namespace scope because ConversionRows keeps their addresses and
// every script domain is given the same objects. They must outlive all domains, so they cannot
// become locals of the function that registers them.
const DelegateConvertorOf<ObservableLongChanged> observableLong(&Same<ObservableLongChanged>);
const DelegateConvertorOf<ObservableObjectChanged> observableObject(&Same<ObservableObjectChanged>);
const DelegateConvertorOf<ObservableLongChangedWithOld> observableLongOld(&Same<ObservableLongChangedWithOld>);
const DelegateConvertorOf<ObservableObjectChangedWithOld> observableObjectOld(&Same<ObservableObjectChangedWithOld>);
const DelegateConvertorOf<TextPredicate> textPredicate(&Same<TextPredicate>);
const DelegateConvertorOf<ThreadEntryWithArgumentCallback> threadEntryWithArgument(&Same<ThreadEntryWithArgumentCallback>);
const DelegateConvertorOf<EventActionText> eventText(&Same<EventActionText>);
const DelegateConvertorOf<EventActionBool> eventBool(&Same<EventActionBool>);
const DelegateConvertorOf<WorkItemCallback> workItem(&Same<WorkItemCallback>);
const DelegateConvertorOf<EventActionFloat> eventFloat(&Same<EventActionFloat>);
// Not made with Same, because the handler gets the event by const reference and the script shape
// takes it by value. The unary plus turns the lambda, which captures nothing, into a plain
// function pointer, the same kind of argument as &Same<...>.
const DelegateConvertorOf<UnhandledErrorHandlerCallback> unhandled(+[](std::function<void(ObjectRef, UnhandledErrorEvent)> f) {
  // The sender arrives as this lambda's own copy and can be moved on; the event is only borrowed
  // from the caller, so it is copied for the script.
  return UnhandledErrorHandler([f](ObjectRef sender, const UnhandledErrorEvent& e) { f(std::move(sender), e); });
});
const DelegateConvertorOf<EngineObjectPredicate> engineObjectPredicate(&Same<EngineObjectPredicate>);
const DelegateConvertorOf<ScriptObjectPredicate> scriptObjectPredicate(&Same<ScriptObjectPredicate>);
const DelegateConvertorOf<EventActionInt> eventInt(&Same<EventActionInt>);
// The acknowledgement lends its JSON by const reference while the script shape takes a JsonObject
// by value, so each call passes a copy and the script's side does not depend on how long the
// caller's object lives.
const DelegateConvertorOf<JsonDataAction> jsonData(+[](std::function<void(platform::json::JsonObject)> f) {
  return Net::AckAction([f](const platform::json::JsonObject& json) { f(json); });
});
// The parameterless event action wraps the script call in a catch: a std::exception thrown by the
// script's delegate is reported and goes no further, so whoever raised the event carries on as if
// the handler had returned normally.
const DelegateConvertorOf<EventAction> eventAction(+[](std::function<void()> f) {
  return platform::engine::Event<>::Handler([f] {
    try {
      f();
    } catch (const std::exception& e) {
      // The text of what() lasts only as long as the exception, but Report takes a std::string by
      // value, so it has its own copy before the line is queued.
      UnhandledErrors::Report(e.what());
    }
  });
});
const DelegateConvertorOf<ThreadEntryCallback> threadEntry(&Same<ThreadEntryCallback>);
const DelegateConvertorOf<RoutinePredicate> routinePredicate(&Same<RoutinePredicate>);
const DelegateConvertorOf<BehaviourAdaptorPredicate> behaviourPredicate(&Same<BehaviourAdaptorPredicate>);
const DelegateConvertorOf<ScriptObjectComparison> scriptObjectComparison(&Same<ScriptObjectComparison>);
const DelegateConvertorOf<AudioClipPredicate> audioClipPredicate(&Same<AudioClipPredicate>);
const DelegateConvertorOf<IntComparison> intComparison(&Same<IntComparison>);
const DelegateConvertorOf<IntListPredicate> intListPredicate(&Same<IntListPredicate>);
const DelegateConvertorOf<ScriptListPredicate> scriptListPredicate(&Same<ScriptListPredicate>);
const DelegateConvertorOf<IntListComparison> intListComparison(&Same<IntListComparison>);
const DelegateConvertorOf<IntPredicate> intPredicate(&Same<IntPredicate>);
const DelegateConvertorOf<IntToText> intToText(&Same<IntToText>);

}  // namespace

// The table of conversions, numbered 1 to 38 without gaps. A row gives its number, the target, the
// label of its source shape, then the convertor and the reason. Exactly one of the last two is
// set: row 5 has &textPredicate and no reason, row 7 has a null convertor and kNoWebSocketEvents.
// Keep to that when adding a row, as a null convertor is what marks a conversion as unavailable.
const std::vector<ConversionRow>& ConversionRows() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid and each caller sees the same rows.
  static const std::vector<ConversionRow> rows{
      {1, "BindableProperty<long>.onChange", "(long)", &observableLong, nullptr},
      {2, "BindableProperty<object>.onChange", "(object)", &observableObject, nullptr},
      {3, "BindableProperty<long>.onChangeWithOldVal", "(long, long)", &observableLongOld, nullptr},
      {4, "BindableProperty<object>.onChangeWithOldVal", "(object, object)", &observableObjectOld, nullptr},
      {5, "predicate over texts", "string -> bool", &textPredicate, nullptr},
      {6, "thread entry taking an object", "(object)", &threadEntryWithArgument, nullptr},
      {7, "WebSocket client message-event handler", "(object, message-event data)", nullptr, kNoWebSocketEvents},
      {8, "engine event action (string)", "(string)", &eventText, nullptr},
      {9, "engine event action (bool)", "(bool)", &eventBool, nullptr},
      {10, "thread-pool work item", "(object)", &workItem, nullptr},
      {11, "engine event action (float)", "(float)", &eventFloat, nullptr},
      {12, "unhandled-failure event handler", "(object, unhandled-failure event)", &unhandled, nullptr},
      {13, "predicate over engine objects", "engine object -> bool", &engineObjectPredicate, nullptr},
      {14, "predicate over script objects", "script object -> bool", &scriptObjectPredicate, nullptr},
      {15, "engine event action (int)", "(int)", &eventInt, nullptr},
      {16, "callable taking JSON data", "(JSON data)", &jsonData, nullptr},
      {17, "engine event action ()", "()", &eventAction, nullptr},
      {18, "thread entry", "()", &threadEntry, nullptr},
      {19, "predicate over routine adaptors", "routine adaptor -> bool", &routinePredicate, nullptr},
      {20, "predicate over behaviour adaptors", "behaviour adaptor -> bool", &behaviourPredicate, nullptr},
      {21, "timer elapsed-event handler", "(object, timer elapsed-event data)", nullptr, kNoTimers},
      {22, "predicate over pairs (string, script object)", "pair -> bool", nullptr, kNoPairs},
      {23, "parameterless callback of the tweening library", "()", nullptr, kNoTweens},
      {24, "comparison of script objects", "(script object, script object) -> int", &scriptObjectComparison, nullptr},
      {25, "predicate over audio clips", "audio clip -> bool", &audioClipPredicate, nullptr},
      {26, "engine event action (UI event data)", "(UI event data)", nullptr, kNoUiEvents},
      {27, "comparison of ints", "(int, int) -> int", &intComparison, nullptr},
      {28, "predicate over lists of int", "list of int -> bool", &intListPredicate, nullptr},
      {29, "predicate over lists of script objects", "list of script objects -> bool", &scriptListPredicate, nullptr},
      {30, "comparison of lists of int", "(list of int, list of int) -> int", &intListComparison, nullptr},
      {31, "predicate over ints", "int -> bool", &intPredicate, nullptr},
      {32, "web view page-error handler", "(web view, int, string)", nullptr, kNoWebView},
      {33, "web view should-close handler", "web view -> bool", nullptr, kNoWebView},
      {34, "web view message-received handler", "(web view, web view message)", nullptr, kNoWebView},
      {35, "converter from int to text", "int -> string", &intToText, nullptr},
      {36, "tween setter of a float", "(float)", nullptr, kNoTweens},
      {37, "tween getter of a float", "() -> float", nullptr, kNoTweens},
      {38, "web view page-started handler", "(web view, string)", nullptr, kNoWebView},
  };
  return rows;
}

// Gives one domain the conversions that exist. Of the 38 rows, 27 have a convertor and are
// registered, in table order; the 11 others are skipped and serve only to state why they are
// absent.
void RegisterDelegateConvertorHelper::Register(const std::shared_ptr<ScriptDomain>& appdomain) {
  DelegateRegistry& r = appdomain->Delegates();
  // The null check must come before the dereference, since the rows without a counterpart hold no
  // convertor. What is passed on is the shared object, not one made for this domain.
  for (const ConversionRow& row : ConversionRows())
    if (row.convertor != nullptr) r.RegisterDelegateConvertor(*row.convertor);
}

}  // namespace Vestra::Helper
