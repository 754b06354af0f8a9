/*
 * Recomputes the scale on start and on each update, so a canvas that changes size is followed
 * without a resize event.
 */
#include "vestra/updater/BackgroundAdapter.h"

#include <algorithm>

#include "vestra/platform/engine/SceneObject.h"

namespace Tessel {

void BackgroundAdapter::OnStart() { UpdateScale(); }
void BackgroundAdapter::OnUpdate() { UpdateScale(); }

void BackgroundAdapter::UpdateScale() {
  if (!_scaler) _scaler = sceneObject()->GetComponentInParent<platform::ui::CanvasScaler>();
  platform::ui::CanvasScaler* scaler = _scaler.Get();
  if (!scaler) return;
  auto* rect = scaler->GetComponent<platform::ui::UIRect>();
  // Both reference sizes are divisors below.
  if (!rect || scaler->referenceWidth <= 0 || scaler->referenceHeight <= 0) return;
  // Canvas 2400x1080 over reference 1920x1080 gives max(1.25, 1) = 1.25.
  float s = std::max(rect->width / scaler->referenceWidth, rect->height / scaler->referenceHeight);
  sceneObject()->SetLocalScale({s, s, s});
}

}  // namespace Tessel
