// The device's internet reachability.
//
//   switch (platform::web::InternetReachability()) { ... }
//
// The value comes from a provider. The default provider looks at the host's network
// interfaces: reachable through a local area network when an interface other than loopback is
// up and has an address, else not reachable (a desktop host has no carrier data network).
// Tests and tools install their own:
//
//   platform::web::ScopedReachability offline(platform::web::NetworkReachability::NotReachable);
//   ...                                        // every InternetReachability() answers NotReachable
//   offline.Set(NetworkReachability::ReachableViaLocalAreaNetwork);   // switch while it lives
//
// Main thread; the provider is called on the thread that asks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace platform::web {

// The values are those of the stored and compared reachability numbers.
enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

NetworkReachability InternetReachability();

using ReachabilityProvider = std::function<NetworkReachability()>;
// Installs a provider; an empty one restores the default. Returns the previous provider
// (empty when it was the default).
ReachabilityProvider SetReachabilityProvider(ReachabilityProvider provider);

// The interface-based default provider.
NetworkReachability HostReachability();

// Answers a fixed value, switchable with Set, while it lives; restores the previous provider.
class ScopedReachability {
 public:
  explicit ScopedReachability(NetworkReachability value);
  ~ScopedReachability();
  ScopedReachability(const ScopedReachability&) = delete;
  ScopedReachability& operator=(const ScopedReachability&) = delete;

  void Set(NetworkReachability value);

 private:
  std::shared_ptr<std::atomic<NetworkReachability>> value_;
  ReachabilityProvider previous_;
};

}  // namespace platform::web
