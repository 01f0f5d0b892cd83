// The rootless sandbox through the real command host (build/kavro-host), run as the sandbox user
// (UID 1000) in a fresh home, as the window drives it: every profile run for real with its
// observation, workloads that try to reach out stopped, a run stopped with its chat and one over
// its time limit ended with everything they started, the refusal when the host runs as root, and
// the scope branch judged by its cleanup.
#include "execution/sandbox_host_fixture.hpp"
#include "execution/sandbox_user.hpp"
#include "host/host_client.hpp"
#include "peers/scripted_peer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "execution_rootless/rootless_runner.hpp"

namespace kavro::execution_rootless {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::sandbox_host::entries;
using testing::sandbox_host::own_tree;
using testing::sandbox_host::request;

class RootlessHostTest : public testing::sandbox_host::SandboxHostTest {};

TEST_F(RootlessHostTest, EveryProfileRunsForRealAndIsObservedFromInside) {
  write("main.py", "import os\nprint('hola', os.getuid(), os.getcwd())\n");
  write("main.mjs", "console.log('node', process.version.startsWith('v'))\n");
  write("notes.txt", "uno dos tres\ncuatro\n");
  write("py/test_a.py",
        "import unittest\n\nclass T(unittest.TestCase):\n    def test_a(self):\n        pass\n\n"
        "    def test_b(self):\n        self.assertEqual(1 + 1, 2)\n");
  write("js/test/a.test.js",
        "const test = require('node:test');\nconst assert = require('node:assert');\n"
        "test('a', () => assert.equal(1, 1));\ntest('b', () => assert.ok(true));\n");
  write("rust/Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  write("rust/src/lib.rs",
        "pub fn add(a: i32, b: i32) -> i32 { a + b }\n#[cfg(test)]\nmod tests {\n    #[test]\n"
        "    fn adds() { assert_eq!(super::add(2, 2), 4); }\n}\n");
  auto host = open();

  struct Case {
    std::string profile;
    std::string path;
    json count;
    std::vector<std::string> tools;  // toolchain members besides python
    std::string in_stdout;
  };
  const Case cases[] = {
      {"python_script", "main.py", nullptr, {}, "hola 1000 /workspace"},
      {"python_test", "py", 2, {}, "KAVRO_UNITTEST_OBSERVED"},
      {"python_pytest", "py", 2, {"pytest"}, "2 passed"},
      {"node_test", "js", 2, {"node"}, "# pass 2"},
      {"node_script", "main.mjs", nullptr, {"node"}, "node true"},
      {"mcp_text_stats", "notes.txt", nullptr, {}, "KAVRO_MCP_OBSERVED"},
      {"cargo_test", "rust", 1, {"rust"}, "KAVRO_CARGO_OBSERVED"},
  };
  const std::set<std::string> keys = {
      "acceptance",  "cargo",       "cleanup",        "cpus",        "dependencies",  "distro",
      "duration_ms", "excluded_entries", "exit_code", "host_source_mounts", "isolation", "mcp",
      "memory_mb",   "observed",    "pids_limit",     "profile",     "source_bytes",  "source_manifest",
      "stderr",      "stdout",      "stream_output_limit_bytes", "test_count_observed", "timeout_seconds",
      "toolchain",   "writable_disk_mb"};
  for (const auto& c : cases) {
    const json done = run(*host, c.profile, c.path);
    ASSERT_EQ(done["status"], "COMPLETED") << c.profile << ": " << done.dump();
    const json& observed = done["result"];
    std::set<std::string> got;
    for (const auto& [key, value] : observed.items()) got.insert(key);
    EXPECT_EQ(got, keys) << c.profile;
    EXPECT_EQ(observed["profile"], c.profile);
    EXPECT_EQ(observed["test_count_observed"], c.count) << c.profile;
    EXPECT_EQ(observed["isolation"], "ROOTLESS_LINUX_USER_MOUNT_PID_NET_IPC_UTS_NAMESPACES_BUBBLEWRAP_RLIMIT");
    EXPECT_EQ(observed["distro"], os_release_distro());
    EXPECT_EQ(observed["acceptance"], "EXECUTED_LOCAL_PROFILE_NOT_FORMAL_CERTIFICATION");
    EXPECT_EQ(observed["observed"]["limits"],
              (json{{"RLIMIT_DATA", "536870912"}, {"RLIMIT_NPROC", "64"}, {"cpus", "1"}}));
    EXPECT_EQ(observed["observed"]["uid"], 1000);
    EXPECT_EQ(observed["observed"]["pid"], 1);
    EXPECT_EQ(observed["observed"]["caps_zero"], true);
    EXPECT_EQ(observed["cleanup"]["load_state"], "no-user-manager");
    EXPECT_EQ(observed["cleanup"]["stage_absent"], true);
    EXPECT_EQ(observed["stream_output_limit_bytes"], 4096);
    EXPECT_EQ(observed["memory_mb"], 512);
    EXPECT_EQ(observed["pids_limit"], 64);
    EXPECT_EQ(observed["host_source_mounts"], 0);
    EXPECT_EQ(observed["timeout_seconds"], c.profile == "cargo_test" ? 150 : 90);
    EXPECT_EQ(observed["writable_disk_mb"], c.profile == "cargo_test" ? 256 : 96);
    EXPECT_EQ(observed["cargo"].is_null(), c.profile != "cargo_test");
    EXPECT_EQ(observed["mcp"].is_null(), c.profile != "mcp_text_stats");
    EXPECT_NE(observed["stdout"].get<std::string>().find(c.in_stdout), std::string::npos) << observed["stdout"];
    json toolchain = observed["toolchain"];
    EXPECT_TRUE(toolchain["python"].is_string());
    toolchain.erase("python");
    std::vector<std::string> tools;
    for (const auto& [key, value] : toolchain.items()) tools.push_back(key);
    EXPECT_EQ(tools, c.tools) << c.profile;
  }
  const json cargo = run(*host, "cargo_test", "rust")["result"]["cargo"];
  EXPECT_EQ(cargo, (json{{"failed", 0}, {"ignored", 0}, {"linker", "cc"}, {"network", "OFFLINE"}, {"passed", 1},
                         {"suites", 2}, {"target", "x86_64-unknown-linux-gnu"}}));
  EXPECT_EQ(host->finish(), 0);
  // Nothing of the runs is left behind.
  EXPECT_TRUE(fs::is_empty(home_->share() / "stage"));
}

TEST_F(RootlessHostTest, WorkloadsThatReachOutAreStoppedAndTheHostIsUnchanged) {
  peers::ScriptedPeer listener;
  listener.route("any", "GET", "/.*", [](const peers::ReceivedRequest&) {
    return peers::ScriptedAnswer::text(200, "text/plain", "reached");
  });
  listener.start();
  const std::string home = home_->path().string();
  struct Case {
    std::string what;
    std::string script;
    std::string failure;
  };
  const Case cases[] = {
      {"write outside the workspace", "open('/kavro-escape', 'w').write('x')\n", "Read-only file system"},
      {"write into the home", "open('" + home + "/escape.txt', 'w').write('x')\n", "No such file or directory"},
      {"read the home", "import os\nprint(os.listdir('" + home + "'))\n", "No such file or directory"},
      {"connect to this machine",
       "import socket\nsocket.create_connection(('127.0.0.1', " + std::to_string(listener.port()) + "), 2)\n",
       "Connection refused"},
      {"run a program written to /tmp",
       "import os, shutil, subprocess\nshutil.copy('/usr/bin/python3', '/tmp/p')\nos.chmod('/tmp/p', 0o700)\n"
       "subprocess.run(['/tmp/p', '-c', 'pass'])\n",
       "Permission denied"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) write("escape" + std::to_string(i) + ".py", cases[i].script);
  auto host = open();
  const std::set<std::string> before = entries(home_->path());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const json done = run(*host, "python_script", "escape" + std::to_string(i) + ".py");
    EXPECT_EQ(done["status"], "FAILED") << cases[i].what;
    const std::string error = error_of(done);
    EXPECT_TRUE(error.starts_with("ROOTLESS_PROJECT_FAILED exit=1: ")) << cases[i].what << ": " << error;
    EXPECT_NE(error.find(cases[i].failure), std::string::npos) << cases[i].what << ": " << error;
  }
  EXPECT_EQ(host->finish(), 0);
  EXPECT_FALSE(fs::exists("/kavro-escape"));
  EXPECT_FALSE(fs::exists(home_->path() / "escape.txt"));
  EXPECT_TRUE(listener.received().empty());
  // Nothing changed in the home but the runs' own folder, whose stage folders are gone again.
  const auto outside_runs = [&](std::set<std::string> names) {
    std::erase_if(names, [](const std::string& path) { return path.find("/.local/share/kavro") != std::string::npos; });
    return names;
  };
  EXPECT_EQ(outside_runs(entries(home_->path())), outside_runs(before));
  EXPECT_TRUE(fs::is_empty(home_->share() / "stage"));
}

// A script that never ends, with a child and a child in a session of its own, both carrying
// `mark` among their arguments so that they can be found from outside the sandbox.
std::string process_tree_script(const std::string& mark) {
  return "import subprocess, sys, time\n"
         "program = 'import time\\nwhile True: time.sleep(1)'\n"
         "subprocess.Popen([sys.executable, '-c', program, '" + mark + "'])\n"
         "subprocess.Popen([sys.executable, '-c', program, '" + mark + "'], start_new_session=True)\n"
         "while True:\n    time.sleep(1)\n";
}

// Proposes main.py as a script run for chat-1 and approves it without waiting for the run to end:
// where the approval's answer (id "d") is to be looked for in the host's output; none when the
// proposal was not left pending.
std::optional<std::size_t> approve_script_run(HostSession& host) {
  const json proposed = testing::sandbox_host::proposal("isolated_command", "python_script", "main.py");
  const json pending = host.call(request("r", "agent_run", {{"id", "chat-1"}, {"proposal", proposed},
                                                            {"onEvent", {{"$channel", "r"}}}}));
  const json operation = pending.value("ok", json::object());
  if (operation.value("status", "") != "PENDING") {
    ADD_FAILURE() << pending.dump();
    return std::nullopt;
  }
  return host.send(
      request("d", "agent_decide", {{"id", "chat-1"}, {"operation", operation["id"]}, {"decision", "approve"}}));
}

TEST_F(RootlessHostTest, AChatStoppedDuringARunEndsItAndLeavesNothingBehind) {
  const std::string mark = "kavro-tree-" + home_->path().filename().string();
  write("main.py", process_tree_script(mark));
  auto host = open();
  const auto from = approve_script_run(*host);
  ASSERT_TRUE(from);
  ASSERT_TRUE(testing::wait_until([&] { return testing::processes_with_argument(mark).size() == 2; }))
      << "the workload never ran";
  ASSERT_TRUE(host->call(request("stop", "agent_stop", {{"id", "chat-1"}})).contains("ok"));
  const json decided = host->wait_line([](const json& line) { return line.value("id", "") == "d"; }, *from);
  ASSERT_TRUE(decided.contains("ok")) << decided.dump();
  EXPECT_EQ(decided["ok"]["status"], "FAILED");
  EXPECT_EQ(decided["ok"]["result"], (json{{"error", "ROOTLESS_CANCELLED"}}));
  // The run answers once its cleanup confirmed: the stage folder is gone, and so is every
  // process of the workload.
  EXPECT_TRUE(fs::is_empty(home_->share() / "stage"));
  EXPECT_TRUE(testing::wait_until([&] { return testing::processes_with_argument(mark).empty(); }));
  EXPECT_EQ(host->finish(), 0);
}

TEST_F(RootlessHostTest, AWorkloadOverItsTimeLimitIsEndedWithItsWholeProcessTree) {
  // The profile's command runs for 55 s at most, here 1.5 s (the seam "runner_command_limit_ms"
  // hands the sandbox the same runner with that limit): then it is killed, the child that left
  // its session goes with the sandbox, and the run fails with the command's time-out status.
  const std::string mark = "kavro-tree-" + home_->path().filename().string();
  write("main.py", process_tree_script(mark));
  auto host = open({{"runner_command_limit_ms", 1500}});
  const auto from = approve_script_run(*host);
  ASSERT_TRUE(from);
  // The whole tree runs before the limit ends it.
  EXPECT_TRUE(testing::wait_until([&] { return testing::processes_with_argument(mark).size() == 2; },
                                  std::chrono::seconds(30)))
      << "the workload never ran";
  const json decided = host->wait_line([](const json& line) { return line.value("id", "") == "d"; }, *from);
  ASSERT_TRUE(decided.contains("ok")) << decided.dump();
  const json& done = decided["ok"];
  EXPECT_EQ(done["status"], "FAILED");
  const std::string error = error_of(done);
  EXPECT_TRUE(error.starts_with("ROOTLESS_PROJECT_FAILED exit=124: ")) << error;
  EXPECT_NE(error.find("KAVRO_ISOLATED_TIMEOUT"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(home_->share() / "stage"));
  EXPECT_TRUE(testing::wait_until([&] { return testing::processes_with_argument(mark).empty(); }));
  EXPECT_EQ(host->finish(), 0);
}

TEST_F(RootlessHostTest, AsRootTheSandboxIsRefusedAndNothingIsStarted) {
  write("main.py", "print('x')\n");
  auto host = open(json::object(), false);
  const json done = run(*host, "python_script", "main.py");
  const std::string error = error_of(done);
  EXPECT_TRUE(error.starts_with("ROOTLESS_EXECUTION_FAILED exit=1: ")) << error;
  EXPECT_NE(error.find("eligible Linux user UID1000 required"), std::string::npos) << error;
  EXPECT_EQ(host->finish(), 0);
  EXPECT_FALSE(fs::exists(home_->share() / "stage"));
}

// A home under a world-writable folder cannot hold the stage safely: every run is refused before
// anything starts, in the launcher's own words, and no traceback reaches the person.
TEST_F(RootlessHostTest, AHomeUnderAWorldWritableFolderIsRefusedInTheSandboxsOwnWords) {
  home_ = std::make_unique<testing::SandboxHome>("/tmp");
  project_ = home_->path() / "project";
  fs::create_directories(project_);
  write("main.py", "print('x')\n");
  write("notes.txt", "uno dos\n");
  auto host = open();
  for (const auto& [profile, path] : {std::pair{"python_script", "main.py"}, std::pair{"mcp_text_stats", "notes.txt"}}) {
    const json done = run(*host, profile, path);
    EXPECT_EQ(done["status"], "FAILED") << profile << ": " << done.dump();
    EXPECT_EQ(error_of(done), "ROOTLESS_EXECUTION_FAILED exit=1:  stage identity mismatch\n");
  }
  EXPECT_EQ(host->finish(), 0);
  EXPECT_FALSE(fs::exists(home_->share() / "stage"));
}

TEST_F(RootlessHostTest, WithAUserManagerTheRunGoesIntoAScopeAndItsCleanupDecides) {
  // Stand-ins for systemd-run and systemctl: no user manager runs here, so the scope's limits
  // are never in force and every run stops at the bootstrap's check; what the cleanup confirms
  // decides what the run answers.
  write("main.py", "print('x')\n");
  own_tree(project_);
  HostOptions options = testing::sandbox_host_options(*home_, KAVRO_SCOPE_STAND_IN);
  options.environment["KAVRO_TEST_SEAMS"] = seams().dump();
  HostSession host(options);
  ASSERT_TRUE(host.call(request("n", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"));
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));

  const std::string owned = "LoadState=loaded\nActiveState=inactive\n"
                            "ControlGroup=/user.slice/user-1000.slice/user@1000.service/app.slice/{scope}\n";
  struct Case {
    std::string what;
    json answers;
    std::string error;  // the start of the answer
  };
  const Case cases[] = {
      {"a scope systemd no longer knows", json::object(), "ROOTLESS_EXECUTION_FAILED exit=1: "},
      {"a stopped scope whose cgroup is gone",
       {{"show", {"LoadState=loaded\nActiveState=active\nControlGroup=/user.slice/user-1000.slice/"
                  "user@1000.service/app.slice/{scope}\n",
                  owned}}},
       "ROOTLESS_EXECUTION_FAILED exit=1: "},
      {"a scope still active after its stop", {{"show", {"LoadState=loaded\nActiveState=active\nControlGroup=\n"}}},
       "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
      {"a scope query that fails", {{"show_exit", 1}}, "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
      {"a cgroup outside the user's manager",
       {{"show", {"LoadState=loaded\nActiveState=inactive\nControlGroup=/system.slice/{scope}\n"}}},
       "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
      {"a scope that cannot be stopped", {{"show", {owned}}, {"stop_exit", 1}},
       "ROOTLESS_CGROUP_OR_STAGE_CLEANUP_UNCONFIRMED"},
  };
  for (const auto& c : cases) {
    fs::remove(home_->path() / "scope-show-count");
    fs::remove(home_->path() / "scope-calls.jsonl");
    home_->file(home_->path() / "scope-answers.json", c.answers.dump());
    const std::string error = error_of(run(host, "python_script", "main.py"));
    EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
    if (c.error.starts_with("ROOTLESS_EXECUTION_FAILED")) {
      EXPECT_NE(error.find("confinement receipt missing: "), std::string::npos) << error;
      EXPECT_NE(error.find("scope resource limits not applied"), std::string::npos) << error;
    }
  }
  std::vector<json> calls;
  std::ifstream recorded(home_->path() / "scope-calls.jsonl");
  for (std::string line; std::getline(recorded, line);) calls.push_back(json::parse(line));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0]["program"], "systemd-run");
  std::vector<std::string> head(calls[0]["argv"].begin(), calls[0]["argv"].begin() + 14);
  const std::string unit = head[4].substr(std::string("--unit=").size());
  EXPECT_TRUE(unit.starts_with("kavro-r8-")) << unit;
  EXPECT_EQ(head, (std::vector<std::string>{"--user", "--scope", "--collect", "--quiet", "--unit=" + unit, "-p",
                                            "MemoryMax=512M", "-p", "MemorySwapMax=0", "-p", "TasksMax=64", "-p",
                                            "CPUQuota=100%", "/usr/bin/bwrap"}));
  EXPECT_EQ(calls[1]["argv"], (json{"--user", "show", unit + ".scope", "--property=LoadState",
                                    "--property=ActiveState", "--property=ControlGroup"}));
  EXPECT_EQ(calls[2]["argv"], (json{"--user", "stop", unit + ".scope"}));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::execution_rootless
