// The rootless sandbox's own programs run for real as the sandbox user (UID 1000) in a fresh
// home: the launcher's rules on unit names, request size, output and confinement lines, a
// launcher cancelled or timed out and cleaned up after, the cleanup's identity checks and
// confirmations, the unsafe-folder refusals; and this side's judgment of the confinement and
// cleanup receipts.
#include "execution/sandbox_user.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/digest.hpp"
#include "common/wait_clock.hpp"
#include "dependencies/dependency_scripts.hpp"
#include "execution/sandbox_scripts.hpp"
#include "execution_rootless/rootless_runner.hpp"
#include "execution_rootless/rootless_scripts.hpp"

namespace kavro::execution_rootless {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SandboxHome;

// Hashes the same text it sends, so the entry's digest and content agree whatever script a test
// passes in.
json source(const std::string& path, const std::string& text) {
  return json{{"path", path}, {"sha256", common::sha256_hex(text)}, {"text", text}};
}

// Builds the JSON the launcher reads. `deps` defaults to JSON null, and then `deps_code` is null
// as well; with a lockfile description the install code travels along with it. The two MCP fields
// stay null, so the requests built here cover script profiles only.
json request(const std::string& profile, const std::string& path, json files, json deps = nullptr) {
  return json{{"deps", deps},
              {"deps_code", deps.is_null() ? json(nullptr) : json(dependencies::dependency_install_code())},
              {"files", std::move(files)},
              {"harness", std::string(execution::workspace_runner_script())},
              {"mcp_server", nullptr},
              {"mcp_server_sha256", nullptr},
              {"path", path},
              {"profile", profile}};
}

json script_request(const std::string& script) { return request("python_script", "main.py", {source("main.py", script)}); }

// GoogleTest builds a new fixture object for each test, so each gets its own home and a run count
// that starts again at 0. The programs need a real change of user, which is why the tests that
// only judge receipts use plain TEST and still run without root.
class RootlessScriptsTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running. That is what makes it sound for
  // the bodies to dereference `home_` unchecked, since it is null in just this case.
  void SetUp() override {
    if (!testing::can_become_sandbox_user()) GTEST_SKIP() << "needs root, setpriv, bwrap and user 1000";
  }
  // Counts up before formatting, so the first name in a test ends in 1 and two calls in one test
  // never agree. The launcher and the cleanup of one run must be given the same name, so tests
  // keep it in a variable when they need both.
  std::string unit() { return fmt_unit(++runs_); }
  // The form is the prefix and three numbers: in process 4321 the second run is named
  // kavro-r8-4321-7-2. The process number keeps two test processes running side by side apart.
  static std::string fmt_unit(int run) {
    return "kavro-r8-" + std::to_string(::getpid()) + "-7-" + std::to_string(run);
  }
  // There are two levels of failure. An error in the result means the run itself was broken off,
  // as by a cancel or a time limit; a program that refuses and exits with 1 still comes back as a
  // value. Tests therefore check the result first and the exit code after it.
  std::expected<execution::PythonRunOutput, std::string> launch(const std::string& name, std::string input) {
    return testing::run_as_sandbox_user(rootless_launcher_program(), name, std::move(input), *home_);
  }
  // Hands the cleanup nothing but the unit name: what it knows about the run it has to find in the
  // stage folder under the sandbox user's home. A refusal shows up as exit code 1 inside a value,
  // so a true result alone doesn't mean that anything was removed.
  std::expected<execution::PythonRunOutput, std::string> clean(const std::string& name) {
    return testing::run_as_sandbox_user(rootless_cleanup_program(), name, "", *home_, 30);
  }
  // Left null where the user change is impossible, because member initializers run before SetUp
  // has a chance to skip.
  std::unique_ptr<SandboxHome> home_ = testing::can_become_sandbox_user() ? std::make_unique<SandboxHome>() : nullptr;
  int runs_ = 0;
};

