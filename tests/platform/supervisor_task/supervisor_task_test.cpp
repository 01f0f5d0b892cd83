// The supervisor's task through a fake systemctl, first on PATH, that records every run and
// keeps the timer's enabled state in a file; where systemd-analyze exists, the unit files are
// also checked by systemd's own parser.
#include "platform/supervisor_task/supervisor_task.hpp"

#include "platform/supervisor_task/systemd_units.hpp"
#include "support/fake_systemctl.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace kavro::platform {
namespace {

namespace fs = std::filesystem;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;


void make_executable(const fs::path& path, const std::string& text = "#!/bin/sh\nexit 0\n") {
  write_file(path, text);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

class SupervisorTask : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(dir_.path());
    fs::create_directories(base_ / "bin");
    fs::create_directories(base_ / "state");
    fs::create_directories(base_ / "home");
    make_executable(base_ / "bin/systemctl", kavro::testing::kFakeSystemctl);
    make_executable(base_ / "kavro");
    host_.environment = {"PATH=" + (base_ / "bin").native() + ":/usr/bin:/bin",
                         "HOME=" + (base_ / "home").native(),
                         "FAKE_LOG=" + (base_ / "log").native(),
                         "FAKE_STATE=" + (base_ / "state").native()};
    program_ = base_ / "kavro";
    host_.program = [this]() -> std::expected<fs::path, std::string> { return program_; };
  }

  // The runs since the last call, one line each: the arguments after --user --no-pager.
  std::vector<std::string> runs() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(base_ / "log"));
    for (std::string line; std::getline(in, line);) {
      const std::string prefix = "--user --no-pager ";
      EXPECT_TRUE(line.starts_with(prefix)) << line;
      line = line.substr(prefix.size());
      if (line.ends_with(' ')) line.pop_back();
      lines.push_back(line);
    }
    fs::remove(base_ / "log");
    return lines;
  }
  fs::path units() const { return base_ / "home/.config/systemd/user"; }
  bool enabled() const { return fs::exists(base_ / "state/enabled"); }

  TempDir dir_;
  fs::path base_;
  fs::path program_;
  SupervisorHost host_;
};

const std::vector<std::string> kQuery = {"is-enabled kavro-supervisor.timer"};

TEST_F(SupervisorTask, StatusObjects) {
  EXPECT_EQ(supervisor_task_status_to_json(supervisor_task_status(host_)).dump(),
            R"({"registered":false,"task":"kavro-supervisor.timer"})");
  write_file(base_ / "state/enabled", "");
  EXPECT_EQ(supervisor_task_status_to_json(supervisor_task_status(host_)).dump(),
            R"({"cadence_minutes":15,"detail":"enabled","registered":true,"task":"kavro-supervisor.timer"})");
  EXPECT_EQ(runs(), std::vector<std::string>(2, kQuery[0]));

  // A long answer is trimmed and cut to 200 characters.
  host_.environment.push_back("FAKE_DETAIL= \n" + std::string(150, 'a') + std::string(100, 'b'));
  EXPECT_EQ(*supervisor_task_status(host_).detail, std::string(150, 'a') + std::string(50, 'b'));
}

TEST_F(SupervisorTask, RegistersOnceAndRemoves) {
  auto status = supervisor_task_sync(host_, true);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->registered);
  EXPECT_EQ(status->cadence_minutes, 15);
  EXPECT_EQ(runs(), (std::vector<std::string>{kQuery[0], "daemon-reload",
                                              "enable --now kavro-supervisor.timer", kQuery[0]}));
  EXPECT_EQ(read_file(units() / "kavro-supervisor.service"),
            "[Unit]\nDescription=KAVRO background supervisor\n\n[Service]\nType=exec\n"
            "ExecStart=\"" + program_.native() + "\" --background-supervisor\n");
  EXPECT_EQ(read_file(units() / "kavro-supervisor.timer"),
            "[Unit]\nDescription=Start the KAVRO background supervisor every 15 minutes\n\n"
            "[Timer]\nOnCalendar=*:0/15\nUnit=kavro-supervisor.service\n\n"
            "[Install]\nWantedBy=timers.target\n");

  // Registered for this program: nothing is created again.
  ASSERT_TRUE(supervisor_task_sync(host_, true).has_value());
  EXPECT_EQ(runs(), std::vector<std::string>(2, kQuery[0]));

  auto removed = supervisor_task_sync(host_, false);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(removed->registered);
  EXPECT_EQ(runs(), (std::vector<std::string>{kQuery[0], "disable --now kavro-supervisor.timer",
                                              "daemon-reload", kQuery[0]}));
  EXPECT_FALSE(fs::exists(units() / "kavro-supervisor.service"));
  EXPECT_FALSE(fs::exists(units() / "kavro-supervisor.timer"));

  // Not registered and not wanted: no removal runs.
  ASSERT_TRUE(supervisor_task_sync(host_, false).has_value());
  EXPECT_EQ(runs(), std::vector<std::string>(2, kQuery[0]));
}

