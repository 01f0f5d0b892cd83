/*
 * Translates the state of a turn into calls on the shared cloud client: a streamed round, a single
 * generation and a token count. Each takes its access token and model from the turn's inputs, and
 * each refuses with the same error when the turn has no client.
 */
#include "gateway/vertex/engine/model_calls.hpp"

#include <nlohmann/json.hpp>

#include "gateway/vertex/connection/official_token_count.hpp"
#include "gateway/vertex/generation/generate_request.hpp"
#include "gateway/vertex/generation/generation_driver.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

// Builds the options of the single generation; the switches are copied over one by one.
TurnResult generate_once(TurnState& state, json contents, std::string_view thinking, const EventChannel& channel,
                         ModelSwitches switches) {
  if (state.inputs.cloud == nullptr) return std::unexpected(std::string(kSharedClientUnavailable));
  GenerateOptions options;
  options.access_token = state.inputs.access_token;
  options.model = state.inputs.model;
  options.thinking_level = thinking;
  // Only a raw pointer is passed, so the turn's inputs must keep the cancel flag alive until the
  // call returns.
  options.stop_flag = state.inputs.cancel_flag.get();
  // The sink holds its own copy of the channel and discards the send's result, so a failed
  // delivery does not by itself stop the generation.
  options.sink = [channel](const json& message) { (void)on_event_channel_send(channel, message); };
  options.offer_tools = switches.offer_tools;
  options.search_only = switches.search_only;
  options.all_capabilities = switches.all_capabilities;
  return build_generate_request(*state.inputs.cloud, std::move(contents), options);
}

}  // namespace

// Unlike the single call, this one hands over the channel itself, the turn's clock and the shared
// text buffer given by the caller.
TurnResult round_model_call(TurnState& state, json contents, std::string_view thinking, const EventChannel& channel,
                            const std::shared_ptr<SharedText>& streamed, ModelSwitches switches) {
  if (state.inputs.cloud == nullptr) return std::unexpected(std::string(kSharedClientUnavailable));
  GenerationCall call;
  call.access_token = state.inputs.access_token;
  call.model = state.inputs.model;
  call.thinking_level = std::string(thinking);
  call.stop_flag = state.inputs.cancel_flag.get();
  call.events = channel;
  call.streamed_text = streamed;
  call.offer_tools = switches.offer_tools;
  call.search_only = switches.search_only;
  call.all_capabilities = switches.all_capabilities;
  return stream_generate_future(*state.inputs.cloud, state.clock, contents, std::move(call));
}

TurnResult single_model_call(TurnState& state, json contents, std::string_view thinking, const EventChannel& channel,
                             ModelSwitches switches) {
  return generate_once(state, std::move(contents), thinking, channel, switches);
}

// Counts against the same model the turn generates with.
std::expected<std::uint64_t, std::string> count_turn_tokens(TurnState& state, const json& contents) {
  if (state.inputs.cloud == nullptr) return std::unexpected(std::string(kSharedClientUnavailable));
  return count_official_tokens(*state.inputs.cloud, state.inputs.access_token, state.inputs.model, contents);
}

}  // namespace kavro::vertex
