/*
 * Runs real programs through `run_child` and checks what comes back: how the run ended, the exit
 * code or signal, the captured bytes and the elapsed time. Many tests take a spec from `shell` and
 * change single fields before the call. Tests about process lifetime make the script report a pid,
 * on its output or in a file, and then ask `process_gone` through /proc whether that process has
 * ended. They therefore need Linux with the usual system programs at their standard paths.
 */
#include "common/cancel_flag.hpp"
#include "common/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_folder.hpp"

namespace kavro::common {
namespace {

using namespace std::chrono_literals;

// Each stream may hold 1 MiB (1 << 20 bytes) and the run ends after 10 seconds, so a script that
// hangs fails its test instead of blocking the suite. PATH has to be listed because the child gets
// no variable from the test process.
ChildSpec shell(const std::string& script) {
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  spec.env = {"PATH=/usr/bin:/bin"};
  spec.stdout_spec = {OutputMode::Capture, 1 << 20};
  spec.stderr_spec = {OutputMode::Capture, 1 << 20};
  spec.time_limit = 10s;
  return spec;
}

// True once `pid` is gone (or only a zombie waiting for init), polling for up to two seconds.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    // Reopened in each round to read the current state; a file that cannot be opened means the pid
    // no longer exists.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself contain spaces or ')', so the search
    // starts from the end. In "42 (sh) Z 1" the last ')' is at index 6 and the state letter at
    // index 8.
    const auto close = line.rfind(')');
    // A zombie has already ended and only waits to be reaped, which is not the job of the code
    // under test, so it counts as gone.
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Text that does not begin with a number gives 0. Callers must check for a positive pid before
// using it, since 0 is not the pid of one process.
pid_t first_number(const std::string& text) {
  std::istringstream in(text);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

using kavro::testing::TempDir;

TEST(RunChild, CapturesBothStreamsAndTheExitCode) {
  auto result = run_child(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->end, ChildEnd::Exited);
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
  EXPECT_FALSE(result->out_overflow);
}

TEST(RunChild, FeedsStandardInputLargerThanAPipe) {
  auto spec = shell("cat");
  // 3 MiB is far more than a pipe holds, so `cat` blocks on its output unless that is drained
  // while the input is still being written. Writing everything first and reading afterwards would
  // deadlock.
  spec.stdin_bytes = std::string(3 << 20, 'x');
  // The 1 MiB cap set by `shell` would cut the 3 MiB that comes back.
  spec.stdout_spec.cap = 4 << 20;
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->out, *spec.stdin_bytes);
  EXPECT_FALSE(result->stdin_failed);
}

TEST(RunChild, InputRefusedByTheChildIsReportedNotFatal) {
  auto spec = shell("exit 0");
  // Too large for the pipe's buffer, so some of it is still unwritten when the shell exits without
  // reading. The failed write shows only in `stdin_failed`; the run itself still counts as a
  // normal exit.
  spec.stdin_bytes = std::string(1 << 20, 'x');
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_TRUE(result->stdin_failed);
}

TEST(RunChild, StandardInputIsTheNullDeviceWhenNoneIsGiven) {
  // `cat` must meet end of file at once. If it inherited an open input instead, it could wait
  // until the time limit and "done" would never be printed.
  auto result = run_child(shell("cat; echo done"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "done\n");
}

TEST(RunChild, OutputCapsKeepExactlyTheCapAndStopAnEndlessWriter) {
  // Cap 0 is the edge case: nothing is kept, yet the first byte written already counts as
  // overflow.
  for (std::size_t cap : {std::size_t{0}, std::size_t{1000}, std::size_t{262144}}) {
    // The spec names `yes` directly, without a shell between, so the signal in the result is the
    // program's own.
    ChildSpec spec;
    spec.program = "/usr/bin/yes";
    spec.stdout_spec = {OutputMode::Capture, cap};
    spec.time_limit = 10s;
    auto result = run_child(spec);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->out.size(), cap);
    EXPECT_TRUE(result->out_overflow);
    // `yes` ends by SIGPIPE once we stop reading, long before the time limit.
    EXPECT_EQ(result->end, ChildEnd::Signaled);
    EXPECT_EQ(result->signal, SIGPIPE);
  }
  // Output that exactly fills the cap is not an overflow: 1000 bytes against a cap of 1000 leave
  // the flag false.
  auto exact = shell("head -c 1000 /dev/zero");
  exact.stdout_spec.cap = 1000;
  auto result = run_child(exact);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out.size(), 1000u);
  EXPECT_FALSE(result->out_overflow);
}

TEST(RunChild, TimeOutKillsTheWholeGroupGrandchildIncluded) {
  // `$!` is the pid of the background sleep, a grandchild of this test. `wait` keeps the shell
  // alive, so only the time limit can end the run.
  auto spec = shell("sleep 30 & echo $!; wait");
  spec.time_limit = 300ms;
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, ChildEnd::TimedOut);
  // Far less than the 30 seconds of the sleep, so a run that waited for the grandchild would fail
  // here.
  EXPECT_LT(result->elapsed, 5s);
  const pid_t grandchild = first_number(result->out);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(RunChild, GroupEndsWithTheProgramEvenWhenADescendantHoldsItsOutput) {
  // The background sleep keeps the output pipe open; the run still ends with the shell.
  auto spec = shell("sleep 30 & echo $!");
  // Timed from outside the call, so a delay in closing pipes or reaping counts too.
  const auto started = std::chrono::steady_clock::now();
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, ChildEnd::Exited);
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const pid_t grandchild = first_number(result->out);
  ASSERT_GT(grandchild, 0);
  // The shell exited normally and `end_group_on_exit` keeps its default, yet the background sleep
  // must be dead.
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(RunChild, ALauncherCanLeaveWhatItStartedRunning) {
  // What a launcher starts outlives it; the launcher's output goes nowhere, so nothing waits for
  // the started program's streams either.
  TempDir folder;
  const std::string started_pid = (folder / "started").string();
  // The sleep's own streams go to the null device, and its pid goes to a file because the
  // launcher's output is discarded.
  auto spec = shell("sleep 30 >/dev/null 2>&1 & echo $! > " + started_pid);
  spec.stdout_spec = {OutputMode::Discard, 0};
  spec.stderr_spec = {OutputMode::Discard, 0};
  spec.end_group_on_exit = false;
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, ChildEnd::Exited);
  std::ifstream in(started_pid);
  pid_t started = 0;
  in >> started;
  // This must stop the test for pid 0, because `kill` with pid 0 would signal the test's own
  // process group below.
  ASSERT_GT(started, 0);
  // Signal 0 delivers nothing and only checks that the process can be signalled.
  EXPECT_EQ(::kill(started, 0), 0);  // still running
  ::kill(started, SIGKILL);
}

