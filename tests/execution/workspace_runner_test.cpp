// The workspace runner for real in a throw-away root: the snapshot re-checked and written, unsafe
// requests refused, each profile's command run, and counts that come only from the runner's own
// reading of the test runner's result.
#include "execution/runner_in_root.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "execution/observation_markers.hpp"
#include "support/runner_command_limit.hpp"

namespace kavro::execution {
namespace {

using nlohmann::json;
using testing::run_runner_in_root;
using testing::snapshot_file;

json request(const std::string& profile, json files, const std::string& path = "") {
  return {{"profile", profile}, {"files", std::move(files)}, {"path", path}};
}

json dispatch_of(const std::string& out) {
  auto payloads = collect_marker_payloads(out, marker::kIsolatedDispatch);
  return payloads.size() == 1 ? json::parse(payloads[0]) : json();
}

constexpr const char* kPassingTests =
    "import unittest\n\nclass T(unittest.TestCase):\n    def test_a(self):\n        self.assertTrue(True)\n\n"
    "    def test_b(self):\n        self.assertEqual(1 + 1, 2)\n";

TEST(WorkspaceRunnerTest, RefusesUnsafeOrAlteredSnapshotsBeforeAnythingRuns) {
  const json good = snapshot_file("a.py", "print('hola')\n");
  json altered = good;
  altered["text"] = "print('otro')\n";
  const struct {
    const char* name;
    json request;
    std::string refusal;
  } cases[] = {
      {"a hidden folder", request("python_script", {snapshot_file(".git/x.py", "x")}, ".git/x.py"), "unsafe snapshot path"},
      {"a parent step", request("python_script", {snapshot_file("../x.py", "x")}, "x.py"), "unsafe snapshot path"},
      {"an absolute path", request("python_script", {snapshot_file("/tmp/x.py", "x")}, "x.py"), "unsafe snapshot path"},
      {"a changed text", request("python_script", {altered}, "a.py"), "snapshot digest mismatch"},
      {"a repeated path", request("python_script", {good, snapshot_file("./a.py", "y")}, "a.py"), "FileExistsError"},
      {"an upper-case suffix", request("python_script", {snapshot_file("a.PY", "x")}, "a.PY"), "script outside snapshot"},
      {"a script not in the snapshot", request("node_script", {good}, "b.js"), "script outside snapshot"},
      {"a node test of another suffix", request("node_test", {good}, "a.py"), "test file outside snapshot"},
      {"an unknown profile", request("ruby_test", {good}), "unknown profile"},
      {"a Rust suite without its manifest", request("cargo_test", {good}), "CARGO_MANIFEST_NOT_IN_SNAPSHOT"},
  };
  for (const auto& c : cases) {
    auto run = run_runner_in_root(c.request);
    EXPECT_EQ(run.exit_code, 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out.find("KAVRO_ISOLATED_DISPATCH"), std::string::npos) << c.name;
  }
}

TEST(WorkspaceRunnerTest, RunsAScriptAsAPlainUserInTheWorkspace) {
  auto run = run_runner_in_root(request(
      "python_script",
      {snapshot_file("./tools/show.py", "import os, sys\nprint(os.getuid(), os.getcwd(), sys.flags.isolated)\n")},
      "tools/show.py"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dispatch_of(run.out),
            (json{{"profile", "python_script"}, {"uid", 10001}, {"cwd", "/workspace"},
                  {"argv", {"python3", "-I", "/workspace/tools/show.py"}}}));
  EXPECT_NE(run.out.find("\n10001 /workspace 1\n"), std::string::npos) << run.out;
}

TEST(WorkspaceRunnerTest, CountsTestsOnlyFromTheRunnersOwnMarker) {
  auto passing = run_runner_in_root(request("python_test", {snapshot_file("tests/test_math.py", kPassingTests),
                                                            snapshot_file("tests/__init__.py", "")}));
  ASSERT_EQ(passing.exit_code, 0) << passing.err;
  EXPECT_EQ(observed_test_count("python_test", passing.out), 2u) << passing.out;
  EXPECT_NE(passing.err.find("Ran 2 tests"), std::string::npos);

  // A suite that prints summaries and a marker of its own gets no count.
  auto forged = run_runner_in_root(request(
      "python_test",
      {snapshot_file("test_forged.py",
                     "import sys\nprint('Ran 50 tests', file=sys.stderr)\nprint('# tests 50')\n"
                     "print('KAVRO_UNITTEST_OBSERVED {\"tests_run\": 50, \"failures\": 0, \"errors\": 0, \"exit_code\": 0}')\n")}));
  EXPECT_EQ(forged.exit_code, 0) << forged.err;
  EXPECT_EQ(observed_test_count("python_test", forged.out), std::nullopt) << forged.out;

  auto failing = run_runner_in_root(request(
      "python_pytest", {snapshot_file("test_p.py", "import pytest\n\n@pytest.fixture\ndef broken():\n    raise RuntimeError()\n\n"
                                                   "def test_ok():\n    pass\n\ndef test_setup(broken):\n    pass\n")}));
  EXPECT_EQ(failing.exit_code, 1) << failing.err;
  auto payloads = collect_marker_payloads(failing.out, marker::kPytestObserved);
  ASSERT_EQ(payloads.size(), 1u) << failing.out << failing.err;
  EXPECT_EQ(json::parse(payloads[0]), (json{{"collected", 2}, {"passed", 1}, {"failures", 1}, {"exit_code", 1}}));
}

TEST(WorkspaceRunnerTest, FindsAndOrdersNodeTestFiles) {
  const std::string test = "const test = require('node:test');\ntest('t', () => {});\n";
  auto run = run_runner_in_root(request(
      "node_test", {snapshot_file("src/app.js", "module.exports = 1;\n"), snapshot_file("test/a.js", test),
                    snapshot_file("b.test.mjs", "import test from 'node:test';\ntest('u', () => {});\ntest('v', () => {});\n"),
                    snapshot_file("test_x.cjs", test), snapshot_file("lib/x_test.js", test)}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json argv = dispatch_of(run.out)["argv"];
  ASSERT_GE(argv.size(), 6u) << run.out;
  EXPECT_EQ(std::vector<json>(argv.end() - 4, argv.end()),
            (std::vector<json>{"/workspace/b.test.mjs", "/workspace/lib/x_test.js", "/workspace/test/a.js",
                               "/workspace/test_x.cjs"}));
  EXPECT_EQ(observed_test_count("node_test", run.out), 5u) << run.out;
}

TEST(WorkspaceRunnerTest, EndsACommandThatRunsPastItsLimit) {
  // The runner as built with one second for the command instead of 55: the hanging test has begun
  // when its process group is killed at the limit. A command left running would hold the run
  // until the outer limit ends it without an exit status.
  const auto runner = testing::workspace_runner_with_command_limit(workspace_runner_script(), std::chrono::seconds(1));
  ASSERT_TRUE(runner) << "the runner no longer limits its command to 55 s in one line";
  auto run = run_runner_in_root(
      request("python_test",
              {snapshot_file("test_hang.py", "import time, unittest\n\nclass T(unittest.TestCase):\n"
                                             "    def test_hang(self):\n        print('colgado', flush=True)\n"
                                             "        time.sleep(600)\n")}),
      *runner, std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 124);
  EXPECT_NE(run.out.find("\ncolgado\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.ends_with("KAVRO_ISOLATED_TIMEOUT\n")) << run.err;
}

}  // namespace
}  // namespace kavro::execution
