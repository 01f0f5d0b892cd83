#pragma once
// The private channel of one delegated specialist. Its streamed text never reaches the
// interface: it is kept in the specialist's buffer and published to the agent journal as the
// specialist's running progress, the first fragment at once and then at most once per 512 new
// bytes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/guarded.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

struct SpecialistBuffer {
  std::string text;          // everything the specialist streamed
  std::size_t recorded = 0;  // bytes of `text` the last journal record reached
};

using SharedSpecialistBuffer = common::Guarded<SpecialistBuffer>;

inline constexpr const char* kSpecialistBusy = "Subagente ocupado";
inline constexpr std::size_t kSpecialistPublishBytes = 512;

// Publishes one progress record for the specialist (the journal's registration with status
// "RUNNING"); success, or the journal's error text.
using SpecialistPublish = std::function<EventDelivery(const nlohmann::json& record)>;

struct SpecialistSinkSetup {
  std::string agent_id;
  std::string mission_id;
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<SharedSpecialistBuffer> buffer;
  SpecialistPublish publish;
  // The monotonic clock that `started` was read from; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// On a `text` string: appends it to the buffer ("Subagente ocupado" when its lock was poisoned);
// when nothing was recorded yet, or at least 512 bytes came since the last record, publishes
// {agent_id, capability_grants [], coverage "PUBLIC_OUTPUT_STREAM_PARTIAL", duration_ms,
// mission_id, result_delta} while holding the buffer, and on success moves the recorded length
// to the end. A failed publication is the delivery's failure. Nothing is ever passed on.
EventChannel specialist_sink(SpecialistSinkSetup setup);

}  // namespace kavro::vertex