// Each refusal must come before the stage folder is made. The bad names have one number too many,
// a letter in place of a number, and one number too few.
TEST_F(RootlessScriptsTest, TheLauncherRefusesBadUnitsAndOversizedRequests) {
  const std::string small = script_request("print('x')\n").dump();
  struct Case {
    std::string unit;
    std::string input;
    std::string message;
  };
  // The last request has a good name and valid content; only its length is wrong. Spaces after a
  // JSON value are allowed, so padding changes the size and nothing else: the request plus
  // 12,000,001 minus its own length comes to one byte over the limit.
  const Case cases[] = {
      {"kavro-r8-1-2-3-4", small, "invalid unit"},
      {"kavro-r8-1-2-x", small, "invalid unit"},
      {"kavro-r8-1-2", small, "invalid unit"},
      {unit(), small + std::string(12'000'001 - small.size(), ' '), "snapshot transport limit"},
  };
  for (const auto& c : cases) {
    auto ran = launch(c.unit, c.input);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, 1) << c.unit;
    // The refusal's own words, and no traceback.
    EXPECT_EQ(ran->stderr_text, c.message + "\n") << c.unit;
    // A refused request leaves no folder behind, so these cases need no cleanup run.
    EXPECT_FALSE(fs::exists(home_->stage(c.unit))) << c.unit;
  }
  // Exactly 12,000,000 bytes are read and run.
  const std::string name = unit();
  auto ran = launch(name, small + std::string(12'000'000 - small.size(), ' '));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
  // The script's x must stand on a line of its own with a newline ahead of it, so an x inside
  // another word of the output can't satisfy the check.
  EXPECT_EQ(json::parse(ran->stdout_text)["stdout"].get<std::string>().find("\nx\n") != std::string::npos, true);
  // The launcher leaves its stage folder in place even after a good run; removing it is the
  // cleanup's work, which the next check confirms.
  ASSERT_TRUE(clean(name));
  EXPECT_FALSE(fs::exists(home_->stage(name)));
}

// Keeps two exit codes apart: the launcher's own, and the workload's inside the receipt. A script
// that exits with 3 is still a successful launch, so the launcher exits with 0 and the receipt
// says 3.
TEST_F(RootlessScriptsTest, TheLauncherSeparatesTheConfinementLineAndCapsTheWorkload) {
  struct Case {
    std::string script;
    int launcher_exit;
    std::string expected;  // in the receipt's stdout, or in stderr when the launcher fails
  };
  // The second script prints the marker that the launcher uses for its own confinement line, which
  // must not be mistaken for a real one. The third prints 5,001 bytes, counting the newline.
  const Case cases[] = {
      {"import sys\nprint('tres')\nsys.exit(3)\n", 0, "tres"},
      {"print('KAVRO_ROOTLESS_OBSERVED {}')\n", 1, "duplicate confinement receipt from untrusted workload"},
      {"print('y' * 5000)\n", 1, "ROOTLESS_WORKLOAD_OUTPUT_LIMIT"},
  };
  for (const auto& c : cases) {
    const std::string name = unit();
    auto ran = launch(name, script_request(c.script).dump());
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, c.launcher_exit) << c.script << ran->stderr_text;
    if (c.launcher_exit == 0) {
      const json receipt = json::parse(ran->stdout_text);
      // The 3 belongs to the first case, the only one whose launcher exits with 0. Another case of
      // that kind would need its own expected code in the struct.
      EXPECT_EQ(receipt["exit_code"], 3);
      EXPECT_NE(receipt["stdout"].get<std::string>().find(c.expected), std::string::npos);
      // The confinement line is taken out of the workload's output and returned parsed under
      // `observed`, so whoever reads stdout sees only what the script and its harness printed.
      EXPECT_EQ(receipt["stdout"].get<std::string>().find("KAVRO_ROOTLESS_OBSERVED"), std::string::npos);
      // Process number 1 shows that the observed process was the first in a PID namespace of its
      // own.
      EXPECT_EQ(receipt["observed"]["pid"], 1);
    } else {
      EXPECT_NE(ran->stderr_text.find(c.expected), std::string::npos) << ran->stderr_text;
    }
    // Cleanup follows the failed launches too: by the time the output is judged the workload has
    // already run, so a stage may exist whichever way the launcher ended.
    auto cleaned = clean(name);
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(cleaned->exit_code, 0) << cleaned->stderr_text;
    EXPECT_FALSE(fs::exists(home_->stage(name)));
  }
}

