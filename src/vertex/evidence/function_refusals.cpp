/*
 * Builds the refusal parts through one shared helper, so the three public builders differ only in
 * their error text.
 */
#include "vertex/evidence/function_refusals.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

json refuse_all(const json& calls, std::string_view error) {
  json parts = json::array();
  if (!calls.is_array()) return parts;
  for (const auto& call : calls) {
    // Starts as null so that a call that is not an object, or has no name, still gets its part;
    // skipping it would shift the later parts against their calls.
    json name = nullptr;
    if (call.is_object()) {
      if (auto found = call.find("name"); found != call.end()) name = *found;
    }
    parts.push_back({{"functionResponse",
                      {{"name", std::move(name)},
                       {"response", {{"error", std::string(error)}, {"status", "NOT_DISPATCHED"}}}}}});
  }
  return parts;
}

}  // namespace

json function_response_generation_interrupted(const json& calls) {
  return refuse_all(calls, kGenerationInterruptedRefusal);
}

json function_response_text_only_continuation(const json& calls) {
  return refuse_all(calls, kTextOnlyContinuationRefusal);
}

json function_response_batch_limit(const json& calls) { return refuse_all(calls, kBatchLimitRefusal); }

}  // namespace kavro::vertex
