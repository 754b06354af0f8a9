// Scrolls a scroll view's content upward at a constant speed until its end.
//
// Once per frame, after the other per-frame work: limit = content height - viewport height;
// while the content's anchored y is below limit it grows by speed x frame time (x stays). Once
// it has reached limit the scrolling stops for good. Content shorter than its viewport never
// moves. Main thread only.
#pragma once

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/ui/Elements.h"

namespace Tessel {

class ScrollContent : public platform::engine::Behaviour {
 public:
  platform::engine::Ref<platform::ui::ScrollView> scroll;
  float speed = 0;  // canvas units per second

  bool finished() const { return _finished; }
  void OnLateUpdate() override;

 private:
  bool _finished = false;
};

}  // namespace Tessel