// A workload that never ends: a child, and a child in a session of its own, both carrying `mark`
// among their arguments so that they can be found from outside the sandbox.
std::string process_tree_script(const std::string& mark) {
  // The doubled backslash leaves a backslash and an n in the Python source, which Python turns
  // into the line break of the child's program. The children ignore `mark`; it is there to show in
  // their argument lists. It is pasted between single quotes unescaped, so it must hold no quote
  // or backslash. The child with its own session is also outside the parent's process group, so a
  // signal to that group alone would miss it.
  return "import subprocess, sys, time\n"
         "program = 'import time\\nwhile True: time.sleep(1)'\n"
         "subprocess.Popen([sys.executable, '-c', program, '" + mark + "'])\n"
         "subprocess.Popen([sys.executable, '-c', program, '" + mark + "'], start_new_session=True)\n"
         "while True:\n    time.sleep(1)\n";
}

// A wait clock that stands still until it is let go and then reads an hour later: a time limit
// measured on it passes exactly when the test lets it. Safe from any thread.
class HeldClock final : public common::WaitClock {
 public:
  // Before the release, each reading gives the same instant, so no time passes however long the
  // sandbox takes to start. Afterwards the reading jumps by one hour and stays there.
  TimePoint now() override { return let_go_ ? TimePoint{} + std::chrono::hours(1) : TimePoint{}; }
  // Sleeps in real time although the clock stands still, so that a loop polling on this clock
  // doesn't spin.
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  void let_go() { let_go_ = true; }

 private:
  // Atomic because the stopping thread sets it while the thread waiting for the launcher reads it.
  std::atomic<bool> let_go_{false};
};

TEST_F(RootlessScriptsTest, ALauncherStoppedFromOutsideLeavesNothingOnceCleanedUp) {
  // The launcher ended as the product's runner ends it once the workload's processes run: by the
  // chat's cancel flag, or at its time limit (which passes on a held clock when the test lets it).
  // The cleanup then confirms, and neither the workload's processes nor the stage folder are left.
  struct Case {
    std::string what;
    bool cancel;  // else the time limit passes
    std::string error;
  };
  const Case cases[] = {
      {"cancelled while the workload runs", true, "ROOTLESS_CANCELLED"},
      {"over its time limit", false, "ROOTLESS_TIMEOUT"},
  };
  for (const auto& c : cases) {
    const std::string name = unit();
    // Built from the unit name, so processes of the other case or of another test process are not
    // counted.
    const std::string mark = "kavro-tree-" + name;
    // A new flag for each case, since one that had been set would cancel the next launch too.
    const common::CancelFlag cancel = common::make_cancel_flag();
    HeldClock held;
    // A plain bool is enough: the thread writes it and the test reads it only after the join.
    bool seen = false;
    // The launch below blocks until the launcher ends, so the stop has to come from a second
    // thread. It stops the launcher even when the wait gave up, so that the test ends and reports
    // a workload that never ran.
    std::thread stopper([&] {
      // Waits for both children, not just one, so the stop arrives when the separate session
      // exists as well.
      seen = testing::wait_until([&] { return testing::processes_with_argument(mark).size() == 2; });
      if (c.cancel) {
        cancel->store(true);
      } else {
        held.let_go();
      }
    });
    // Only the time limit case gets the held clock; the cancel case passes none. The jump of an
    // hour overruns the 300 given here.
    auto ran = testing::run_as_sandbox_user(rootless_launcher_program(), name,
                                            script_request(process_tree_script(mark)).dump(), *home_, 300, cancel,
                                            c.cancel ? nullptr : &held);
    // Must come before the first ASSERT. A failed ASSERT returns from the test, and destroying a
    // thread that was not joined would end the whole process.
    stopper.join();
    EXPECT_TRUE(seen) << c.what << ": the workload never ran";
    // The message reads the output through `ran`, which is sound because it is only built when the
    // assertion fails, and that is when `ran` holds a value.
    ASSERT_FALSE(ran) << c.what << ": " << ran->stdout_text << ran->stderr_text;
    EXPECT_EQ(ran.error(), c.error) << c.what;

    auto cleaned = clean(name);
    ASSERT_TRUE(cleaned) << cleaned.error();
    ASSERT_EQ(cleaned->exit_code, 0) << c.what << ": " << cleaned->stderr_text;
    const json receipt = json::parse(cleaned->stdout_text);
    EXPECT_EQ(receipt["scope_stopped"], true);
    EXPECT_EQ(receipt["stage_absent"], true);
    EXPECT_FALSE(fs::exists(home_->stage(name))) << c.what;
    // Polls because a killed process can stay visible for a moment after the cleanup has returned.
    EXPECT_TRUE(testing::wait_until([&] { return testing::processes_with_argument(mark).empty(); }))
        << c.what << ": the workload's processes outlived the cleanup";
  }
}

