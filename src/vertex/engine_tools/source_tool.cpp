// The excerpt step: another range of a page the turn already read, served from what the web
// read kept, with no new request to the site.
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "flow_control/receipts.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

ToolStepResult run_source_tool(ToolStepContext& context, const json& args) {
  const std::string_view operation_id = records::text_or_empty(member(args, "operation_id"));
  const bool read_in_turn =
      std::any_of(context.observations.begin(), context.observations.end(), [operation_id](const agent::Operation& op) {
        return op.id == operation_id && op.proposal.capability == records::capability::kWebRead;
      });
  if (!read_in_turn) return json{{"error", kForeignSource}, {"status", kSourceNotRead}};
  // A start or limit that is not a whole number of zero or more is out of range, and refused so.
  const std::uint64_t start =
      records::non_negative_integer(member(args, "start")).value_or(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t limit = records::non_negative_integer(member(args, "limit")).value_or(0);
  auto excerpt = flow_control::agent_read_source_excerpt(context.agent_runtime, context.conversation_id, operation_id,
                                                         start, limit);
  if (!excerpt) return json{{"error", std::move(excerpt.error())}, {"status", kSourceNotRead}};
  return std::move(*excerpt);
}

}  // namespace kavro::vertex
