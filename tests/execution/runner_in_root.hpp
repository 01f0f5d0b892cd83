#pragma once
// The embedded workspace runner run for real, as the image would run it: python3 -I -c RUNNER in
// a throw-away root (throwaway_root.sh), the request on its standard input. A test may run
// another text of the runner (the built-in one with a shorter limit on its command).
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>

#include "common/child_process.hpp"
#include "common/digest.hpp"
#include "execution/sandbox_scripts.hpp"

namespace kavro::testing {

struct RunnerRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline nlohmann::json snapshot_file(const std::string& path, const std::string& text) {
  return {{"path", path}, {"text", text}, {"sha256", common::sha256_hex(text)}};
}

inline RunnerRun run_runner_in_root(const nlohmann::json& request,
                                    std::string_view runner = execution::workspace_runner_script(),
                                    std::chrono::seconds limit = std::chrono::seconds(120)) {
  common::ChildSpec spec;
  spec.program = KAVRO_THROWAWAY_ROOT;
  spec.args = {"python3", "-I", "-c", std::string(runner)};
  spec.env = {"PATH=/usr/bin:/bin"};
  spec.stdin_bytes = request.dump();
  spec.stdout_spec = {common::OutputMode::Capture, 1 << 20};
  spec.stderr_spec = {common::OutputMode::Capture, 1 << 20};
  spec.time_limit = limit;
  auto run = common::run_child(spec);
  if (!run || run->end != common::ChildEnd::Exited) return {};
  return {run->exit_code, run->out, run->err};
}

}  // namespace kavro::testing
