#pragma once
// Small operations around a model call of the turn: the one call without retries, the count of
// completed web reads, the mission declaration lookup, the parts of a reply without its
// function calls, and the plan's busy text.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/generation/generation_driver.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kPlanBusy = "Plan ocupado";

// One model call without retries (the compaction and the checkpoint synthesis): one
// build_generate_request with the call's inputs, the builder's own output budget and the standard
// system text; its GenerationResult or failure, unchanged. call.max_output_tokens and
// call.streamed_text are not used.
std::expected<nlohmann::json, GenerationError> turn_generate_future(CloudConnection& cloud, const nlohmann::json& contents,
                                                                    const GenerationCall& call);

// The operations whose proposal capability is exactly "web_read" and status exactly "COMPLETED".
std::size_t completed_web_read_count(std::span<const agent::Operation> operations);

// From `position`: true with `position` just past the next completed web read; false with
// `position` at the end.
bool next_completed_web_read(std::span<const agent::Operation> operations, std::size_t& position);

// The first declaration of a request's function declarations whose `name` is the string
// "kavro_mission" exactly; null when none is (declarations without a string name are skipped).
nlohmann::json* find_mission_declaration(nlohmann::json& declarations);

// Copies of the reply's parts that hold no `functionCall` member (whatever its value), in order.
nlohmann::json parts_without_function_calls(const nlohmann::json& parts);

// "Plan ocupado": the turn's plan lock was left poisoned.
std::string plan_busy_error();

}  // namespace kavro::vertex
