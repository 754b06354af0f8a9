/*
 * Answers reachability queries through a replaceable provider kept behind a mutex. An empty
 * provider means the host's interfaces are scanned instead. ScopedReachability installs a provider
 * that reads a shared atomic and puts the previous one back when it ends.
 */
#include "vestra/platform/web/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform::web {

namespace {

std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

ReachabilityProvider& Provider() {
  static ReachabilityProvider provider;
  return provider;
}

}  // namespace

NetworkReachability HostReachability() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
  bool up = false;
  for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
    // Entries may come without an address, so this is tested before sa_family is read.
    if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK)) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
    int family = i->ifa_addr->sa_family;
    // Only IPv4 or IPv6 counts; the first match ends the loop.
    up = family == AF_INET || family == AF_INET6;
  }
  freeifaddrs(list);
  return up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

NetworkReachability InternetReachability() {
  ReachabilityProvider provider;
  {
    std::lock_guard<std::mutex> hold(ProviderLock());
    // Copied so that the call runs outside the lock: a provider that itself calls
    // SetReachabilityProvider would otherwise deadlock.
    provider = Provider();
  }
  return provider ? provider() : HostReachability();
}

ReachabilityProvider SetReachabilityProvider(ReachabilityProvider provider) {
  std::lock_guard<std::mutex> hold(ProviderLock());
  ReachabilityProvider previous = std::move(Provider());
  Provider() = std::move(provider);
  return previous;
}

ScopedReachability::ScopedReachability(NetworkReachability value)
    : value_(std::make_shared<std::atomic<NetworkReachability>>(value)) {
  // The lambda shares ownership of the value, so a copy still being called outlives this object.
  previous_ = SetReachabilityProvider([v = value_] { return v->load(); });
}

// Nested instances must end in reverse order, or an older provider is put back too early.
ScopedReachability::~ScopedReachability() { SetReachabilityProvider(std::move(previous_)); }

void ScopedReachability::Set(NetworkReachability value) { value_->store(value); }

}  // namespace platform::web
