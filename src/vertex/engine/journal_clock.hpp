#pragma once
// The wall clock the agent journal stamps its records with: the names and ids a turn makes from
// the time (a report's name, a document panel's id) follow the same time as the journal.
#include <memory>

#include "common/wall_clock.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::vertex {

// The journal's clock; the system's clock when the journal has none or there is no runtime.
std::shared_ptr<const common::WallClock> journal_clock(flow_control::AgentRuntime* runtime);

}  // namespace kavro::vertex
