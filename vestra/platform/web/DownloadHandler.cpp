#include "vestra/platform/web/DownloadHandler.h"

#include <algorithm>

namespace platform::web {

float DownloadHandler::GetProgress() const {
  if (complete_) return 1.0f;
  if (content_length_ <= 0) return 0.0f;
  return std::min(1.0f, float(double(received_) / double(content_length_)));
}

}  // namespace platform::web
