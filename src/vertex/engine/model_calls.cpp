/*
 * Translates the turn's state into calls on the cloud client and its outcomes back into turn
 * results. Both model calls share one builder for the request and one mapping for the failure, and
 * differ in the driver function they use and in the streamed buffer and written history that only
 * the round's call carries. Every entry point checks for the shared client before dereferencing
 * it.
 */
#include "vertex/engine/model_calls.hpp"

#include <nlohmann/json.hpp>

#include "vertex/connection/official_token_count.hpp"
#include "vertex/generation/turn_call_support.hpp"
#include "vertex/generation/generation_driver.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

GenerationCall generation_call(const TurnState& state, std::string_view thinking, const EventChannel& channel,
                               ModelSwitches switches) {
  GenerationCall call;
  call.access_token = state.inputs.access_token;
  call.model = state.inputs.model;
  call.thinking_level = std::string(thinking);
  // A raw pointer into the flag owned by the turn's inputs, which must stay alive while the call
  // runs.
  call.stop_flag = state.inputs.cancel_flag.get();
  call.events = channel;
  call.offer_tools = switches.offer_tools;
  call.search_only = switches.search_only;
  call.all_capabilities = switches.all_capabilities;
  return call;
}

// A model call's failure as the turn's: a stop stays a stop.
TurnResult turn_result_of(std::expected<json, GenerationError> answer) {
  if (answer) return std::move(*answer);
  // Only the Stopped code ends the turn as stopped; every other code becomes Failed with the
  // driver's text, so a cancelled turn is not shown as an error.
  const TurnEnd end = answer.error().code == GenerationFailure::Stopped ? TurnEnd::Stopped : TurnEnd::Failed;
  return std::unexpected(TurnError(end, answer.error().text));
}

}  // namespace

TurnResult round_model_call(TurnState& state, const json& contents, std::string_view thinking, const EventChannel& channel,
                            const std::shared_ptr<SharedText>& streamed, ModelSwitches switches,
                            const WrittenContents* written) {
  if (state.inputs.cloud == nullptr) return turn_failed(std::string(kSharedClientUnavailable));
  GenerationCall call = generation_call(state, thinking, channel, switches);
  call.streamed_text = streamed;
  // The history is passed by pointer, so the caller must keep it alive until this returns; null
  // means there is none.
  call.written_contents = written;
  return turn_result_of(stream_generate_future(*state.inputs.cloud, state.clock, contents, std::move(call)));
}

TurnResult single_model_call(TurnState& state, json contents, std::string_view thinking, const EventChannel& channel,
                             ModelSwitches switches) {
  if (state.inputs.cloud == nullptr) return turn_failed(std::string(kSharedClientUnavailable));
  return turn_result_of(turn_generate_future(*state.inputs.cloud, contents, generation_call(state, thinking, channel, switches)));
}

// The error is plain text rather than a turn's end, which leaves the caller to decide whether a
// failed count matters.
std::expected<std::uint64_t, std::string> count_turn_tokens(TurnState& state, const json& contents,
                                                            const WrittenContents* written) {
  if (state.inputs.cloud == nullptr) return std::unexpected(std::string(kSharedClientUnavailable));
  return count_official_tokens(*state.inputs.cloud, state.inputs.access_token, state.inputs.model, contents, written);
}

}  // namespace kavro::vertex
