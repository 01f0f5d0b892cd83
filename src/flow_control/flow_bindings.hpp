#pragma once
// The rules of a mission's flow controls and their application to a stage about to run: every
// control checked against the mission's stages, a (source, pointer) pair checked against a
// stage's direct dependencies, a pair resolved in the observed result of a completed dependency,
// and a control applied to a copy of its stage's proposal. Pure functions of what they are given.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/flow_control.hpp"
#include "agent/mission_step.hpp"
#include "agent/operation.hpp"
#include "agent/proposal.hpp"

namespace kavro::flow_control {

inline constexpr std::size_t kControlLimit = 64;
inline constexpr std::size_t kBindingLimit = 3;
inline constexpr std::size_t kPointerLimit = 512;
inline constexpr std::size_t kEqualsLimit = 4096;
inline constexpr std::size_t kAffixLimit = 4096;
inline constexpr std::size_t kBoundValueLimit = 262'144;

// The first refusal among the mission's controls, or nothing.
std::expected<void, std::string> flow_controls_validate(const std::vector<agent::MissionStep>& steps,
                                                        const std::vector<agent::FlowControl>& controls);

// Whether `source` is one of `dependencies` and `pointer` a JSON Pointer of at most 512 bytes.
std::expected<void, std::string> flow_control_pointer_check(const std::vector<std::string>& dependencies,
                                                            std::string_view source, std::string_view pointer);

// The value at `pointer` in the result of the first completed observed operation of the
// completed stage `source`. `operations` are the chat's operations in journal order.
std::expected<const nlohmann::json*, std::string> flow_binding_resolve(
    std::string_view source, std::string_view pointer, const std::vector<agent::MissionStep>& steps,
    const std::vector<agent::Operation>& operations);

// `control` applied to `proposal` (its stage's): nullopt when the condition does not hold, else a
// copy of the proposal with its bound fields filled in. `proposal` itself is never changed.
std::expected<std::optional<agent::Proposal>, std::string> flow_binding_validate(
    const agent::FlowControl& control, const std::vector<agent::MissionStep>& steps,
    const std::vector<agent::Operation>& operations, const agent::Proposal& proposal);

}  // namespace kavro::flow_control
