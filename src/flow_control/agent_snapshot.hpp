#pragma once
// AgentSnapshot: the read-only view of one chat's agent state, as the agent commands answer it:
// its mode, its live grant's folder and end, and its operations, missions and events in journal
// order.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "agent/mission.hpp"
#include "agent/mode.hpp"
#include "agent/operation.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::flow_control {

struct AgentSnapshot {
  agent::Mode mode = agent::Mode::Ask;       // the chat's effective mode
  std::optional<std::string> root;           // the live grant's folder; null without one
  std::optional<std::uint64_t> expires;      // that grant's end, ms since the epoch; null without one
  std::vector<agent::Operation> operations;  // the chat's
  std::vector<agent::Mission> missions;      // the chat's
  std::vector<records::JsonValue> events;    // the chat's events as the journal stores them
  std::optional<bool> root_missing;          // with a root: whether that folder is gone; left out without
};
const records::RecordTable& record_table(std::type_identity<AgentSnapshot>);

}  // namespace kavro::flow_control
