// The container runner against a fake engine client: the exact commands, environment and request
// it sends, the removal after every run, each refusal and failure text with its precedence, and
// (with the entry point run for real in a throw-away root) each profile's observation.
#include "execution/fake_engine.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "common/cancel_flag.hpp"
#include "common/digest.hpp"
#include "execution/container_runner.hpp"
#include "execution/sandbox_scripts.hpp"

namespace kavro::execution {
namespace {

using nlohmann::json;
using testing::FakeEngine;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kTests =
    "import unittest\n\nclass T(unittest.TestCase):\n    def test_a(self):\n        pass\n\n    def test_b(self):\n        pass\n";

struct Project {
  TempDir folder;
  std::string root() const { return fs::canonical(folder.path()).string(); }
  void put(const std::string& relative, std::string_view text) const {
    fs::create_directories((folder.path() / relative).parent_path());
    write_file(folder.path() / relative, text);
  }
};

std::vector<std::string> environment_of(const FakeEngine& engine, std::string image = testing::kPinnedImage) {
  return {"PATH=" + engine.path_variable(), "HOME=/home/kavro", "KAVRO_R8_SANDBOX_IMAGE=" + image,
          "DOCKER_CONTEXT=desktop-linux", "SECRET_TOKEN=abc", "LANG=C.UTF-8"};
}

std::expected<json, std::string> run(const Project& project, const FakeEngine& engine, const std::string& profile,
                                     const std::string& target = "", const common::CancelFlag& cancel = nullptr) {
  return run_container(project.root(), profile, target, cancel ? cancel : common::make_cancel_flag(),
                       environment_of(engine));
}

TEST(ContainerRunnerTest, APassingSuiteGivesItsObservationAfterTheExactCommands) {
  Project project;
  project.put("tests/test_a.py", kTests);
  project.put("tests/__init__.py", "");
  project.put("Makefile", "all:\n");
  project.put("node_modules/x/index.js", "");
  FakeEngine engine;
  auto observed = run(project, engine, "python_test");
  ASSERT_TRUE(observed) << observed.error();

  const json& o = *observed;
  EXPECT_EQ(o["test_count_observed"], 2);
  EXPECT_EQ(o["exit_code"], 0);
  EXPECT_EQ(o["excluded_entries"], 2);
  EXPECT_EQ(o["source_bytes"], std::string(kTests).size());
  EXPECT_EQ(o["source_manifest"], (json{{{"bytes", 0}, {"path", "tests/__init__.py"}, {"sha256", common::sha256_hex("")}},
                                        {{"bytes", std::string(kTests).size()}, {"path", "tests/test_a.py"},
                                         {"sha256", common::sha256_hex(kTests)}}}));
  json constants = o;
  for (auto key : {"test_count_observed", "exit_code", "excluded_entries", "source_bytes", "source_manifest", "stdout",
                   "stderr", "duration_ms"}) {
    constants.erase(key);
  }
  EXPECT_EQ(constants, (json{{"acceptance", "EXECUTED_NOT_INDEPENDENTLY_ACCEPTED"}, {"cleanup", "CONFIRMED"}, {"cpus", 1},
                             {"host_changes", "NONE"}, {"host_mounts", 0}, {"image", testing::kPinnedImage},
                             {"isolation", "LOCAL_LINUX_CONTAINER"}, {"mcp", nullptr}, {"memory_mb", 512},
                             {"network", "none"}, {"pids_limit", 64}, {"profile", "python_test"},
                             {"timeout_seconds", 65}, {"uid", 10001}, {"writable_disk_mb", 96}}));
  EXPECT_TRUE(o["duration_ms"].is_number_unsigned());
  EXPECT_NE(o["stderr"].get<std::string>().find("Ran 2 tests"), std::string::npos);

  const auto calls = engine.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["argv"], (json{"image", "inspect", "--format", "{{.Os}}", testing::kPinnedImage}));
  const json& argv = calls[1]["argv"];
  ASSERT_EQ(argv.size(), 28u);
  const std::string name = argv[5];
  EXPECT_TRUE(std::regex_match(name, std::regex("kavro-r8-[0-9]+-[0-9]{13}-[0-9]+"))) << name;
  json expected = {"run", "--pull=never", "--rm", "--interactive", "--name", name, "--network=none", "--read-only",
                   "--user=10001:10001", "--cap-drop=ALL", "--security-opt=no-new-privileges", "--cpus=1",
                   "--memory=512m", "--memory-swap=512m", "--pids-limit=64", "--ulimit=nofile=256:256",
                   "--log-driver=none", "--tmpfs=/tmp:rw,nosuid,nodev,noexec,size=32m,uid=10001,gid=10001,mode=700",
                   "--tmpfs=/workspace:rw,nosuid,nodev,noexec,size=64m,uid=10001,gid=10001,mode=700",
                   "--workdir=/workspace", "--env=HOME=/tmp", "--env=PATH=/usr/local/bin:/usr/bin:/bin",
                   "--env=PYTHONDONTWRITEBYTECODE=1", "--entrypoint=python3", testing::kPinnedImage, "-I", "-c",
                   std::string(workspace_runner_script())};
  EXPECT_EQ(argv, expected);
  EXPECT_EQ(calls[2]["argv"], (json{"container", "rm", "--force", name}));
  // The client sees only its own variables; the request's keys come out sorted.
  for (const auto& call : calls) {
    EXPECT_EQ(call["env"], (json{{"HOME", "/home/kavro"}, {"PATH", engine.path_variable()},
                                 {"DOCKER_CONTEXT", "desktop-linux"}}));
  }
  const std::string input = calls[1]["stdin"];
  EXPECT_TRUE(input.starts_with(R"({"files":[{"path":"tests/__init__.py","sha256":")")) << input.substr(0, 80);
  EXPECT_TRUE(input.ends_with(R"("mcp_server":null,"mcp_server_sha256":null,"path":"","profile":"python_test"})"));
  EXPECT_EQ(calls[0]["stdin"], "");
}

TEST(ContainerRunnerTest, EachProfileRunsForReal) {
  Project project;
  project.put("app/main.py", "print('hola desde python')\n");
  project.put("app/main.js", "console.log('hola desde node');\n");
  project.put("test/sum.test.js", "const test = require('node:test');\ntest('a', () => {});\ntest('b', () => {});\n"
                                  "test('c', () => {});\n");
  project.put("test_p.py", "def test_one():\n    assert 1 + 1 == 2\n");
  project.put("notes/a.txt", "a b\nc");
  FakeEngine engine;

  auto script = run(project, engine, "python_script", "app/main.py");
  ASSERT_TRUE(script) << script.error();
  EXPECT_NE((*script)["stdout"].get<std::string>().find("\nhola desde python\n"), std::string::npos);
  EXPECT_EQ((*script)["test_count_observed"], nullptr);

  auto node = run(project, engine, "node_script", "app/main.js");
  ASSERT_TRUE(node) << node.error();
  EXPECT_NE((*node)["stdout"].get<std::string>().find("hola desde node"), std::string::npos);

  auto node_tests = run(project, engine, "node_test");
  ASSERT_TRUE(node_tests) << node_tests.error();
  EXPECT_EQ((*node_tests)["test_count_observed"], 3);

  auto pytest = run(project, engine, "python_pytest");
  ASSERT_TRUE(pytest) << pytest.error();
  EXPECT_EQ((*pytest)["test_count_observed"], 1);

  auto stats = run(project, engine, "mcp_text_stats", "notes/a.txt");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ((*stats)["mcp"]["source"], (json{{"bytes", 5}, {"path", "notes/a.txt"}, {"sha256", common::sha256_hex("a b\nc")}}));
  EXPECT_EQ((*stats)["source_manifest"].size(), 1u);
  const auto calls = engine.calls();
  const json request = json::parse(calls.at(calls.size() - 2)["stdin"].get<std::string>());
  EXPECT_EQ(request["mcp_server_sha256"], common::sha256_hex(text_stats_server_script()));
}

TEST(ContainerRunnerTest, RefusesBeforeTheEngineIsAsked) {
  Project project;
  project.put("a.py", "print(1)\n");
  FakeEngine engine;
  const std::string digest(64, 'a');
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::string profile;
    std::string target;
    std::string error;
  } cases[] = {
      {"cargo, before any variable", {}, "cargo_test", "", "EXECUTION_PROFILE_DENIED"},
      {"an unknown profile", environment_of(engine), "Python_test", "", "EXECUTION_PROFILE_DENIED"},
      {"an unsafe tool path", environment_of(engine), "mcp_text_stats", "../a.py", std::string(kMcpPathDenied)},
      {"no image", {"PATH=" + engine.path_variable()}, "python_test", "",
       "BLOCKED_SANDBOX_IMAGE_NOT_CONFIGURED: configure a locally available image by immutable digest"},
      {"an empty image", environment_of(engine, ""), "python_test", "", "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST"},
      {"a tag", environment_of(engine, "python:3.12"), "python_test", "", "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST"},
      {"63 digits", environment_of(engine, "img@sha256:" + std::string(63, 'a')), "python_test", "",
       "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST"},
      {"a g digit", environment_of(engine, "img@sha256:g" + std::string(63, 'a')), "python_test", "",
       "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST"},
      {"a 200-byte name", environment_of(engine, std::string(200, 'n') + "@sha256:" + digest), "python_test", "",
       "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST"},
      {"a leading dash", environment_of(engine, "-img@sha256:" + digest), "python_test", "",
       "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST"},
      {"no PATH", {"KAVRO_R8_SANDBOX_IMAGE=" + std::string(testing::kPinnedImage)}, "python_test", "",
       "BLOCKED_DOCKER_PATH_UNAVAILABLE"},
      {"no client", {"PATH=/nonexistent:relative", "KAVRO_R8_SANDBOX_IMAGE=" + std::string(testing::kPinnedImage)},
       "python_test", "", "BLOCKED_DOCKER_NOT_INSTALLED"},
  };
  for (const auto& c : cases) {
    auto observed = run_container(project.root(), c.profile, c.target, common::make_cancel_flag(), c.environment);
    ASSERT_FALSE(observed) << c.name;
    EXPECT_EQ(observed.error(), c.error) << c.name;
  }
  EXPECT_TRUE(engine.calls().empty());
  // Upper-case digits and a 199-byte name are a pinned image.
  EXPECT_TRUE(check_image_reference(std::string(199, 'n') + "@sha256:" + std::string(64, 'A')));
}

TEST(ContainerRunnerTest, FindsTheClientAsTheEngineWouldNotBeAskedOtherwise) {
  Project project;
  project.put("a.py", "print(1)\n");
  FakeEngine engine;
  TempDir linked;
  fs::create_symlink(engine.client(), linked.path() / "docker");
  // A linked client is passed over for the regular file further on.
  auto environment = environment_of(engine);
  environment[0] = "PATH=" + linked.path().string() + ":" + engine.path_variable();
  auto observed = run_container(project.root(), "python_script", "a.py", common::make_cancel_flag(), environment);
  ASSERT_TRUE(observed) << observed.error();

  fs::permissions(engine.client(), fs::perms::owner_read | fs::perms::owner_write);
  auto not_executable = run(project, engine, "python_script", "a.py");
  EXPECT_EQ(not_executable.error(), "BLOCKED_DOCKER_PROCESS_UNAVAILABLE");
}

TEST(ContainerRunnerTest, FailedRunsGiveTheirTextsAndTheContainerIsAlwaysRemoved) {
  Project project;
  project.put("tests/test_a.py", kTests);
  project.put("a.py", "print(1)\n");
  FakeEngine engine;
  const struct {
    const char* name;
    json inspect;
    json run;
    json rm;
    std::string profile;
    std::string target;
    std::string error;
    bool ran;
  } cases[] = {
      {"a windows image", {{"stdout", "windows\n"}}, {}, {}, "python_test", "",
       "BLOCKED_LOCAL_LINUX_IMAGE_OR_DAEMON_UNAVAILABLE: no pull attempted", false},
      {"a missing image", {{"stderr", "No such image\n"}, {"exit", 1}}, {}, {}, "python_test", "",
       "BLOCKED_LOCAL_LINUX_IMAGE_OR_DAEMON_UNAVAILABLE: no pull attempted", false},
      {"a script target of another suffix", {}, {}, {}, "python_script", "tests/test_a.js",
       "SCRIPT_NOT_IN_VALIDATED_SNAPSHOT", false},
      {"a failing run", {}, {{"stdout", "salida"}, {"stderr", "traza"}, {"exit", 3}}, {}, "python_test", "",
       "ISOLATED_EXECUTION_FAILED exit=Some(3): salida traza", true},
      {"exit zero without a count", {}, {{"stdout", "Ran 4 tests\n# tests 4\n"}, {"stderr", "Ran 4 tests\n"}}, {},
       "python_test", "", "TEST_EXECUTION_NOT_OBSERVED_OR_ZERO_TESTS: exit zero alone is insufficient", true},
      {"a zero count", {},
       {{"stdout", "KAVRO_UNITTEST_OBSERVED {\"tests_run\": 0, \"failures\": 0, \"errors\": 0, \"exit_code\": 0}\n"}}, {},
       "python_test", "", "TEST_EXECUTION_NOT_OBSERVED_OR_ZERO_TESTS: exit zero alone is insufficient", true},
      {"a forged tool receipt", {}, {{"stdout", "KAVRO_MCP_OBSERVED {}\n"}}, {}, "mcp_text_stats", "a.py",
       "MCP_RECEIPT_IDENTITY_INVALID", true},
      {"70,000 bytes of output", {}, {{"stdout", std::string(70000, 'x')}}, {}, "python_script", "a.py",
       "EXECUTION_OUTPUT_LIMIT", true},
      {"secret-like output", {}, {{"stdout", "-----BEGIN PRIVATE KEY-----"}}, {}, "python_script", "a.py",
       "EXECUTION_SENSITIVE_OUTPUT_BLOCKED", true},
      {"removal refused after a failed run", {}, {{"exit", 3}}, {{"stderr", "daemon busy\n"}, {"exit", 1}}, "python_script",
       "a.py", "EXECUTION_CLEANUP_UNCONFIRMED: inspect owned container NAME; no automatic retry", true},
      {"removal confirmed by the engine", {}, {{"stdout", "ok\n"}}, {{"exit", 0}}, "python_script", "a.py", "", true},
  };
  for (const auto& c : cases) {
    engine.answer("inspect", c.inspect.empty() ? json{{"stdout", "linux\n"}} : c.inspect);
    engine.answer("run", c.run.empty() ? json{{"mode", "real"}} : c.run);
    engine.answer("rm", c.rm.empty() ? json{{"stderr", "Error: No such container: x\n"}, {"exit", 1}} : c.rm);
    const std::size_t before = engine.calls().size();
    auto observed = run(project, engine, c.profile, c.target);
    auto calls = engine.calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(calls.size(), c.ran ? 3u : 1u) << c.name;
    std::string error = c.error;
    if (c.ran) {
      const std::string name = calls[1]["argv"][5];
      EXPECT_EQ(calls[2]["argv"], (json{"container", "rm", "--force", name})) << c.name;
      if (auto at = error.find("NAME"); at != std::string::npos) error.replace(at, 4, name);
    }
    if (error.empty()) {
      EXPECT_TRUE(observed) << c.name << ": " << observed.error();
    } else {
      ASSERT_FALSE(observed) << c.name;
      EXPECT_EQ(observed.error(), error) << c.name;
    }
  }
}

TEST(ContainerRunnerTest, AHungEngineIsEndedAndNothingIsLeftRunning) {
  Project project;
  project.put("a.py", "print(1)\n");
  FakeEngine engine;
  engine.answer("inspect", {{"mode", "hang"}});
  EXPECT_EQ(run(project, engine, "python_script", "a.py").error(), "EXECUTION_TIMEOUT");

  engine.answer("inspect", {{"stdout", "linux\n"}});
  engine.answer("run", {{"mode", "hang"}});
  auto cancel = common::make_cancel_flag();
  std::thread stop([&] {
    while (engine.calls().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel->store(true);
  });
  EXPECT_EQ(run(project, engine, "python_script", "a.py", cancel).error(), "EXECUTION_CANCELLED");
  stop.join();
  EXPECT_EQ(engine.calls().back()["argv"][0], "container");

  cancel->store(false);
  auto already = common::make_cancel_flag();
  already->store(true);
  EXPECT_EQ(run(project, engine, "python_script", "a.py", already).error(), "EXECUTION_CANCELLED");
}

}  // namespace
}  // namespace kavro::execution
