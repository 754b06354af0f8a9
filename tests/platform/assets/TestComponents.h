// Component types of a small game, registered for the scene document tests.
#pragma once

#include <string>
#include <vector>

#include "vestra/platform/assets/Serial.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace assets_test {

using platform::engine::Ref;
using platform::engine::SceneObject;

// Records nested in a component, like the class-binding declarations.
struct Link {
  int32_t kind = 0;
  std::string label;
  Ref<SceneObject> target;
};
struct Decl {
  std::string ns = "HotUpdateScripts";
  std::string cls;
  bool activeAfter = true;
  std::vector<Link> links;
};

class Holder : public platform::engine::Behaviour {
 public:
  std::vector<Decl> decls = {Decl{}};
};

// Something for a component reference to point at.
class Marker : public platform::engine::Behaviour {
 public:
  int tag = 0;
};

class Mover : public platform::engine::Behaviour {
 public:
  float speed = 1;
  int count = 0;
  std::string label;
  bool flag = false;
  Ref<SceneObject> target;
  Ref<Marker> buddy;

  // What the behaviour saw when it woke.
  float speedAtCreate = -1;
  bool targetAtCreate = false;
  void OnCreate() override {
    speedAtCreate = speed;
    targetAtCreate = bool(target);
    woken().push_back(sceneObject()->path());
  }
  static std::vector<std::string>& woken() {
    static std::vector<std::string> list;
    return list;
  }
};

// Registered, but no component.
class Gadget : public platform::engine::Object {};

// A component the registry does not know.
class Unregistered : public platform::engine::Component {};

inline void RegisterTestComponents() {
  using platform::engine::TypeRegistry;
  TypeRegistry::Register<Marker>("Game.Marker").Field("tag", &Marker::tag);
  TypeRegistry::Register<Mover>("Game.Mover")
      .Field("speed", &Mover::speed)
      .Field("count", &Mover::count)
      .Field("label", &Mover::label)
      .Field("flag", &Mover::flag)
      .Field("target", &Mover::target)
      .Field("buddy", &Mover::buddy);
  TypeRegistry::Register<Holder>("Game.Holder");
  TypeRegistry::Register<Gadget>("Game.Gadget");
  platform::assets::SerialRecord<Link>::Define()
      .Field("kind", &Link::kind)
      .Field("label", &Link::label)
      .Field("target", &Link::target);
  platform::assets::SerialRecord<Decl>::Define()
      .Field("ns", &Decl::ns)
      .Field("cls", &Decl::cls)
      .Field("activeAfter", &Decl::activeAfter)
      .Field("links", &Decl::links);
  platform::assets::SceneFields::Add<Holder>("decls", &Holder::decls);
}

}  // namespace assets_test
