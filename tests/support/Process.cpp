/*
 * Starts child programs and collects their output, exit status and running time. The Process
 * constructor sets up the pipes, spawns the child and hands our pipe ends to a background thread
 * running State::Drain, which moves the data, enforces the deadline and reaps the child. Meanwhile
 * the caller may use Signal, which shares the lock and the reaped flag with that thread. Wait
 * joins the thread and takes the result; RunProcess and Shell are built on this. StopChild stands
 * apart and ends a child by its bare pid.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vestra::test {

namespace {

using Clock = std::chrono::steady_clock;

// Setting the variable to -1 makes a second call harmless; Drain and the constructor's failure
// path rely on that.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// This process's environment with `overrides` ("NAME=value") set on top.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  // "PATH=/bin" gives "PATH"; an entry without "=" counts as a name in full.
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || name(o) == name(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

}  // namespace

// Shared with the drain thread through a reference, so it must outlive that thread. The result is
// not under the lock: the thread fills it and the caller reads it after the join.
struct Process::State {
  pid_t pid = -1;
  int out = -1, err = -1, in = -1;  // our ends of the pipes
  std::string input;
  std::optional<double> killAfter, timeout;
  Clock::time_point start;
  std::thread drain;

  std::mutex lock;
  bool reaped = false;  // under lock: the pid is no longer ours once it was reaped
  bool waited = false;
  RunResult result;

  // Reads the output pipes and writes the input until the child closed its output, killing it at
  // its deadline; then reaps it.
  void Drain() {
    // A child that stops reading its input makes our write fail with EPIPE instead of a signal.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to this thread, and the child is already spawned, so neither the test's
    // other threads nor the child are affected.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    size_t written = 0;
    if (in >= 0 && input.empty()) CloseFd(in);
    std::optional<Clock::time_point> deadline;
    bool byTimeout = false;
    if (killAfter) deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*killAfter));
    if (timeout) {
      auto limit = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
      // The earlier limit wins and decides which flag is set: killAfter 0.25 with timeout 10
      // reports killed. On a tie killAfter wins.
      if (!deadline || limit < *deadline) {
        deadline = limit;
        byTimeout = true;
      }
    }
    char buffer[65536];
    while (out >= 0 || err >= 0) {
      int wait = -1;
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0) {
          ::kill(pid, SIGKILL);
          (byTimeout ? result.timedOut : result.killed) = true;
          // The kill is sent once; from here poll waits without a limit for the pipes to close.
          deadline.reset();
          continue;
        }
        // The cast cut off the fraction: 12.7 ms left becomes 12, so waiting 13 wakes after the
        // deadline instead of just before it.
        wait = int(left) + 1;
      }
      pollfd fds[3];
      nfds_t n = 0;
      for (int fd : {out, err})
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
      if (in >= 0) fds[n++] = {in, POLLOUT, 0};
      int ready = ::poll(fds, n, wait);
      if (ready < 0 && errno != EINTR) break;
      for (nfds_t i = 0; ready > 0 && i < n; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == in) {
          // The pipe may take just a part; `written` remembers where the next round goes on.
          ssize_t w = ::write(in, input.data() + written, input.size() - written);
          if (w > 0) written += size_t(w);
          if (w < 0 && errno != EAGAIN && errno != EINTR) CloseFd(in);  // it stopped reading
          if (written == input.size()) CloseFd(in);
          continue;
        }
        ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
        if (r > 0) {
          (fds[i].fd == out ? result.out : result.err).append(buffer, size_t(r));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          CloseFd(fds[i].fd == out ? out : err);
        }
      }
    }
    // A child that closed its output may still be reading; end of file on its input lets it
    // finish, which the wait below depends on.
    CloseFd(in);
    CloseFd(out);
    CloseFd(err);
    // Ended, or at least done writing: wait for its end without reaping it yet, so that Signal
    // never reaches another process that got the pid.
    siginfo_t info{};
    // Waits without the lock, so Signal can still reach a child that closed its output but runs
    // on.
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const auto end = Clock::now();
    // Reaping and setting the flag are one step as Signal sees them. The child has already ended,
    // so the lock is held briefly.
    std::lock_guard<std::mutex> hold(lock);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    result.seconds = std::chrono::duration<double>(end - start).count();
    if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
      result.killed = result.timedOut = false;  // it ended on its own before the kill reached it
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
  }
};

Process::Process(const std::vector<std::string>& argv, const RunOptions& options) : state_(std::make_unique<State>()) {
  if (argv.empty()) throw std::invalid_argument("Process: no program");
  State& s = *state_;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  auto fail = [&](const std::string& what, int error) {
    for (int* p : {outPipe, errPipe, inPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
    throw std::runtime_error("Process: cannot start " + argv[0] + ": " + what + ": " + std::strerror(error));
  };
  // Close-on-exec keeps these ends out of other children, where a stray write end would hold back
  // end of file. The dup2 copies below lose the flag, so the child keeps its own streams.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe", errno);
  if (options.errors == Errors::Capture && ::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe", errno);
  if (options.input && ::pipe2(inPipe, O_CLOEXEC) != 0) fail("pipe", errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (options.errors == Errors::Capture) posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (options.errors == Errors::IntoOutput) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);

  std::vector<std::string> env = Environment(options.env);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  s.start = Clock::now();
  // The error comes back as the return value, not in errno.
  int rc = ::posix_spawnp(&s.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("posix_spawnp", rc);

  // Ours are the read ends of the output and the write end of the input.
  CloseFd(outPipe[1]);
  // A write end left open here would keep Drain from ever seeing end of file.
  CloseFd(errPipe[1]);
  CloseFd(inPipe[0]);
  s.out = outPipe[0];
  s.err = errPipe[0];
  s.in = inPipe[1];
  // A blocking write of a large input could stall Drain while the child is itself stuck on a full
  // output pipe.
  if (s.in >= 0) ::fcntl(s.in, F_SETFL, ::fcntl(s.in, F_GETFL) | O_NONBLOCK);
  s.input = options.input.value_or("");
  s.killAfter = options.killAfter;
  s.timeout = options.timeout;
  s.drain = std::thread([&s] { s.Drain(); });
}

Process::~Process() {
  // Wait also joins the thread; destroying a std::thread that is still joinable would terminate
  // the test program.
  if (!state_->waited) {
    Signal(SIGKILL);
    Wait();
  }
}

pid_t Process::pid() const { return state_->pid; }

void Process::Signal(int signal) {
  std::lock_guard<std::mutex> hold(state_->lock);
  if (!state_->reaped) ::kill(state_->pid, signal);
}

RunResult Process::Wait() {
  State& s = *state_;
  if (s.waited) throw std::logic_error("Process::Wait: called twice");
  s.drain.join();
  s.waited = true;
  return std::move(s.result);
}

RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  return Process(argv, options).Wait();
}

std::string Shell(const std::string& command, int* status) {
  RunOptions options;
  options.errors = Errors::Inherit;
  RunResult run = RunProcess({"/bin/sh", "-c", command}, options);
  if (status) *status = run.status;
  return std::move(run.out);
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void StopChild(pid_t pid, std::chrono::milliseconds grace) {
  // To kill, 0 means the caller's process group and -1 nearly every process; NginxServer passes -1
  // when it has no child.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + grace;
  int status = 0;
  // Zero means still running; the pid (now reaped) or an error ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vestra::test