// Three launches: a stage folder that already exists, a lockfile with no fetched cache, and a
// lockfile that needs none. The first two must exit with 1.
TEST_F(RootlessScriptsTest, TheLauncherStopsBeforeStartingOnLeftoversAndMissingCaches) {
  const std::string lock = "six==1.16.0\n";
  const std::string digest = common::sha256_hex(lock);
  // The cache name is the ecosystem and the digest of the lockfile's text, so any change to the
  // lockfile points to another cache.
  const json deps = {{"cache", "pip-" + digest}, {"ecosystem", "pip"}, {"lock_path", "requirements.txt"},
                     {"lock_sha256", digest}};
  // The package has no `source` entry, which is how Cargo marks a crate that lives in the project
  // itself: there is nothing to download.
  const std::string local_lock = "version = 3\n\n[[package]]\nname = \"own\"\nversion = \"0.1.0\"\n";
  const std::string local_digest = common::sha256_hex(local_lock);
  const json local_deps = {{"cache", "cargo-" + local_digest}, {"ecosystem", "cargo"},
                           {"lock_path", "Cargo.lock"}, {"lock_sha256", local_digest}};

  // A stage folder left behind under the same unit name.
  const std::string left = unit();
  // Made ahead of the launch under the name the launcher is about to use. It must stop with
  // Python's error for an existing folder and not take over what another run left.
  home_->folder(fs::path(".local/share/kavro/stage") / left);
  auto ran = launch(left, script_request("print(1)\n").dump());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_NE(ran->stderr_text.find("FileExistsError"), std::string::npos) << ran->stderr_text;

  // A lockfile whose cache was never fetched.
  ran = launch(unit(), request("python_script", "main.py",
                               {source("main.py", "print(1)\n"), source("requirements.txt", lock)}, deps)
                           .dump());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_NE(ran->stderr_text.find("DEPENDENCIES_NOT_FETCHED: run dependency_fetch for requirements.txt"),
            std::string::npos)
      << ran->stderr_text;

  // A lockfile of local crates only needs no cache and mounts none.
  const std::string name = unit();
  // The script reports from inside the sandbox whether /deps exists. The printed False and the
  // absent `dependency_cache` entry in the receipt are two separate signs that nothing was
  // mounted.
  ran = launch(name, request("python_script", "main.py",
                             {source("main.py", "import os\nprint(os.path.exists('/deps'))\n"),
                              source("Cargo.lock", local_lock)},
                             local_deps)
                         .dump());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
  const json receipt = json::parse(ran->stdout_text);
  EXPECT_NE(receipt["stdout"].get<std::string>().find("False"), std::string::npos) << receipt.dump();
  EXPECT_FALSE(receipt["observed"]["toolchain"].contains("dependency_cache"));
  ASSERT_TRUE(clean(name));
}