TEST(RunChild, CancelFlagKillsTheGroup) {
  // The flag is set once the grandchild runs, whatever the machine's load: the shell names it in
  // a file that appears whole.
  TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  std::atomic<bool> cancel{false};
  // The pid is written under a temporary name and then renamed within the folder. The rename is
  // atomic, so once `pid_file` exists it holds the complete number.
  auto spec = shell("sleep 30 & echo $! > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; wait");
  spec.time_limit = 60s;
  spec.cancel = &cancel;
  // Declared after `cancel` and `pid_file`, which it uses by reference, so the thread is joined
  // before they are destroyed.
  std::jthread stopper([&](std::stop_token stop) {
    while (!stop.stop_requested() && !std::filesystem::exists(pid_file)) std::this_thread::sleep_for(5ms);
    cancel = true;
  });
  auto result = run_child(spec);
  // Ends the polling loop if the run came back without the file ever appearing; otherwise the
  // thread has already finished.
  stopper.request_stop();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, ChildEnd::Cancelled);
  std::ifstream in(pid_file);
  std::string text;
  std::getline(in, text);
  const pid_t grandchild = first_number(text);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(RunChild, ChildDiesWithTheProcessThatStartedIt) {
  TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  // A second process plays the owner. SIGKILL leaves it no chance to clean up, so the child's
  // death must not depend on code the owner runs at its end.
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // `$$` is the shell's pid, and `exec` replaces the shell with the sleep under the same pid, so
    // the file names the direct child.
    auto spec = shell("echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file +
                      "; exec sleep 30");
    spec.time_limit = 60s;
    (void)run_child(spec);
    ::_exit(0);
  }
  std::string text;
  // Up to 500 rounds of 10 ms, about five seconds, for the child to report itself.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(pid_file);
    std::getline(in, text);
    if (text.empty()) std::this_thread::sleep_for(10ms);
  }
  const pid_t child = first_number(text);
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  // Checked only after the owner has been killed and reaped, so a failure here does not leave it
  // running.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(process_gone(child));
}

TEST(RunChild, ChildSeesOnlyTheGivenEnvironmentAndFolder) {
  TempDir dir;
  ::setenv("KAVRO_RUNNER_LEAK", "1", 1);
  ChildSpec spec;
  spec.program = "/usr/bin/env";
  spec.env = {"ONLY=this"};
  spec.stdout_spec = {OutputMode::Capture, 4096};
  auto env = run_child(spec);
  ::unsetenv("KAVRO_RUNNER_LEAK");
  ASSERT_TRUE(env.has_value());
  // The whole output is compared, so a single inherited variable, such as the one set above, fails
  // the test.
  EXPECT_EQ(env->out, "ONLY=this\n");

  ChildSpec pwd;
  pwd.program = "/bin/pwd";
  pwd.cwd = dir.path();
  pwd.stdout_spec = {OutputMode::Capture, 4096};
  auto where = run_child(pwd);
  ASSERT_TRUE(where.has_value());
  // `pwd` prints the resolved folder, so the comparison relies on a temporary path without
  // symbolic links.
  EXPECT_EQ(where->out, dir.path().string() + "\n");
}

