// Scales a background so that it covers the whole canvas.
//
// When it starts and once per frame: the canvas scaler above it (found once) gives the design
// size (its reference resolution) and, through the rectangle on its own object, the canvas size;
// the scale is the larger of canvas width / reference width and canvas height / reference
// height, on all three axes. Nothing happens without a scaler, without its rectangle or with an
// empty reference size. Main thread only.
#pragma once

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/ui/Elements.h"

namespace Tessel {

class BackgroundAdapter : public platform::engine::Behaviour {
 public:
  void OnStart() override;
  void OnUpdate() override;
  void UpdateScale();

 private:
  platform::engine::Ref<platform::ui::CanvasScaler> _scaler;
};

}  // namespace Tessel
