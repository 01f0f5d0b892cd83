#pragma once
// The background supervisor's question to the conversation store: is there work that should
// keep the process alive?
#include "common/wall_clock.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex::schedule {

// An entry due within this span counts as pending work.
inline constexpr std::uint64_t kDueSoonMs = 60'000;

// True when a chat turn runs, some entry is RUNNING, or (unless `yield`) an authorised
// background entry is READY and due within 60 s; also true while the store's lock is poisoned.
// With `yield`, the running turns are first asked to stop (they count until they have).
bool vertex_background_work_pending(VertexState& state, const common::WallClock& clock, bool yield);

}  // namespace kavro::vertex::schedule
