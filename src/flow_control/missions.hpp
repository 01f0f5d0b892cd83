#pragma once
// Plan missions: creation from a plan of stages and flow controls, the stored update that keeps
// a cancelled mission cancelled, cancel, and the stage-by-stage advance.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/flow_control.hpp"
#include "agent/mission.hpp"
#include "agent/mission_step.hpp"
#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

inline constexpr std::size_t kPlanStageLimit = 64;
inline constexpr std::size_t kMissionLimit = 500;
inline constexpr std::size_t kObjectiveLimit = 16'000;

// Checks the plan whole and records it as a READY mission, or refuses it with nothing stored.
// Every text the mission keeps is screened for credentials first: each stage's proposal
// ("Contenido sensible rechazado antes de persistir"), the controls ("Contenido sensible en
// controles") and the objective, by both secret detectors ("Objetivo inválido").
std::expected<agent::Mission, std::string> mission_create_from_plan(AgentRuntime& runtime,
                                                                    std::string_view conversation,
                                                                    const std::string& objective,
                                                                    std::vector<agent::MissionStep> steps,
                                                                    std::vector<agent::FlowControl> controls);

// Stores `mission` whole (a cancelled mission stays cancelled), drops the task approvals of a
// stopped run, records the mission event and saves.
std::expected<agent::Mission, std::string> mission_store_update(AgentRuntime& runtime, const agent::Mission& mission);

std::expected<agent::Mission, std::string> mission_cancel(AgentRuntime& runtime, std::string_view conversation,
                                                          std::string_view mission_id);

// A stop answers what waits for the person: the chat's missions (every chat's without one) whose
// status is WAITING_APPROVAL, adaptive or not, become CANCELLED, each with its mission event, and
// their task approvals go. In memory only, under the journal lock the caller holds; the caller
// saves. Answers how many were cancelled.
std::size_t missions_cancel_waiting(AgentJournalState& state, const std::optional<std::string>& conversation);

}  // namespace kavro::flow_control
