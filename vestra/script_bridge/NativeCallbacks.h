// The native callback types that script delegates are converted to (one per row of the
// delegate conversions, RegisterDelegateConvertorHelper). Each is a tag type:
//
//   Shape     the delegate shape the conversion starts from
//   Callable  what native code takes
//   Name      for messages and docs
//
//   auto onGold = platform::script::ConvertDelegate<ObservableLongChanged>(*domain, delegate);
//   gold.OnChange += onGold;
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vestra/net/Ack.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Event.h"
#include "vestra/platform/json/JsonObject.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/script/ScriptValue.h"
#include "vestra/script_bridge/ScriptValues.h"
#include "vestra/services/BindableProperty.h"
#include "vestra/services/IObject.h"

namespace Vestra::Helper {

using Core::ObjectRef;
using platform::script::ScriptObject;

// The native callables that are not a framework class's own type.
template <class T>
using Predicate = std::function<bool(T)>;
template <class T>
using Comparison = std::function<std::int32_t(T, T)>;
using ThreadEntry = std::function<void()>;
using ThreadEntryWithArgument = std::function<void(ObjectRef)>;
using WorkItem = std::function<void(ObjectRef)>;
using UnhandledErrorHandler = std::function<void(ObjectRef sender, const UnhandledErrorEvent&)>;

#define VESTRA_CALLBACK(Tag, NameText, ShapeSig, CallableType) \
  struct Tag {                                                 \
    using Shape = ShapeSig;                                    \
    using Callable = CallableType;                             \
    static constexpr const char* Name = NameText;              \
  }

VESTRA_CALLBACK(ObservableLongChanged, "BindableProperty<long>.onChange", void(std::int64_t),
                Core::BindableProperty<std::int64_t>::onChange::Handler);
VESTRA_CALLBACK(ObservableObjectChanged, "BindableProperty<object>.onChange", void(ObjectRef),
                Core::BindableProperty<ObjectRef>::onChange::Handler);
VESTRA_CALLBACK(ObservableLongChangedWithOld, "BindableProperty<long>.onChangeWithOldVal", void(std::int64_t, std::int64_t),
                Core::BindableProperty<std::int64_t>::onChangeWithOldVal::Handler);
VESTRA_CALLBACK(ObservableObjectChangedWithOld, "BindableProperty<object>.onChangeWithOldVal", void(ObjectRef, ObjectRef),
                Core::BindableProperty<ObjectRef>::onChangeWithOldVal::Handler);
VESTRA_CALLBACK(TextPredicate, "predicate over texts", bool(std::string), Predicate<const std::string&>);
VESTRA_CALLBACK(ThreadEntryWithArgumentCallback, "thread entry taking an object", void(ObjectRef), ThreadEntryWithArgument);
VESTRA_CALLBACK(EventActionText, "engine event action (string)", void(std::string), platform::engine::Event<std::string>::Handler);
VESTRA_CALLBACK(EventActionBool, "engine event action (bool)", void(bool), platform::engine::Event<bool>::Handler);
VESTRA_CALLBACK(WorkItemCallback, "thread-pool work item", void(ObjectRef), WorkItem);
VESTRA_CALLBACK(EventActionFloat, "engine event action (float)", void(float), platform::engine::Event<float>::Handler);
VESTRA_CALLBACK(UnhandledErrorHandlerCallback, "unhandled-failure event handler", void(ObjectRef, UnhandledErrorEvent),
                UnhandledErrorHandler);
VESTRA_CALLBACK(EngineObjectPredicate, "predicate over engine objects", bool(platform::engine::Object*),
                Predicate<platform::engine::Object*>);
VESTRA_CALLBACK(ScriptObjectPredicate, "predicate over script objects", bool(ScriptObject), Predicate<const ScriptObject&>);
VESTRA_CALLBACK(EventActionInt, "engine event action (int)", void(std::int32_t), platform::engine::Event<std::int32_t>::Handler);
VESTRA_CALLBACK(JsonDataAction, "callable taking JSON data", void(platform::json::JsonObject), Net::AckAction);
// Runs the script synchronously; a failure does not reach the code that raised the event, it
// is reported afterwards as an unhandled error (UnhandledErrors).
VESTRA_CALLBACK(EventAction, "engine event action ()", void(), platform::engine::Event<>::Handler);
VESTRA_CALLBACK(ThreadEntryCallback, "thread entry", void(), ThreadEntry);
VESTRA_CALLBACK(RoutinePredicate, "predicate over routine adaptors", bool(ScriptRoutine), Predicate<const ScriptRoutine&>);
VESTRA_CALLBACK(BehaviourAdaptorPredicate, "predicate over behaviour adaptors", bool(platform::engine::Behaviour*),
                Predicate<platform::engine::Behaviour*>);
VESTRA_CALLBACK(ScriptObjectComparison, "comparison of script objects", std::int32_t(ScriptObject, ScriptObject),
                Comparison<const ScriptObject&>);
VESTRA_CALLBACK(AudioClipPredicate, "predicate over audio clips", bool(platform::assets::AudioClip*),
                Predicate<platform::assets::AudioClip*>);
VESTRA_CALLBACK(IntComparison, "comparison of ints", std::int32_t(std::int32_t, std::int32_t), Comparison<std::int32_t>);
VESTRA_CALLBACK(IntListPredicate, "predicate over lists of int", bool(std::vector<std::int32_t>),
                Predicate<const std::vector<std::int32_t>&>);
VESTRA_CALLBACK(ScriptListPredicate, "predicate over lists of script objects", bool(ScriptList), Predicate<const ScriptList&>);
VESTRA_CALLBACK(IntListComparison, "comparison of lists of int", std::int32_t(std::vector<std::int32_t>, std::vector<std::int32_t>),
                Comparison<const std::vector<std::int32_t>&>);
VESTRA_CALLBACK(IntPredicate, "predicate over ints", bool(std::int32_t), Predicate<std::int32_t>);
VESTRA_CALLBACK(IntToText, "converter from int to text", std::string(std::int32_t), std::function<std::string(std::int32_t)>);

#undef VESTRA_CALLBACK

// The main thread's reporting of failures that no caller receives: printed with
// Log::PrintError on the main thread (through Loom at its next drain when a dispatcher exists,
// at once otherwise).
class UnhandledErrors {
 public:
  static constexpr const char* Prefix = "Unhandled exception in an event handler: ";
  static void Report(std::string text);
};

// One row of the delegate conversions: its number, target and source as written in the
// registration order, and the conversion (null for a type this system has no counterpart of,
// with the reason).
struct ConversionRow {
  int number;
  const char* target;
  const char* source;
  const platform::script::DelegateConvertor* convertor;
  const char* unavailable;
};
const std::vector<ConversionRow>& ConversionRows();

}  // namespace Vestra::Helper
