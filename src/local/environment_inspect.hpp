#pragma once
// Which developer tools are present and which version each reports.
#include "local/tool_runner.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

#include <map>
#include <string>
#include <type_traits>

namespace kavro::local {

KAVRO_ENUM(ToolState, AVAILABLE, UNAVAILABLE);

// One developer tool: "AVAILABLE" with the trimmed version text, or "UNAVAILABLE" with the
// runner's code.
struct ToolPresence {
  std::string detail;
  ToolState state = ToolState::UNAVAILABLE;
};
const records::RecordTable& record_table(std::type_identity<ToolPresence>);

// The machine and its tools (docker, git, node, python, rust, wsl); nothing is run for the
// person: `execution` is "NOT_AUTHORIZED".
struct EnvironmentFacts {
  std::string architecture;
  std::string execution{"NOT_AUTHORIZED"};
  std::string os{"linux"};
  std::map<std::string, ToolPresence> tools;
};
const records::RecordTable& record_table(std::type_identity<EnvironmentFacts>);

// Probes every tool; a failing probe marks only its own entry.
EnvironmentFacts environment_inspect_run(const ToolContext& context);

}  // namespace kavro::local
