#pragma once
// The generation driver: one model call of the agent (a round of the turn, the search step, the
// document message, deep research, the long-document writers), made robust around single
// attempts of build_generate_request_specialist by the rules of generation_retries.hpp. It waits out rate
// limits and tells the user how long, moves to another model when one is limited or slow, clears
// text a failed attempt had shown before the call is repeated, answers a stop within 80 ms while
// it waits, and rewords the final failure to say that retries were made. It adds nothing to a
// successful result.
//
// The calls block their caller (a task of the asynchronous runtime) until the call ends.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/wait_clock.hpp"
#include "vertex/generation/generation_error.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// The inputs of one model call besides its contents.
struct GenerationCall {
  std::optional<std::uint64_t> max_output_tokens;  // the builder's own budget when absent
  std::string access_token;
  std::string model;           // the model of the first attempt
  std::string thinking_level;  // "MINIMAL", "LOW", "MEDIUM" or "HIGH"
  const std::atomic<bool>* stop_flag = nullptr;  // the chat's stop; only read
  // The call's event channel: streamed text, notices and stream resets.
  EventChannel events;
  // The text shown so far for this call, when the caller keeps it: the caller's recording
  // channel (in `events`) appends to it, and the driver empties it before a repeat.
  std::shared_ptr<SharedText> streamed_text;
  bool offer_tools = false;
  bool search_only = false;       // Google Search is the only tool; no slow-connection fallback
  bool all_capabilities = false;  // the agent's further tools
  // Contents already written, sent before `contents` in every attempt; borrowed for the call.
  const WrittenContents* written_contents = nullptr;
};

// Runs the call: the GenerationResult of the first attempt that succeeds, or the error text.
// Each attempt sends a fresh copy of `contents`. Before a repeat, a holder with text is emptied
// and {"stream_reset": true} sent while it is held, so no text slips in between; an empty or
// poisoned holder sends nothing.
std::expected<nlohmann::json, std::string> stream_generate(CloudConnection& cloud, common::WaitClock& clock,
                                                           const nlohmann::json& contents, const GenerationCall& call);

// The specialist driver, the same run: the long analysis calls of the research review (at
// "HIGH", with its text-capture sink in `events` and that sink's text as `streamed_text`) and of
// the fact audit (at "MEDIUM", a discarding channel and no capture text), both with 65,000
// output tokens and the three switches clear. The second switch (search_only) also turns off
// the move to another model after an interrupted connection.
std::expected<nlohmann::json, std::string> stream_generate_specialist(CloudConnection& cloud, common::WaitClock& clock,
                                                                      const nlohmann::json& contents,
                                                                      const GenerationCall& call);

// The call of a round of the turn, the search step and the document message: stream_generate
// with no output-token limit (call.max_output_tokens is not used).
// Its failure keeps its code, for the turn that decides on a stop.
std::expected<nlohmann::json, GenerationError> stream_generate_future(CloudConnection& cloud, common::WaitClock& clock,
                                                                      const nlohmann::json& contents, GenerationCall call);

}  // namespace kavro::vertex