// Mode 0775 lets the group write to a folder above both the caches and the stages, so someone
// other than the owner could swap what lies below it. Each program has its own wording for the
// refusal.
TEST_F(RootlessScriptsTest, AGroupWritableShareFolderIsRefusedByEveryProgram) {
  home_->folder(".local/share", 0775);
  const std::string lock = "six==1.16.0\n";
  const std::string digest = common::sha256_hex(lock);
  // The cache folder is present, so the launcher's refusal can't be the one for dependencies that
  // were never fetched.
  home_->folder(fs::path(".local/share/kavro/deps") / ("pip-" + digest));
  const json deps = {{"cache", "pip-" + digest}, {"ecosystem", "pip"}, {"lock_path", "requirements.txt"},
                     {"lock_sha256", digest}};
  struct Case {
    // A pointer spares a copy of the program text. It needs the program functions to return a
    // reference to a string that outlives the loop.
    const std::string* program;
    std::string input;
    std::string message;
  };
  // The launcher appears twice because it has two folders to check: with a lockfile it refuses
  // over the cache, and without one over the stage.
  const Case cases[] = {
      {&rootless_launcher_program(),
       request("python_script", "main.py", {source("main.py", "print(1)\n"), source("requirements.txt", lock)}, deps)
           .dump(),
       "BLOCKED_UNSAFE_DEPENDENCY_CACHE_PATH"},
      {&rootless_launcher_program(), script_request("print(1)\n").dump(), "stage identity mismatch"},
      {&dependencies::dependency_fetch_program(),
       json{{"deps_code", ""}, {"ecosystem", "pip"}, {"lock_sha256", digest}, {"lock_text", lock}}.dump(),
       "BLOCKED_UNSAFE_KAVRO_CACHE_PATH"},
  };
  for (const auto& c : cases) {
    auto ran = testing::run_as_sandbox_user(*c.program, unit(), c.input, *home_);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, 1);
    EXPECT_NE(ran->stderr_text.find(c.message), std::string::npos) << ran->stderr_text;
  }
  // `stage` would be created below the folder that was refused, so its absence shows that the
  // check came before the first write.
  EXPECT_FALSE(fs::exists(home_->share() / "stage"));
}

