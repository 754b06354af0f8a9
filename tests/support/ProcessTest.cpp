// The child-process helper: exit status, output streams, environment, input, kills and signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using vestra::test::Errors;
using vestra::test::Process;
using vestra::test::RunProcess;
using vestra::test::RunOptions;
using vestra::test::RunResult;

// Leaves the other options at their defaults, so a case differs from a plain run only in where the
// error stream goes.
RunOptions With(Errors errors) {
  RunOptions o;
  o.errors = errors;
  return o;
}

TEST(ProcessTest, StatusOutputAndErrorsAsTheChildLeftThem) {
  // One row of the table: a script for `sh -c`, the options to run it with, and the exit status
  // and both streams expected from it.
  struct Case {
    const char* what;
    std::string script;
    RunOptions options;
    int status;
    std::string out, err;
  } cases[] = {
      {"both streams apart", "echo out; echo err >&2; exit 3", With(Errors::Capture), 3, "out\n", "err\n"},
      {"errors into the output, in order", "echo 1; echo 2 >&2; echo 3", With(Errors::IntoOutput), 0, "1\n2\n3\n", ""},
      {"no input: /dev/null", "cat; echo end", {}, 0, "end\n", ""},
      {"input, then end of file", "cat; echo end", [] { RunOptions o; o.input = "line 1\nline 2"; return o; }(), 0,
       "line 1\nline 2end\n", ""},
      {"an environment on top of this one's", "echo \"$VESTRA_PROCESS_TEST $HOME\"",
       [] { RunOptions o; o.env = {"VESTRA_PROCESS_TEST=set"}; return o; }(), 0,
       std::string("set ") + (std::getenv("HOME") ? std::getenv("HOME") : "") + "\n", ""},
      {"a replaced variable", "echo \"$VESTRA_PROCESS_TEST\"",
       [] { RunOptions o; o.env = {"VESTRA_PROCESS_TEST=one", "VESTRA_PROCESS_TEST=two"}; return o; }(), 0, "two\n", ""},
      {"more output than a pipe holds", "head -c 1000000 /dev/zero | tr '\\0' x; echo", {}, 0, std::string(1000000, 'x') + "\n", ""},
  };
  ::setenv("VESTRA_PROCESS_TEST", "outer", 1);
  // VESTRA_PROCESS_TEST is "outer" in this process by now, so the two environment cases also show
  // that an entry of `env` replaces an inherited value. Given twice, the last entry wins: "one",
  // then "two" prints "two". The million-byte case needs a helper that reads while the child runs,
  // since a child facing a full pipe blocks and would never exit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunProcess({"sh", "-c", c.script}, c.options);
    EXPECT_TRUE(r.Exited());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.killed);
    EXPECT_FALSE(r.timedOut);
  }
  ::unsetenv("VESTRA_PROCESS_TEST");
}

TEST(ProcessTest, KillsSignalsAndStartFailures) {
  RunOptions kill;
  // `killAfter` and `timeout` both cut a run short, but each sets only its own flag: `killed`
  // here, `timedOut` in the next run.
  kill.killAfter = 0.05;
  RunResult killed = RunProcess({"sleep", "30"}, kill);
  EXPECT_TRUE(killed.killed);
  EXPECT_FALSE(killed.timedOut);
  EXPECT_EQ(killed.signal, SIGKILL);
  // A child ended by a signal has no exit status, so `status` is -1 and `signal` tells the cause.
  EXPECT_EQ(killed.status, -1);
  EXPECT_LT(killed.seconds, 30);

  RunOptions limit;
  limit.timeout = 0.05;
  RunResult late = RunProcess({"sleep", "30"}, limit);
  EXPECT_TRUE(late.timedOut);
  EXPECT_FALSE(late.killed);

  RunOptions generous;  // far beyond what `true` needs even on a loaded machine
  generous.killAfter = 60;
  RunResult quick = RunProcess({"true"}, generous);  // ends before its kill: not killed
  EXPECT_EQ(quick.status, 0);
  EXPECT_FALSE(quick.killed);

  // In the background: a signal once the child says it is ready.
  vestra::test::TempDir dir;
  const std::string ready = (dir / "ready").string();
  // The argument after the script becomes `$0`, here the path of the ready file. The trap is set
  // before the file is created, so once the file exists SIGINT leads to "interrupted" and status
  // 130. The sleeps are short because the shell runs a trap only after its foreground command
  // returns.
  Process waiting({"sh", "-c", "trap 'echo interrupted; exit 130' INT; : > \"$0\"; while :; do sleep 0.01; done", ready});
  // Polls up to 2000 times at 5 ms, about ten seconds, and goes on as soon as the file appears.
  for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(ready));
  waiting.Signal(SIGINT);
  RunResult r = waiting.Wait();
  EXPECT_TRUE(r.Exited());
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, "interrupted\n");
  waiting.Signal(SIGINT);  // ended and reaped: nothing happens

  EXPECT_THROW(Process({"/nonexistent/program"}), std::runtime_error);
}

TEST(ProcessTest, ShellLinesAndQuotes) {
  int status = 0;
  EXPECT_EQ(vestra::test::Shell("echo a; exit 4", &status), "a\n");
  EXPECT_EQ(status, 4);
  // `$$` is the shell's own process id, so the shell itself dies by SIGKILL and the status is -1,
  // as with RunProcess.
  vestra::test::Shell("kill -9 $$", &status);
  EXPECT_EQ(status, -1);
  // Each text must come back unchanged as a single word. It is an argument of printf and not its
  // format, so the backslash stays as it is, and `%s` adds no newline.
  for (const std::string text : {"plain", "two words", "it's", "'", "$HOME `x` \"q\" \\"})
    EXPECT_EQ(vestra::test::Shell("printf %s " + vestra::test::Quote(text)), text);
}

}  // namespace
