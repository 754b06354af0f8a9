// The binding files (private to bindings/): one function per file, named after the managed
// source file whose externs it binds (BindSceneObjectComponents: managed/SceneObjectComponents.cs,
// in bindings/SceneObjectComponents.cpp). Bindings.cpp lists them.
#pragma once

#include "vestra/bindings/internal/Binder.h"

namespace Vestra::Bindings::internal {

void BindAssets(Binder& bind);
void BindClassBind(Binder& bind);
void BindClones(Binder& bind);
void BindComponent(Binder& bind);
void BindConsole(Binder& bind);
void BindDelayedCalls(Binder& bind);
void BindHotUpdateLoadedHelper(Binder& bind);
void BindLocalization(Binder& bind);
void BindLog(Binder& bind);
void BindMainThreadContext(Binder& bind);
void BindMessages(Binder& bind);
void BindObject(Binder& bind);
void BindObservables(Binder& bind);
void BindParts(Binder& bind);
void BindQuaternion(Binder& bind);
void BindRoutines(Binder& bind);
void BindSceneObject(Binder& bind);
void BindSceneObjectComponents(Binder& bind);
void BindServices(Binder& bind);
void BindSocketIO(Binder& bind);
void BindTools(Binder& bind);
void BindToolsTypes(Binder& bind);
void BindTrial(Binder& bind);
void BindUI(Binder& bind);

}  // namespace Vestra::Bindings::internal
