// A mobile link for tests and benchmarks: two network namespaces, the server's and the player's,
// joined through two of vde2's switches and a wirefilter between them, which delays every frame
// (and varies the delay: jitter); nftables in the player's namespace loses packets at random or
// drops them all (a partition). This kernel has no netem, so the delay lives in wirefilter.
//
//   if (std::string why = vestra::test::MobileLink::Unavailable(); !why.empty()) GTEST_SKIP() << why;
//   vestra::test::MobileLink link({.delayMs = 150});             // 300 ms round trip
//   NginxServer nginx(root, {.netns = link.serverNamespace(), .address = MobileLink::kServerAddress});
//   vestra::test::Process player(link.InClient({VESTRA_EXECUTABLE, "play", ...}));
//   link.SetLoss(5);                                             // 5% of packets, each direction
//   link.SetPartitioned(true);  ...  link.SetPartitioned(false);
//
//   server namespace                                  player namespace
//   tap 10.77.0.1 ─ vde_plug2tap ─ switch ═ wirefilter ═ switch ─ vde_plug2tap ─ tap 10.77.0.2
//
// The addresses exist only inside the two namespaces the fixture makes (and removes with
// everything it started when it goes away), so nothing of the traffic leaves this machine.
// Namespaces need root (and a kernel that lets this process make them): Unavailable() says why
// not, for a test to skip with that reason, e.g. in an unprivileged container.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vestra::test {

class TempDir;

class MobileLink {
 public:
  struct Shape {
    int delayMs = 0;   // each way: the round trip is twice this
    int jitterMs = 0;  // each way, the delay varies by up to this much
  };
  static constexpr const char* kServerAddress = "10.77.0.1";
  static constexpr const char* kClientAddress = "10.77.0.2";

  // Empty when links can be made here; otherwise what is missing (not root, no tool, no
  // namespaces).
  static std::string Unavailable();

  explicit MobileLink(Shape shape);
  ~MobileLink();
  MobileLink(const MobileLink&) = delete;
  MobileLink& operator=(const MobileLink&) = delete;

  const std::string& serverNamespace() const { return server_; }
  const std::string& clientNamespace() const { return client_; }
  // argv run in the player's namespace (through `ip netns exec`).
  std::vector<std::string> InClient(const std::vector<std::string>& argv) const;
  std::vector<std::string> InServer(const std::vector<std::string>& argv) const;

  // Loses this share of the packets in each direction at random (0: none).
  void SetLoss(int percent);
  // Drops every packet in both directions while on. With forgetConnections, the server's side
  // of every connection is also reset at the first packet that tries to cross (as a middlebox
  // that lost its state does): once the link is back the player's connections lead nowhere.
  void SetPartitioned(bool on, bool forgetConnections = false);
  // Packets dropped (lost or partitioned) since the last SetLoss or SetPartitioned.
  int64_t Dropped() const;

 private:
  void Rules();
  void Shell(const std::string& command) const;  // throws with its output on failure
  void Cleanup();

  std::unique_ptr<TempDir> work_;
  std::string server_, client_;
  int loss_ = 0;
  bool partitioned_ = false;
  bool forget_ = false;
  std::vector<std::filesystem::path> pidFiles_;
};

}  // namespace vestra::test