TEST(RunChild, NoDescriptorOfOursReachesTheChild) {
  TempDir dir;
  // Opened without close-on-exec on purpose, as a careless library might.
  const int leaked = ::open((dir / "leak").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(leaked, 0);
  // The folder listed is that of the shell's pid. The full comparison below fails if `leaked`, or
  // any other descriptor beyond the three standard ones, was inherited.
  auto result = run_child(shell("ls /proc/$$/fd"));
  ::close(leaked);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "0\n1\n2\n");
}

TEST(RunChild, ResourceLimitsAndSignalsReachTheChild) {
  // Prints the shell's own CPU limit in seconds, so the 7 shows that the limit was in force when
  // the script ran.
  auto limited = shell("ulimit -t");
  limited.limits = {{RLIMIT_CPU, 7}};
  auto result = run_child(limited);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "7\n");

  // The shell signals itself, and the run must report the signal instead of an exit code.
  auto killed = run_child(shell("kill -TERM $$"));
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->end, ChildEnd::Signaled);
  EXPECT_EQ(killed->signal, SIGTERM);
}

TEST(RunChild, ProgramsThatCannotStartAreSpawnFailures) {
  ChildSpec missing;
  missing.program = "/nonexistent/program";
  EXPECT_EQ(run_child(missing).error(), kChildSpawnFailed);

  auto bad_folder = shell("true");
  // The program is fine here; only the working folder is missing, and that gives the same failure
  // as a missing program.
  bad_folder.cwd = "/nonexistent/folder";
  EXPECT_EQ(run_child(bad_folder).error(), kChildSpawnFailed);

  ChildSpec empty;
  EXPECT_EQ(run_child(empty).error(), kChildSpawnFailed);
}

TEST(RunChild, AChildRefusedNewProcessesStillRunsItsOwnWork) {
  // The first `echo` is built into the shell and needs no process; `/bin/echo` needs a fork, which
  // is refused.
  auto spec = shell("echo shell ran; /bin/echo child ran");
  spec.forbid_new_processes = true;
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->out, "shell ran\n");
  EXPECT_NE(result->err.find("fork"), std::string::npos) << result->err;

  // The same script without the flag prints both lines, which ties the missing line above to the
  // flag.
  auto unlimited = shell("echo shell ran; /bin/echo child ran");
  EXPECT_EQ(run_child(unlimited)->out, "shell ran\nchild ran\n");

  // A limit the system refuses has its own failure code, apart from that of a program that cannot
  // start.
  auto refused_limit = shell("true");
  refused_limit.limits = {{RLIMIT_NOFILE, RLIM_INFINITY}};  // above what the system allows
  EXPECT_EQ(run_child(refused_limit).error(), kChildLimitsFailed);
}

TEST(RunChild, AnOverflowEndsTheRunWhenAskedAndNotOtherwise) {
  // The writer ignores SIGPIPE and write errors, so only a kill ends it.
  auto spec = shell("trap '' PIPE; while :; do echo line; done 2>/dev/null");
  spec.stdout_spec.cap = 100;
  spec.stop_on_overflow = true;
  auto stopped = run_child(spec);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->end, ChildEnd::OutputLimit);
  EXPECT_EQ(stopped->out.size(), 100u);
  EXPECT_TRUE(stopped->out_overflow);

  // With the same writer the overflow is now only recorded, and the run goes on until the time
  // limit.
  spec.stop_on_overflow = false;
  spec.time_limit = 300ms;
  auto timed = run_child(spec);
  ASSERT_TRUE(timed.has_value());
  EXPECT_EQ(timed->end, ChildEnd::TimedOut);
  EXPECT_TRUE(timed->out_overflow);
}

TEST(RunChild, TheTimeLimitRunsOnTheGivenClock) {
  // Each look at this clock is ten seconds later: a 45-second limit passes within a few polls.
  class TickingClock final : public WaitClock {
   public:
    // The clock moves before it answers. If the start is read as 10 s, the limit falls at 55 s and
    // the look that returns 60 s is past it; sleeps only bring that closer.
    TimePoint now() override { return now_ += 10s; }
    // Advances the clock without really waiting.
    void sleep_for(std::chrono::milliseconds duration) override { now_ += duration; }

   private:
    TimePoint now_{};
  } clock;
  auto spec = shell("sleep 30");
  spec.time_limit = 45s;
  spec.clock = &clock;
  auto result = run_child(spec);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, ChildEnd::TimedOut);
  // `elapsed` must come from the same clock, as hardly any real time has passed.
  EXPECT_GE(result->elapsed, 45s);
}

}  // namespace
}  // namespace kavro::common
