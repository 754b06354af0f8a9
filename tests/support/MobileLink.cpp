#include "tests/support/MobileLink.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace vestra::test {

namespace {

const char* const kTools[] = {"/usr/sbin/ip", "/usr/bin/vde_switch", "/usr/bin/vde_plug2tap", "/usr/bin/wirefilter",
                              "/usr/sbin/nft"};

std::atomic<int> links{0};

bool WaitForFile(const std::filesystem::path& path) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

std::string MobileLink::Unavailable() {
  if (::geteuid() != 0) return "network namespaces for the link need root (this test runs as uid " + std::to_string(::geteuid()) + ")";
  for (const char* tool : kTools)
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed: run ./run setup (iproute2, vde2, nftables)";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "/dev/net/tun is not there: the link's tap devices cannot be made";
  const std::string probe = "vestra-probe-" + std::to_string(::getpid());
  int status = -1;
  const std::string out = vestra::test::Shell("ip netns add " + probe + " 2>&1 && ip netns del " + probe + " 2>&1", &status);
  if (status != 0) return "this process cannot make network namespaces (" + out + ")";
  return {};
}

MobileLink::MobileLink(Shape shape) : work_(std::make_unique<TempDir>()) {
  const std::string id = "vestra-" + std::to_string(::getpid()) + "-" + std::to_string(links++);
  server_ = id + "-s";
  client_ = id + "-c";
  const std::string w = work_->path().string();
  try {
    Shell("ip netns add " + server_ + " && ip netns add " + client_);
    auto daemon = [&](const std::string& name, const std::string& command) {
      const auto pid = work_->path() / (name + ".pid");
      pidFiles_.push_back(pid);
      Shell(command);
      if (!WaitForFile(pid)) throw std::runtime_error(name + " did not start");
    };
    daemon("switch-s", "vde_switch -s " + w + "/sw-s -d -p " + w + "/switch-s.pid");
    daemon("switch-c", "vde_switch -s " + w + "/sw-c -d -p " + w + "/switch-c.pid");
    daemon("plug-s", "ip netns exec " + server_ + " vde_plug2tap -s " + w + "/sw-s -d -P " + w + "/plug-s.pid tap0");
    daemon("plug-c", "ip netns exec " + client_ + " vde_plug2tap -s " + w + "/sw-c -d -P " + w + "/plug-c.pid tap0");
    std::string wire = "wirefilter -v " + w + "/sw-s:" + w + "/sw-c --daemon --pidfile " + w + "/wire.pid";
    if (shape.delayMs > 0)
      wire += " -d " + std::to_string(shape.delayMs) + (shape.jitterMs > 0 ? "+" + std::to_string(shape.jitterMs) : "");
    daemon("wire", wire);
    auto up = [&](const std::string& ns, const char* address) {
      Shell("ip netns exec " + ns + " sh -c 'ip link set lo up && ip addr add " + address +
            "/24 dev tap0 && ip link set tap0 up'");
    };
    up(server_, kServerAddress);
    up(client_, kClientAddress);
    Shell("ip netns exec " + client_ +
          " nft 'add table inet vestra_link; add chain inet vestra_link input { type filter hook input priority 0; }; "
          "add chain inet vestra_link output { type filter hook output priority 0; }'");
    // The first frames wait for the neighbours' addresses: resolved here, so a test's first
    // request sees only the link's own delay.
    Shell("ip netns exec " + client_ + " ip neigh replace " + kServerAddress + " lladdr $(ip netns exec " + server_ +
          " cat /sys/class/net/tap0/address) dev tap0");
    Shell("ip netns exec " + server_ + " ip neigh replace " + kClientAddress + " lladdr $(ip netns exec " + client_ +
          " cat /sys/class/net/tap0/address) dev tap0");
  } catch (...) {
    Cleanup();
    throw;
  }
}

MobileLink::~MobileLink() { Cleanup(); }

void MobileLink::Cleanup() {
  // Only what this link started: its processes by their pid files, then its namespaces (with
  // whatever a test still runs in them).
  for (const auto& file : pidFiles_) {
    const std::string pid = ReadFile(file);
    if (!pid.empty() && std::stoi(pid) > 0) ::kill(std::stoi(pid), SIGTERM);
  }
  for (const std::string& ns : {server_, client_}) {
    if (ns.empty()) continue;
    int status = -1;
    vestra::test::Shell("for p in $(ip netns pids " + ns + " 2>/dev/null); do kill $p; done; ip netns del " + ns +
                            " 2>/dev/null",
                        &status);
  }
}

std::vector<std::string> MobileLink::InClient(const std::vector<std::string>& argv) const {
  std::vector<std::string> out = {"/usr/sbin/ip", "netns", "exec", client_};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::vector<std::string> MobileLink::InServer(const std::vector<std::string>& argv) const {
  std::vector<std::string> out = {"/usr/sbin/ip", "netns", "exec", server_};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void MobileLink::SetLoss(int percent) {
  loss_ = percent;
  Rules();
}

void MobileLink::SetPartitioned(bool on, bool forgetConnections) {
  partitioned_ = on;
  forget_ = forgetConnections;
  Rules();
}

void MobileLink::Rules() {
  std::string rules = "flush chain inet vestra_link input; flush chain inet vestra_link output; ";
  if (partitioned_ && forget_) {
    // The server's packets are answered with a reset, which alone crosses the partition.
    rules += "add rule inet vestra_link input iifname tap0 tcp flags & rst == 0 counter reject with tcp reset; ";
    rules += "add rule inet vestra_link output oifname tap0 tcp flags & rst == rst accept; ";
  }
  for (const char* chain : {"input", "output"}) {
    const std::string dev = std::string(chain) == "input" ? "iifname" : "oifname";
    if (partitioned_) rules += "add rule inet vestra_link " + std::string(chain) + " " + dev + " tap0 counter drop; ";
    else if (loss_ > 0)
      rules += "add rule inet vestra_link " + std::string(chain) + " " + dev + " tap0 numgen random mod 100 < " +
               std::to_string(loss_) + " counter drop; ";
  }
  Shell("ip netns exec " + client_ + " nft '" + rules + "'");
}

int64_t MobileLink::Dropped() const {
  int status = -1;
  const std::string out = vestra::test::Shell("ip netns exec " + client_ + " nft list table inet vestra_link 2>&1", &status);
  int64_t dropped = 0;
  for (size_t at = out.find("packets "); at != std::string::npos; at = out.find("packets ", at + 8))
    dropped += std::stoll(out.substr(at + 8));
  return dropped;
}

void MobileLink::Shell(const std::string& command) const {
  int status = -1;
  const std::string out = vestra::test::Shell(command + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("mobile link: `" + command + "` failed: " + out);
}

}  // namespace vestra::test
