#include "vestra/bindings/Bindings.h"

#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace Vestra::Bindings {
namespace {

using internal::Binder;

struct File {
  const char* name;  // managed/<name>.cs, bindings/<name>.cpp
  void (*bind)(Binder&);
};

// In the order of managed/.
constexpr File kFiles[] = {
    {"Assets", &internal::BindAssets},
    {"ClassBind", &internal::BindClassBind},
    {"Clones", &internal::BindClones},
    {"Component", &internal::BindComponent},
    {"Console", &internal::BindConsole},
    {"DelayedCalls", &internal::BindDelayedCalls},
    {"HotUpdateLoadedHelper", &internal::BindHotUpdateLoadedHelper},
    {"Localization", &internal::BindLocalization},
    {"Log", &internal::BindLog},
    {"MainThreadContext", &internal::BindMainThreadContext},
    {"Messages", &internal::BindMessages},
    {"Object", &internal::BindObject},
    {"Observables", &internal::BindObservables},
    {"Parts", &internal::BindParts},
    {"Quaternion", &internal::BindQuaternion},
    {"Routines", &internal::BindRoutines},
    {"SceneObject", &internal::BindSceneObject},
    {"SceneObjectComponents", &internal::BindSceneObjectComponents},
    {"Services", &internal::BindServices},
    {"SocketIO", &internal::BindSocketIO},
    {"Tools", &internal::BindTools},
    {"ToolsTypes", &internal::BindToolsTypes},
    {"UI", &internal::BindUI},
};

struct Lists {
  std::vector<InternalCall> calls;
  std::vector<void (*)()> steps;
};

const Lists& lists() {
  static const Lists all = [] {
    Lists l;
    for (const File& f : kFiles) {
      Binder binder(f.name, l.calls, l.steps);
      f.bind(binder);
    }
    return l;
  }();
  return all;
}

}  // namespace

const std::vector<InternalCall>& InternalCalls() { return lists().calls; }

void Register() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const InternalCall& call : lists().calls) platform::script::ScriptRuntime::AddInternalCall(call.name, call.function);
  for (void (*step)() : lists().steps) step();
}

}  // namespace Vestra::Bindings
