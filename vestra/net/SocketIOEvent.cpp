/*
 * Resolves an event whose whole payload is one placeholder to the attachment it names.
 */
#include "vestra/net/SocketIOEvent.h"

#include "vestra/net/internal/Placeholders.h"

namespace Vestra::Net {

const std::string* SocketIOEvent::bytes() const {
  if (!data || !internal::IsPlaceholder(data->value())) return nullptr;
  double num = data->value()["num"].get<double>();
  // With two buffers, num 1 passes and num 2 gives nullptr.
  if (num < 0 || num >= static_cast<double>(buffers.size())) return nullptr;
  return &buffers[static_cast<size_t>(num)];
}

}  // namespace Vestra::Net
