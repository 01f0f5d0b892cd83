#pragma once
// The gateway request: what the interface sends when it wants one governed answer from a
// provider model (the `request` of `gateway_generate`, and the draft of the snapshot's
// eligibility preview).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "records/record.hpp"

namespace kavro::gateway {

// How the model is chosen.
inline constexpr std::string_view kModeAutomatic = "automatic";
inline constexpr std::string_view kModeLocal = "local";
inline constexpr std::string_view kModeManual = "manual";

// The kind of output wanted.
inline constexpr std::string_view kKindSimpleAnswer = "SIMPLE_ANSWER";
inline constexpr std::string_view kKindFlow = "FLOW";
inline constexpr std::string_view kKindBlueprint = "BLUEPRINT";

// Read in the object form (every key one of the nine fields; any other key is refused with
// the list of the nine) or the array form of exactly nine values. The record has no defaults:
// the three optional fields may be null or left out of an object, and must be present (null
// at least) in an array. The bounds of each field are checked by the commands, not here.
struct Request {
  std::string workspace;                    // safe identifier: selects policy, notes, history
  std::string session;                      // the conversation within the workspace
  std::string request_id;                   // key of the in-flight registry and its traces
  std::string message;                      // the user's question or instruction
  std::string mode;                         // "automatic", "local" or "manual"
  std::optional<std::string> manual_model;  // "provider/model_id" in manual mode
  std::string kind;                         // "SIMPLE_ANSWER", "FLOW" or "BLUEPRINT"
  std::optional<std::string> file;          // relative to the authorised root `root_id`
  std::optional<std::string> root_id;

  bool operator==(const Request&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Request>);

std::expected<Request, std::string> request_read_json(std::string_view text);
std::expected<Request, std::string> request_from_json_value(const nlohmann::json& value);

// The key of a request's conversation in the state's history: workspace, ':', session.
std::string history_key(std::string_view workspace, std::string_view session);

// True when `key` names a conversation of `workspace` (it begins with the workspace and ':').
bool history_key_of_workspace(std::string_view key, std::string_view workspace);

}  // namespace kavro::gateway
