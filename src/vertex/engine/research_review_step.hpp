#pragma once
// The research review of a candidate final answer: an answer to a request for deep research that
// rests on at least two pages the agent read itself is reviewed for its citations and facts
// against those pages, within the turn's thirty minutes. A turn that wrote a long document is
// not reviewed here: the document is its deliverable.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// What the review left: its outcome (the reviewed answer or the reason it did not complete), the
// tokens its own calls used and an earlier full draft it kept (null when none).
struct ResearchReviewRun {
  std::expected<nlohmann::json, std::string> outcome;
  std::uint64_t tokens = 0;
  nlohmann::json preserved_draft;
};

// Nothing when no review is due; otherwise announces "Revisando citas y hechos" and runs the
// review of `answer`'s content, or gives the outcome "RESEARCH_REVIEW_TIME_BUDGET" without a
// call when the turn's time is used up. "Plan ocupado" when the plan's lock was abandoned.
std::expected<std::optional<ResearchReviewRun>, std::string> run_research_review(TurnState& state,
                                                                                 const nlohmann::json& answer);

}  // namespace kavro::vertex
