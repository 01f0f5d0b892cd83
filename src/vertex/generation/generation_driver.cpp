/*
 * Joins single attempts to the retry rules. stream_generate_with_code wraps the request builder as
 * a repeatable attempt, gives retry_generation the hooks for notices and for clearing shown text,
 * and returns the failure with its code. The public functions differ only in what they do around
 * it: two reduce the failure to its text, and one drops the output limit and keeps the code.
 */
#include "vertex/generation/generation_driver.hpp"

#include <nlohmann/json.hpp>

#include "vertex/events/turn_event_messages.hpp"
#include "vertex/generation/generate_request.hpp"
#include "vertex/generation/generation_retries.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Empties the holder and sends the reset while holding it.
void reset_streamed_text(const GenerationCall& call) {
  // Without a holder the driver cannot tell whether text was shown, so no reset is sent either.
  if (!call.streamed_text) return;
  auto held = call.streamed_text->lock();
  if (held.poisoned() || held->empty()) return;
  // Clearing comes before the send, both under the lock, so a second repeat with no new text finds
  // the holder empty and sends no further reset.
  held->clear();
  (void)on_event_channel_send(call.events, stream_reset_message());
}

std::expected<nlohmann::json, GenerationError> stream_generate_with_code(CloudConnection& cloud, common::WaitClock& clock,
                                                                         const nlohmann::json& contents,
                                                                         const GenerationCall& call) {
  const SpecialistSwitches switches{call.offer_tools, call.search_only, call.all_capabilities};
  // Model and level are parameters because the retry loop may choose others than those in `call`.
  // Passing the const `contents` by value copies it, so an attempt that consumes its copy leaves
  // the next one intact.
  const GenerationAttempt attempt = [&](const std::string& model, const std::string& level) {
    return build_generate_request_specialist(cloud, call.access_token, model, level, contents, call.max_output_tokens,
                                             call.stop_flag, call.events, switches, call.written_contents);
  };
  RetrySetup setup;
  setup.model = call.model;
  setup.thinking_level = call.thinking_level;
  setup.search_only = call.search_only;
  setup.stop = call.stop_flag;
  setup.notify = [&call](const std::string& stage) {
    (void)on_event_channel_send(call.events, status_message(stage));
  };
  // The hook refers to `call`, which outlives the loop because retry_generation returns before
  // this function does.
  setup.before_repeat = [&call] { reset_streamed_text(call); };
  return retry_generation(attempt, contents, setup, clock);
}

}  // namespace

std::expected<nlohmann::json, std::string> stream_generate(CloudConnection& cloud, common::WaitClock& clock,
                                                           const nlohmann::json& contents, const GenerationCall& call) {
  return with_failure_text(stream_generate_with_code(cloud, clock, contents, call));
}

std::expected<nlohmann::json, std::string> stream_generate_specialist(CloudConnection& cloud, common::WaitClock& clock,
                                                                      const nlohmann::json& contents,
                                                                      const GenerationCall& call) {
  return stream_generate(cloud, clock, contents, call);
}

std::expected<nlohmann::json, GenerationError> stream_generate_future(CloudConnection& cloud, common::WaitClock& clock,
                                                                      const nlohmann::json& contents, GenerationCall call) {
  // `call` was taken by value, so the caller's own limit is untouched.
  call.max_output_tokens.reset();
  return stream_generate_with_code(cloud, clock, contents, call);
}

}  // namespace kavro::vertex
