#pragma once
// The two sinks a chat turn stacks on its channel to fill the turn's record (outermost first):
// the stage-log sink, which keeps the turn's process log, and the media sink, which keeps the
// media the turn generated. The turn reads both lists when it writes the assistant message.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/guarded.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// A list of JSON values under its own lock, shared between a sink and its owner.
using SharedJsonList = common::Guarded<std::vector<nlohmann::json>>;

inline constexpr const char* kRecordBusy = "Registro ocupado";

// For every message whose `media` is an object, a copy goes to `media` (skipped when the lock
// was poisoned). Every message object is passed on.
EventChannel media_sink(std::shared_ptr<SharedJsonList> media, EventChannel target);

// Records progress lines: a message whose `stage` is a non-empty string other than
// "voice_reply_ready" and whose `kind` is not "status". A recorded line adds a process event
// {kind, operation, source "NATIVE_RUNTIME_STAGE", status, text, timestamp} unless the last
// event has the same text, and reaches `target` with `timestamp` added. With the list's lock
// poisoned the delivery fails with "Registro ocupado" and the message goes no further. Other
// messages pass unchanged. `now_ms` reads the wall clock (milliseconds since the Unix epoch).
EventChannel stage_log_sink(std::shared_ptr<SharedJsonList> process_events, EventChannel target,
                            std::function<std::uint64_t()> now_ms);

}  // namespace kavro::vertex
