// What the network monitor tells: the device's internet reachability changed.
#pragma once

#include "vestra/platform/web/Reachability.h"

namespace Tessel {

class INetworkMonitorListener {
 public:
  virtual ~INetworkMonitorListener() = default;
  // 0 not reachable, 1 through the carrier's data network, 2 through a local area network.
  virtual void OnReachablityChanged(platform::web::NetworkReachability reachability) = 0;
};

}  // namespace Tessel
