/*
 * Supports single model calls and the reading of their results. One function copies a
 * GenerationCall's settings into GenerateOptions and hands them to the request builder, whose
 * messages flow to the call's event channel through a sink. The other functions keep no state: two
 * walk a turn's operations with the same predicate, so the count and the stepping agree on what a
 * completed web read is, and two search or filter JSON.
 */
#include "vertex/generation/turn_call_support.hpp"

#include <nlohmann/json.hpp>

#include "records/capability.hpp"
#include "vertex/generation/generate_request.hpp"
#include "vertex/generation/tool_name.hpp"

namespace kavro::vertex {
namespace {

namespace capability = records::capability;

bool is_completed_web_read(const agent::Operation& operation) {
  return operation.proposal.capability == capability::kWebRead &&
         operation.status == records::OperationStatus::COMPLETED;
}

}  // namespace

std::expected<nlohmann::json, GenerationError> turn_generate_future(CloudConnection& cloud, const nlohmann::json& contents,
                                                                    const GenerationCall& call) {
  GenerateOptions options;
  options.access_token = call.access_token;
  options.model = call.model;
  options.thinking_level = call.thinking_level;
  options.stop_flag = call.stop_flag;
  // The sink holds `call` by reference, so it may run only while the caller's object lives. The
  // send's result is dropped, so a failed send does not end the generation from here.
  options.sink = [&call](const nlohmann::json& message) { (void)on_event_channel_send(call.events, message); };
  options.offer_tools = call.offer_tools;
  options.search_only = call.search_only;
  options.all_capabilities = call.all_capabilities;
  return build_generate_request(cloud, contents, options);
}

std::size_t completed_web_read_count(std::span<const agent::Operation> operations) {
  std::size_t count = 0;
  for (const auto& operation : operations) {
    if (is_completed_web_read(operation)) ++count;
  }
  return count;
}

bool next_completed_web_read(std::span<const agent::Operation> operations, std::size_t& position) {
  while (position < operations.size()) {
    // The increment happens before the return, so the next call resumes after the match. With
    // reads completed at indexes 0 and 2 of three operations, successive calls from 0 leave
    // `position` at 1, then 3, then return false.
    if (is_completed_web_read(operations[position++])) return true;
  }
  position = operations.size();
  return false;
}

nlohmann::json* find_mission_declaration(nlohmann::json& declarations) {
  if (!declarations.is_array()) return nullptr;
  for (auto& declaration : declarations) {
    if (!declaration.is_object()) continue;
    const auto name = declaration.find("name");
    if (name != declaration.end() && name->is_string() && name->get_ref<const std::string&>() == tool_name::kMission) {
      // Points into the caller's array, so edits through it change the request itself; growing or
      // replacing the array invalidates it.
      return &declaration;
    }
  }
  return nullptr;
}

nlohmann::json parts_without_function_calls(const nlohmann::json& parts) {
  nlohmann::json kept = nlohmann::json::array();
  if (!parts.is_array()) return kept;
  for (const auto& part : parts) {
    if (part.is_object() && part.contains("functionCall")) continue;
    kept.push_back(part);
  }
  return kept;
}

std::string plan_busy_error() { return std::string(kPlanBusy); }

}  // namespace kavro::vertex