// A task left by an earlier place of the program would start whatever file later sits there:
// it is registered again for the current program.
TEST_F(SupervisorTask, ATaskForAnotherProgramIsReplaced) {
  ASSERT_TRUE(supervisor_task_sync(host_, true).has_value());
  runs();
  make_executable(base_ / "moved kavro");
  program_ = base_ / "moved kavro";
  ASSERT_TRUE(supervisor_task_sync(host_, true).has_value());
  EXPECT_EQ(runs(), (std::vector<std::string>{kQuery[0], "daemon-reload",
                                              "enable --now kavro-supervisor.timer", kQuery[0]}));
  EXPECT_EQ(*registered_exec_start(units()), "\"" + program_.native() + "\" --background-supervisor");

  // XDG_CONFIG_HOME, when absolute, holds the units instead.
  host_.environment.push_back("XDG_CONFIG_HOME=" + (base_ / "config").native());
  ASSERT_TRUE(supervisor_task_sync(host_, true).has_value());
  EXPECT_TRUE(fs::exists(base_ / "config/systemd/user/kavro-supervisor.timer"));
}

TEST_F(SupervisorTask, ToolFailures) {
  // No PATH: the tool has no known place.
  SupervisorHost no_path = host_;
  no_path.environment.erase(no_path.environment.begin());
  EXPECT_EQ(supervisor_task_status_to_json(supervisor_task_status(no_path)).dump(),
            R"({"error":"SUPERVISOR_SYSTEMROOT_UNAVAILABLE","registered":false,"task":"kavro-supervisor.timer"})");
  EXPECT_EQ(supervisor_task_sync(no_path, true).error(), "SUPERVISOR_SYSTEMROOT_UNAVAILABLE");
  EXPECT_FALSE(supervisor_task_sync(no_path, false)->registered);

  // No systemctl on PATH, or one that does not answer in time.
  SupervisorHost missing = host_;
  missing.environment[0] = "PATH=" + (base_ / "state").native() + ":relative/bin";
  EXPECT_EQ(*supervisor_task_status(missing).error, "SUPERVISOR_SCHTASKS_UNAVAILABLE");
  SupervisorHost slow = host_;
  slow.environment.push_back("FAKE_SLEEP=5");
  slow.tool_time_limit = std::chrono::milliseconds(200);
  EXPECT_EQ(*supervisor_task_status(slow).error, "SUPERVISOR_SCHTASKS_UNAVAILABLE");
  EXPECT_FALSE(fs::exists(units()));

  // The manager refuses.
  SupervisorHost refusing = host_;
  refusing.environment.push_back("FAKE_FAIL=1");
  EXPECT_EQ(supervisor_task_sync(refusing, true).error(), "SUPERVISOR_REGISTRATION_FAILED");
  write_file(base_ / "state/enabled", "");
  EXPECT_EQ(supervisor_task_sync(refusing, false).error(), "SUPERVISOR_REMOVAL_FAILED");
  EXPECT_TRUE(enabled());
}

TEST_F(SupervisorTask, ProgramsThatCannotBeRegistered) {
  const auto refused = [&](const fs::path& program) {
    program_ = program;
    auto result = supervisor_task_sync(host_, true);
    EXPECT_FALSE(enabled()) << program;
    EXPECT_FALSE(fs::exists(units())) << program;
    return result ? std::string("registered") : result.error();
  };
  for (const char* name : {"with\"quote", "with'quote", "back\\slash", "new\nline", "tab\there",
                           "latin1-\xE9"}) {
    make_executable(base_ / name);
    EXPECT_EQ(refused(base_ / name), "SUPERVISOR_EXE_INVALID") << name;
  }
  write_file(base_ / "not-executable", "");
  EXPECT_EQ(refused(base_ / "not-executable"), "SUPERVISOR_EXE_INVALID");
  EXPECT_EQ(refused(base_), "SUPERVISOR_EXE_INVALID");
  EXPECT_EQ(refused("relative/kavro"), "SUPERVISOR_EXE_INVALID");
  EXPECT_EQ(refused(base_ / "missing"), "SUPERVISOR_EXE_INVALID");

  host_.program = []() -> std::expected<fs::path, std::string> {
    return std::unexpected(std::string("SUPERVISOR_EXE_UNAVAILABLE"));
  };
  EXPECT_EQ(supervisor_task_sync(host_, true).error(), "SUPERVISOR_EXE_UNAVAILABLE");
}

