// The sandbox runners' children through the one child runner: each output kept up to its cap,
// one byte more ending the run, and the ends of a run (cancel, time-out, signal, secret) with
// their codes. A real python3 stands in for the engine client and runs the embedded scripts.
#include <gtest/gtest.h>

#include <thread>

#include "common/cancel_flag.hpp"
#include "execution/engine_command.hpp"
#include "execution/python_launch.hpp"

namespace kavro::execution {
namespace {

EngineCommand python_engine(const std::string& program) {
  return EngineCommand{"/usr/bin/python3", {"-I", "-c", program}, {}};
}

TEST(ChildCapsTest, EngineOutputsAreKeptToTheirCap) {
  const struct {
    const char* program;
    std::string error;
  } cases[] = {
      {"import sys; sys.stdout.write('x' * 65536); sys.stderr.write('y' * 65536)", ""},
      {"import sys; sys.stdout.write('x' * 65537)", "EXECUTION_OUTPUT_LIMIT"},
      {"import sys, time; sys.stderr.write('y' * 65537); sys.stderr.flush(); time.sleep(600)", "EXECUTION_OUTPUT_LIMIT"},
      {"print('-----BEGIN OPENSSH PRIVATE KEY-----')", "EXECUTION_SENSITIVE_OUTPUT_BLOCKED"},
      {"import time; time.sleep(600)", "EXECUTION_TIMEOUT"},
  };
  for (const auto& c : cases) {
    auto run = run_engine_command(python_engine(c.program), "", std::chrono::seconds(2), common::make_cancel_flag());
    if (c.error.empty()) {
      ASSERT_TRUE(run) << c.program << ": " << run.error();
      EXPECT_EQ(run->stdout_text.size(), 65536u);
      EXPECT_EQ(run->stderr_text.size(), 65536u);
      EXPECT_EQ(run->exit_code, 0);
    } else {
      ASSERT_FALSE(run) << c.program;
      EXPECT_EQ(run.error(), c.error) << c.program;
    }
  }
}

TEST(ChildCapsTest, EngineCallsFeedTheirInputAndReportHowTheyEnded) {
  auto echoed = run_engine_command(python_engine("import sys; sys.stdout.write(sys.stdin.read()[::-1]); sys.exit(4)"),
                                   "\xff" "abc", std::chrono::seconds(30), common::make_cancel_flag());
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(echoed->stdout_text, "cba\xef\xbf\xbd");
  EXPECT_EQ(echoed->exit_code, 4);

  auto signalled = run_engine_command(python_engine("import os, signal; os.kill(os.getpid(), signal.SIGTERM)"), "",
                                      std::chrono::seconds(30), common::make_cancel_flag());
  ASSERT_TRUE(signalled) << signalled.error();
  EXPECT_EQ(exit_status_text(signalled->exit_code), "None");
  EXPECT_EQ(exit_status_text(3), "Some(3)");

  EngineCommand missing{"/nonexistent/docker", {}, {}};
  EXPECT_EQ(run_engine_command(missing, "", std::chrono::seconds(5), nullptr).error(), "BLOCKED_DOCKER_PROCESS_UNAVAILABLE");

  auto cancel = common::make_cancel_flag();
  cancel->store(true);
  EXPECT_EQ(run_engine_command(python_engine("import time; time.sleep(600)"), "", std::chrono::seconds(30), cancel).error(),
            "EXECUTION_CANCELLED");
}

TEST(ChildCapsTest, ThePythonLaunchRunsIsolatedWithOnlyHome) {
  auto command = python_command("import os, sys; print(sorted(os.environ), sys.flags.isolated, sys.argv[1])", "unidad-1",
                                {"HOME=/home/kavro", "PATH=/usr/bin", "AWS_SECRET=x"});
  EXPECT_EQ(command.program, "/usr/bin/python3");
  EXPECT_EQ(command.env, (std::vector<std::string>{"HOME=/home/kavro"}));
  auto run = start_python_runner(command, "", common::make_cancel_flag(), 30);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_text, "['HOME', 'LC_CTYPE'] 1 unidad-1\n");
  EXPECT_EQ(run->exit_code, 0);

  const struct {
    const char* script;
    std::string error;
    int exit_code;
  } cases[] = {
      {"import sys; sys.stdout.write('x' * 65536); sys.exit(7)", "", 7},
      {"import sys; sys.stdout.write('x' * 65537)", "ROOTLESS_OUTPUT_LIMIT", 0},
      {"print('ghp_' + 'abcdef')", "ROOTLESS_SENSITIVE_OUTPUT_BLOCKED", 0},
      {"import time; time.sleep(600)", "ROOTLESS_TIMEOUT", 0},
      {"import os, signal; os.kill(os.getpid(), signal.SIGKILL)", "", 128 + 9},
  };
  for (const auto& c : cases) {
    auto ran = start_python_runner(python_command(c.script, "", {}), "sin leer", common::make_cancel_flag(), 2);
    if (c.error.empty()) {
      ASSERT_TRUE(ran) << c.script << ": " << ran.error();
      EXPECT_EQ(ran->exit_code, c.exit_code) << c.script;
    } else {
      ASSERT_FALSE(ran) << c.script;
      EXPECT_EQ(ran.error(), c.error) << c.script;
    }
  }

  auto cancel = common::make_cancel_flag();
  std::thread stop([&] { cancel->store(true); });
  EXPECT_EQ(start_python_runner(python_command("import time; time.sleep(600)", "", {}), "", cancel, 600).error(),
            "ROOTLESS_CANCELLED");
  stop.join();
}

}  // namespace
}  // namespace kavro::execution
