#pragma once
// The public sentence the user sees for each operation the agent proposes or has run: intent for
// a bare proposal, a request for approval while it waits, what was observed once it completed,
// and what failed and what comes next. The sentence never claims more than the record shows.
#include <string>

#include "agent/operation.hpp"
#include "agent/proposal.hpp"

namespace kavro::vertex {

// One Spanish sentence (or two) ending in a full stop. `operation` is the record submitted for
// the proposal, when it exists. Never fails: a missing or malformed result value only changes the
// wording.
std::string vertex_progress_narration(const agent::Proposal& proposal, const agent::Operation* operation = nullptr);

}  // namespace kavro::vertex