TEST_F(SupervisorTask, TaskCommandOfAtMost260Bytes) {
  // '"' + path + '" --background-supervisor' leaves 234 bytes for the path.
  const auto path_of = [&](std::size_t bytes) {
    fs::path folder = base_ / std::string(100, 'd');
    fs::create_directories(folder);
    return folder / std::string(bytes - folder.native().size() - 1, 'k');
  };
  const fs::path longest = path_of(234);
  make_executable(longest);
  EXPECT_EQ(supervisor_exec_start(longest)->size(), 260u);
  const fs::path too_long = path_of(235);
  make_executable(too_long);
  EXPECT_EQ(supervisor_exec_start(too_long).error(), "SUPERVISOR_PATH_TOO_LONG");
}

// Nothing in a program path can change what runs: a unit written for a path full of
// characters that mean something to systemd or a shell starts exactly that file.
TEST_F(SupervisorTask, ProgramPathsAreQuotedForSystemd) {
  const fs::path program = base_ / "dir with space/k%n %% $HOME ${X} ; `id` & ñ|*";
  fs::create_directories(program.parent_path());
  make_executable(program);
  const auto exec_start = supervisor_exec_start(program);
  ASSERT_TRUE(exec_start.has_value()) << exec_start.error();
  EXPECT_EQ(*exec_start, "\"" + (base_ / "dir with space/k%%n %%%% $HOME ${X} ; `id` & ñ|*").native() +
                             "\" --background-supervisor");

  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  const fs::path folder = base_ / "units";
  ASSERT_TRUE(write_supervisor_units(folder, *exec_start).has_value());
  const std::string verify = "cd '" + folder.native() +
                             "' && /usr/bin/systemd-analyze verify kavro-supervisor.service "
                             "kavro-supervisor.timer > verify.out 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0) << read_file(folder / "verify.out");

  // The same check tells a wrong path apart: systemd would look for another file.
  fs::rename(program, program.native() + "-gone");
  EXPECT_NE(std::system(verify.c_str()), 0);
  EXPECT_NE(read_file(folder / "verify.out").find("is not executable"), std::string::npos)
      << read_file(folder / "verify.out");
}

// Wishes made faster than systemctl runs are applied in turn, and the last one made is the
// state the task is left in, whatever order the threads would have finished in.
TEST_F(SupervisorTask, BackgroundRegistrationEndsOnTheLatestWish) {
  SupervisorTaskRegistration registration(host_);
  auto settle = [&] {
    for (int i = 0; i < 3000 && !registration.idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(registration.idle());
  };
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last);
    for (const bool wish : {true, false, true, false, true, false}) registration.sync_in_background(wish);
    registration.sync_in_background(last);
    settle();
    EXPECT_EQ(enabled(), last);
    EXPECT_EQ(fs::exists(units() / "kavro-supervisor.timer"), last);
  }
  // A copy shares the queue.
  SupervisorTaskRegistration copy = registration;
  copy.sync_in_background(false);
  settle();
  EXPECT_FALSE(enabled());
}

TEST(RunningProgram, IsThisTestBinary) {
  auto path = running_program_path();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->filename(), "kavro_supervisor_task_tests");
  EXPECT_TRUE(supervisor_exec_start(*path).has_value());
}

// Where a user service manager runs, the task is registered, reported and removed for real.
TEST(SupervisorTaskLive, WithTheUserManager) {
  SupervisorHost host = SupervisorHost::from_process();
  auto probe = supervisor_task_status(host);
  if (probe.error || std::system("systemctl --user is-system-running >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no systemd user manager here";
  }
  ASSERT_FALSE(probe.registered) << "a supervisor task is registered already; not touching it";
  auto created = supervisor_task_sync(host, true);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_TRUE(created->registered);
  auto removed = supervisor_task_sync(host, false);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(removed->registered);
}

}  // namespace
}  // namespace kavro::platform
