/*
 * Gathers the internal calls of the separate binding files into one table and hands them to the
 * script runtime. The table is built on first use: each row of kFiles gets its own Binder, and all
 * binders fill the same two vectors, one of calls and one of start-up steps. InternalCalls,
 * RedirectionForms and Register then read that one table. Register adds the calls first, installs
 * the redirection forms next and runs the steps last.
 */
#include "vestra/bindings/Bindings.h"

#include <algorithm>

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
    {"Trial", &internal::BindTrial},
    {"UI", &internal::BindUI},
};

struct Lists {
  std::vector<InternalCall> calls;
  std::vector<void (*)()> steps;
};

// The local static is built by the first caller and kept, so the reference that InternalCalls
// returns stays valid after the call.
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

// Row 15 (the protocol-buffers serializer's deserialize forms) is the serializer's own, entirely
// managed; row 18 (the nullables' value-or-default) is the runtime's own.
std::vector<Helper::Redirection> RedirectionForms() {
  std::vector<Helper::Redirection> forms;
  for (const InternalCall& call : lists().calls) forms.insert(forms.end(), call.serves.begin(), call.serves.end());
  // Calls come in file order, not row order: Clones, with rows 17 and 16, is bound before Console
  // with row 9. Sorting gives 9, 16, 17.
  std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
  return forms;
}

void Register() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a call to Register from within a step returns at once instead of
  // binding everything again.
  done = true;
  for (const InternalCall& call : lists().calls) platform::script::ScriptRuntime::AddInternalCall(call.name, call.function);
  Helper::InstallServedForms(RedirectionForms());
  for (void (*step)() : lists().steps) step();
}

}  // namespace Vestra::Bindings
