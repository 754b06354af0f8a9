// What physics callbacks carry: colliders, collision and hit records, joints.
//
// The engine simulates no physics. These types exist so that behaviours (and the script
// behaviours' adaptors) have the callbacks of a physics layer with their real argument types:
// a physics layer, a test or any other caller raises them by calling the callback on the
// behaviours concerned (Behaviour::OnTriggerEntered and the others, Component.h). Colliders are
// components that mark a scene object as solid; records are free-standing objects describing
// one contact. Main thread only.
#pragma once

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/Vector3.h"

namespace platform::engine {

class Collider : public Component {
 public:
  Collider() = default;
  bool isTrigger = false;
};

class Collider2D : public Component {
 public:
  Collider2D() = default;
  bool isTrigger = false;
};

// A joint between two 2D bodies; the one that broke is handed to OnJointBroken2D.
class Joint2D : public Component {
 public:
  Joint2D() = default;
  float breakForce = 0;
};

// One contact of two 3D colliders, as OnCollisionEntered/Stayed/Exited see it.
class Collision : public Object {
 public:
  Collision() = default;
  Ref<Collider> collider;  // the other collider
  Vector3 relativeVelocity;
};

class Collision2D : public Object {
 public:
  Collision2D() = default;
  Ref<Collider2D> collider;  // the other collider
  Vector3 relativeVelocity;
};

// A character controller touching a collider while it moves (OnControllerHit).
class ControllerHit : public Object {
 public:
  ControllerHit() = default;
  Ref<Collider> collider;
  Vector3 point;
};

}  // namespace platform::engine
