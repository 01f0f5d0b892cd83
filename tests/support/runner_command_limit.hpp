#pragma once
// The workspace runner with a shorter limit on its profile's command than its own 55 s, so that
// a command running past its limit is tested in milliseconds: the same program, the limit line
// alone replaced. None when the runner does not set its limit in exactly that line, so that a
// test never runs with a limit it did not ask for.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kavro::testing {

inline constexpr std::string_view kRunnerCommandLimitLine = "\nCOMMAND_LIMIT = 55\n";

inline std::optional<std::string> workspace_runner_with_command_limit(std::string_view runner,
                                                                      std::chrono::milliseconds limit) {
  const std::size_t at = runner.find(kRunnerCommandLimitLine);
  if (at == std::string_view::npos || runner.find(kRunnerCommandLimitLine, at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string text(runner);
  text.replace(at, kRunnerCommandLimitLine.size(), fmt::format("\nCOMMAND_LIMIT = {} / 1000\n", limit.count()));
  return text;
}

}  // namespace kavro::testing
