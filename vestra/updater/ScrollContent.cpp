/*
 * Moves a scroll view's content a step per frame until its y reaches the height that overflows the
 * viewport.
 */
#include "vestra/updater/ScrollContent.h"

#include "vestra/platform/engine/Time.h"

namespace Tessel {

void ScrollContent::OnLateUpdate() {
  if (_finished) return;
  platform::ui::ScrollView* view = scroll.Get();
  if (!view) return;
  platform::ui::UIRect* content = view->content.Get();
  platform::ui::UIRect* viewport = view->viewport.Get();
  if (!content || !viewport) return;
  float limit = content->height - viewport->height;
  if (content->y < limit) {
    content->y += speed * float(platform::engine::Time::deltaTime());
    if (content->y >= limit) _finished = true;
  } else if (limit > 0) {
    // A limit of 0 or less does not finish, so content that grows later can still scroll.
    _finished = true;
  }
}

}  // namespace Tessel
