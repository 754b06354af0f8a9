/*
 * Formats an acknowledgement as text, with its creation time in local time to the second and one
 * action label for either callback form.
 */
#include "vestra/net/Ack.h"

#include <ctime>

namespace Vestra::Net {

std::string Ack::ToString() const {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &local);
  return "[Ack: packetId=" + std::to_string(packetId) + ", time=" + buffer +
         ", action=" + (action || binaryAction ? "Action<JsonObject>" : "") + "]";
}

}  // namespace Vestra::Net
