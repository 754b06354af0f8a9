// The animation controller, as far as behaviours meet it: root motion.
//
// The engine plays no animations. An Animator keeps the root motion of the current animation
// step (a change of position and rotation, set by whoever plays the animation) and applies it
// to its scene object when asked: ApplyBuiltinRootMotion is what happens when no behaviour of
// the object takes the root-motion callback (Behaviour::OnRootMotion) over. Main thread only.
#pragma once

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Quaternion.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Vector3.h"

namespace platform::engine {

class Animator : public Behaviour {
 public:
  Animator() = default;

  Vector3 deltaPosition;       // in world space
  Quaternion deltaRotation;    // applied after the current rotation
  int rootMotionApplied = 0;   // how many times the built-in root motion ran

  void ApplyBuiltinRootMotion() {
    ++rootMotionApplied;
    if (SceneObject* o = sceneObject()) {
      o->SetPosition(o->position() + deltaPosition);
      o->SetRotation(o->rotation() * deltaRotation);
    }
  }
};

}  // namespace platform::engine