// Confirms at once where no stage exists, then refuses four times: over a changed supervisor, a
// foreign file, a link and a malformed unit name.
TEST_F(RootlessScriptsTest, TheCleanupConfirmsOnlyWhatItProves) {
  // Nothing was ever started: confirmed at once.
  auto nothing = clean(unit());
  ASSERT_TRUE(nothing);
  ASSERT_EQ(nothing->exit_code, 0) << nothing->stderr_text;
  const json receipt = json::parse(nothing->stdout_text);
  EXPECT_EQ(receipt["stage_absent"], true);
  // This is the state reported when the sandbox user has no user manager, so the test relies on
  // none running for that user.
  EXPECT_EQ(receipt["load_state"], "no-user-manager");
  EXPECT_EQ(receipt["active_state"], "inactive");

  struct Case {
    std::string what;
    std::function<void(const fs::path& stage, const std::string& unit)> prepare;
    std::string message;
  };
  // Records this test's own process number, which is alive, with a start time that isn't its own.
  // The cleanup has to notice that the number now belongs to another process than the one
  // recorded, because numbers are reused.
  const auto owner = [&](const fs::path& stage, const std::string& start) {
    home_->file(stage / "owner.json",
                json{{"pid", ::getpid()}, {"start", start}, {"pgid", ::getpid()}}.dump());
  };
  const Case cases[] = {
      {"a supervisor that is not the one recorded",
       [&](const fs::path& stage, const std::string&) { owner(stage, "1"); }, "supervisor identity changed"},
      {"a file left by someone else",
       [&](const fs::path& stage, const std::string&) { home_->file(stage / "notes.txt", "x"); },
       "unexpected own stage content"},
      {"a link in the stage",
       [&](const fs::path& stage, const std::string&) {
         // The link takes a file name that a stage may hold, and `lchown` gives the link itself,
         // not its target, to the sandbox user. Neither the name nor the owner is then a reason to
         // refuse, which leaves its being a link.
         fs::create_symlink("/etc/passwd", stage / "sandbox.json");
         ::lchown((stage / "sandbox.json").c_str(), 1000, 1000);
       },
       "unexpected link in own stage"},
  };
  for (const auto& c : cases) {
    const std::string name = unit();
    const fs::path stage = home_->folder(fs::path(".local/share/kavro/stage") / name);
    c.prepare(stage, name);
    // The other cases need a supervisor that is plainly gone, or the identity check would speak
    // first. 999,999,999 is above the largest process number Linux hands out, 4,194,304, so no
    // such process can exist.
    if (!fs::exists(stage / "owner.json")) {
      home_->file(stage / "owner.json", json{{"pid", 999'999'999}, {"start", "1"}, {"pgid", 999'999'999}}.dump());
    }
    auto ran = clean(name);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_code, 1) << c.what;
    EXPECT_NE(ran->stderr_text.find(c.message), std::string::npos) << c.what << ": " << ran->stderr_text;
    // After a refusal the folder stays as it was, so what could not be explained is still there to
    // look at.
    EXPECT_TRUE(fs::exists(stage)) << c.what;
  }
  auto bad = clean("kavro-r8-1-2");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->stderr_text.find("invalid owned unit"), std::string::npos);
}

