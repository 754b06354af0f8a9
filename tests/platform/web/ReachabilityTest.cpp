#include "vestra/platform/web/Reachability.h"

#include <gtest/gtest.h>

using namespace platform::web;

TEST(ReachabilityTest, ProviderSwitchesAndRestores) {
  // The host's state differs between machines, so it is read first and later compared only with
  // itself.
  NetworkReachability host = HostReachability();
  EXPECT_EQ(InternetReachability(), host);
  {
    ScopedReachability scoped(NetworkReachability::NotReachable);
    EXPECT_EQ(InternetReachability(), NetworkReachability::NotReachable);
    scoped.Set(NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(InternetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
    {
      ScopedReachability inner(NetworkReachability::ReachableViaLocalAreaNetwork);
      EXPECT_EQ(InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    }
    EXPECT_EQ(InternetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
  }
  EXPECT_EQ(InternetReachability(), host);
  // Pins the integer values, so reordering the enumerators fails here.
  EXPECT_EQ(int(NetworkReachability::NotReachable), 0);
  EXPECT_EQ(int(NetworkReachability::ReachableViaCarrierDataNetwork), 1);
  EXPECT_EQ(int(NetworkReachability::ReachableViaLocalAreaNetwork), 2);
}
