// Child processes for the tests that run programs as a user does: the `vestra` command line, the
// crash test's drivers, tmux, a shell line.
//
//   auto run = vestra::test::RunProcess({VESTRA_EXECUTABLE, "inspect", "--json", path});
//   EXPECT_EQ(run.status, 0) << run.err;
//   nlohmann::json doc = nlohmann::json::parse(run.out);
//
//   vestra::test::RunOptions options;
//   options.errors = vestra::test::Errors::IntoOutput;  // one stream, in the order written (2>&1)
//   options.killAfter = 0.25;                           // SIGKILL a quarter second in
//   auto killed = vestra::test::RunProcess(argv, options);  // killed.killed, killed.out
//
//   vestra::test::Process player({"sh", "-c", "exec " + command});   // runs in the background
//   ... player.Signal(SIGINT); ...
//   vestra::test::RunResult result = player.Wait();
//
//   int status = -1;
//   std::string out = vestra::test::Shell(command + " 2>&1", &status);  // a line for /bin/sh
//
// The child's standard input reads `input` (then end of file), or /dev/null: a test never waits
// on the terminal of whoever runs it. Its output is read while it runs, so a chatty child never
// blocks on a full pipe; Wait (and Run) return once the child has ended and closed its output.
// The program is looked up in PATH when its name has no slash. A program that cannot be started
// throws std::runtime_error saying which and why.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestra::test {

// Where the child's standard error goes.
enum class Errors {
  Capture,     // into RunResult::err
  IntoOutput,  // into RunResult::out, interleaved as written
  Inherit,     // to this process's standard error (the test log)
};

struct RunOptions {
  // "NAME=value" entries set in the child's environment on top of this process's (a NAME given
  // here replaces this process's value).
  std::vector<std::string> env;
  // What the child reads on standard input; none: /dev/null.
  std::optional<std::string> input;
  Errors errors = Errors::Capture;
  // SIGKILL this many seconds after the start, if the child still runs (RunResult::killed).
  std::optional<double> killAfter;
  // The same as a limit: a child still running then is killed (RunResult::timedOut).
  std::optional<double> timeout;
};

struct RunResult {
  int status = -1;        // the exit status; -1 when a signal ended the child
  int signal = 0;         // the signal that ended it; 0 when it exited
  bool killed = false;    // ended by the SIGKILL of killAfter
  bool timedOut = false;  // ended by the SIGKILL of timeout
  double seconds = 0;     // from the start until it ended
  std::string out;        // standard output (and standard error with Errors::IntoOutput)
  std::string err;        // standard error with Errors::Capture
  bool Exited() const { return signal == 0; }
};

// A running child. Destroying it before Wait kills the child (SIGKILL) and waits for it.
class Process {
 public:
  explicit Process(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const;
  // Sends `signal` to the child; nothing once it has ended.
  void Signal(int signal);
  // Waits until the child has ended and closed its output; once.
  RunResult Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ends the child `pid` started elsewhere (a server the test runs): SIGTERM, then SIGKILL when it
// has not ended within `grace`; reaps it.
void StopChild(pid_t pid, std::chrono::milliseconds grace);

// Starts argv[0] with the arguments argv[1...] and waits for it.
RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// `command` run by /bin/sh -c as popen runs it: its standard output is returned, standard error
// goes to the test log; `status` gets the exit status, or -1 when a signal ended it.
std::string Shell(const std::string& command, int* status = nullptr);

// `text` as one word of a shell line, in single quotes ("it's" is 'it'\''s').
std::string Quote(const std::string& text);
inline std::string Quote(const std::filesystem::path& path) { return Quote(path.string()); }

}  // namespace vestra::test