TEST_F(RootlessScriptsTest, ACleanupLeavesAloneProcessesInANamespaceWhoseNumberOutlivedItsRun) {
  // The run's sandbox is gone (its first process no longer exists) and its namespace number now
  // names another namespace with a process of the sandbox user in it: here the initial one, with
  // a sleeper of that user. The cleanup must not take that process for one of its run's.
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  // `setpriv` changes the user and then replaces itself with `sleep`, so the number from fork
  // stays that of the sleeper. If the exec fails, `_exit` leaves at once and the child never goes
  // on to run the test's code.
  if (sleeper == 0) {
    ::execlp("setpriv", "setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", "sleep", "600",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Arguments in cmdline are separated by zero bytes, so reading up to the first one gives the
  // program name. It goes from the test's own to setpriv to sleep, and only at sleep is the change
  // of user certain to be done.
  const auto running_as_sleep = [&] {
    std::string command;
    std::getline(std::ifstream("/proc/" + std::to_string(sleeper) + "/cmdline"), command, '\0');
    return command == "sleep";
  };
  // At most 3,000 waits of 10 ms, about 30 seconds.
  for (int tries = 0; tries < 3000 && !running_as_sleep(); ++tries) ::usleep(10'000);
  ASSERT_TRUE(running_as_sleep());
  std::error_code error;
  const std::string initial = fs::read_symlink("/proc/self/ns/pid", error).string();
  ASSERT_FALSE(error);
  // The link reads like pid:[4026531836]. The brackets are at positions 4 and 15, so 10 characters
  // from position 5 are taken: the bare number. The forked sleeper shares this namespace with the
  // test.
  const std::string number = initial.substr(initial.find('[') + 1, initial.find(']') - initial.find('[') - 1);

  const std::string name = unit();
  const fs::path stage = home_->folder(fs::path(".local/share/kavro/stage") / name);
  home_->file(stage / "owner.json", json{{"pid", 999'999'999}, {"start", "1"}, {"pgid", 999'999'999}}.dump());
  // The recorded first process can't exist, while the namespace number is a live one. Matching on
  // the number alone would lead the cleanup straight to the sleeper.
  home_->file(stage / "sandbox.json", json{{"child-pid", 999'999'998}, {"pid-namespace", std::stoull(number)}}.dump());
  auto ran = clean(name);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
  int status = 0;
  // With WNOHANG the call returns 0 as long as the child is still running, and its process number
  // once it has died. It has to come before the test's own kill.
  EXPECT_EQ(::waitpid(sleeper, &status, WNOHANG), 0) << "the other namespace's process was killed";
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, &status, 0);
}

// Starts from a receipt that passes and spoils one fact at a time. The verdict's last word names
// the kind of limits found: RLIMIT for per-process limits, CGROUP for those of a control group.
TEST(RootlessJudgment, ConfinementFactsAndLimitsMustAllHold) {
  const json good = {{"uid", 1000}, {"gid", 1000}, {"pid", 1}, {"caps_zero", true}, {"no_new_privileges", true},
                     {"host_paths_hidden", true}, {"root_read_only", true}, {"network_namespace_separate", true},
                     {"ipc_namespace_separate", true}, {"uts_namespace_separate", true},
                     {"limits", {{"RLIMIT_DATA", "536870912"}, {"RLIMIT_NPROC", "64"}, {"cpus", "1"}}},
                     {"toolchain", {{"python", "3.11.2"}}}};
  EXPECT_EQ(judge_confinement(good).value(), "ROOTLESS_LINUX_USER_MOUNT_PID_NET_IPC_UTS_NAMESPACES_BUBBLEWRAP_RLIMIT");
  json scope = good;
  // Replaces the whole limits object, so the two kinds aren't mixed. The CPU quota equals its
  // period, which amounts to one CPU, as `cpus` says in the other form.
  scope["limits"] = {{"memory.max", "536870912"}, {"pids.max", "64"}, {"cpu.max", "100000 100000"}};
  EXPECT_EQ(judge_confinement(scope).value(), "ROOTLESS_LINUX_USER_MOUNT_PID_NET_IPC_UTS_NAMESPACES_BUBBLEWRAP_CGROUP");

  // Types count as well as values: "1000" as text is no user number and "true" as text is no
  // boolean. The memory.max entry doesn't exist in the good receipt, so it is added next to the
  // RLIMIT ones and must spoil them. A dot has no meaning in a JSON pointer, so the key stays
  // whole.
  const std::vector<std::pair<std::string, json>> changes = {
      {"/pid", 2},
      {"/uid", 0},
      {"/uid", "1000"},
      {"/caps_zero", false},
      {"/network_namespace_separate", "true"},
      {"/limits/memory.max", "max"},
      {"/limits/RLIMIT_NPROC", "128"},
      {"/limits/cpus", "2"},
  };
  for (const auto& [pointer, value] : changes) {
    // A new copy each round, so a refusal can only come from the change under test.
    json changed = good;
    changed[json::json_pointer(pointer)] = value;
    EXPECT_EQ(judge_confinement(changed).error(), "ROOTLESS_CONFINEMENT_RECEIPT_INVALID") << pointer;
  }
  json missing = good;
  missing.erase("root_read_only");
  EXPECT_EQ(judge_confinement(missing).error(), "ROOTLESS_CONFINEMENT_RECEIPT_INVALID");
  // A JSON null, as when there is no receipt at all, gets the same error as a wrong one and
  // doesn't throw.
  EXPECT_EQ(judge_confinement(nullptr).error(), "ROOTLESS_CONFINEMENT_RECEIPT_INVALID");
}

// A good receipt isn't enough if the program exited with 1, and a flag that is false, missing or
// the number 1 in place of true counts as unconfirmed. Text that isn't JSON has an error of its
// own.
TEST(RootlessJudgment, TheCleanupMustConfirmEveryFact) {
  const std::string confirmed =
      R"({"scope_stopped":true,"stage_absent":true,"scope":"u.scope","load_state":"no-user-manager","active_state":"inactive","cgroup_empty_or_absent":true})";
  EXPECT_TRUE(judge_cleanup(0, confirmed + "\n"));
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {1, confirmed, "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
      {0, "not json", "ROOTLESS_CLEANUP_RECEIPT_INVALID"},
      {0, R"({"scope_stopped":true,"stage_absent":false,"cgroup_empty_or_absent":true})",
       "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
      {0, R"({"scope_stopped":true,"stage_absent":true,"cgroup_empty_or_absent":1})",
       "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
      {0, R"({"stage_absent":true,"cgroup_empty_or_absent":true})", "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
  };
  for (const auto& [exit_code, text, code] : cases) EXPECT_EQ(judge_cleanup(exit_code, text).error(), code) << text;
}

// Needs neither root nor the sandbox user, because each call must return its error before a
// program is started.
TEST(RootlessJudgment, RequestsThatCannotRunAreRefusedBeforeAnythingStarts) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "main.py", "print(1)\n");
  testing::write_file(dir.path() / "main.ts", "console.log(1)\n");
  const auto idle = common::make_cancel_flag();
  struct Case {
    std::string profile;
    std::string path;
    std::string error;
  };
  // The profile is matched exactly, so a hyphen in place of the underscore is denied. The letter
  // case of a path counts too, and main.ts is refused for `node_script` although it is on disk.
  const Case cases[] = {
      {"python-script", "main.py", "ROOTLESS_PROFILE_DENIED"},
      {"python_script", "main.PY", "SCRIPT_NOT_IN_VALIDATED_SNAPSHOT"},
      {"python_script", "missing.py", "SCRIPT_NOT_IN_VALIDATED_SNAPSHOT"},
      {"node_script", "main.ts", "SCRIPT_NOT_IN_VALIDATED_SNAPSHOT"},
      {"mcp_text_stats", "../main.py", "MCP_PATH_DENIED: one bounded relative snapshot file is required"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_rootless(dir.path().string(), c.profile, c.path, idle, {}).error(), c.error) << c.profile << c.path;
  }
  // A flag set before the call must stop it. Either of two codes is accepted, so the test doesn't
  // depend on which check sees the flag first.
  const auto stopped = common::make_cancel_flag();
  stopped->store(true);
  const auto cancelled = run_rootless(dir.path().string(), "python_script", "main.py", stopped, {});
  EXPECT_TRUE(cancelled.error() == "ROOTLESS_CANCELLED_BEFORE_DISPATCH" || cancelled.error() == "CANCELLED_BEFORE_DISPATCH")
      << cancelled.error();
}

// Values may be in double quotes, single quotes or none. Without a version the name stands alone
// with no trailing hyphen, and an empty file falls back to linux.
TEST(RootlessJudgment, TheDistroComesFromOsRelease) {
  testing::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12\"\nID=debian\nVERSION_ID=\"12\"\n", "debian-12"},
      {"ID='ubuntu'\nVERSION_ID='24.04'\n", "ubuntu-24.04"},
      {"ID=arch\n", "arch"},
      {"", "linux"},
  };
  for (const auto& [text, distro] : cases) {
    // Overwrites the same file each round, so nothing of the previous text may remain.
    testing::write_file(dir.path() / "os-release", text);
    EXPECT_EQ(os_release_distro((dir.path() / "os-release").string()), distro) << text;
  }
  // Two units of one process never share a name.
  EXPECT_NE(next_unit_name(), next_unit_name());
  EXPECT_TRUE(next_unit_name().starts_with("kavro-r8-" + std::to_string(::getpid()) + "-"));
}

}  // namespace
}  // namespace kavro::execution_rootless
