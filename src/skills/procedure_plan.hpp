#pragma once
// Turning a request to run a built-in procedure in a chat into a mission of fixed stages: the
// arguments are checked strictly, the chat must hold a live folder grant, and the mission names
// the procedure's bundle digest. Nothing runs here; the mission engine runs the stages.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/mission.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::skills {

inline constexpr std::size_t kSkillArgumentsMaxBytes = 8'192;
inline constexpr std::size_t kReportPathMaxBytes = 512;

// The review procedure's arguments.
struct SkillArguments {
  std::string path;                      // only the empty text is accepted
  std::string output = "review-report.md";
};

// The review arguments: an object of at most 8,192 bytes with only `path` and `output`, texts,
// `path` empty and `output` a relative Markdown path that names nothing protected or secret.
std::expected<SkillArguments, std::string> skill_arguments_check(const nlohmann::json& args);

// Creates the mission of procedure `skill` with `args` in `conversation` and records the skill
// it runs. No mission is made unless every check passes.
std::expected<agent::Mission, std::string> builtin_procedure_plan(flow_control::AgentRuntime& runtime,
                                                                  std::string_view conversation, std::string_view skill,
                                                                  const nlohmann::json& args);

}  // namespace kavro::skills
