/*
 * Assembles one streamed generate call and reads its answer to the end. build_generate_request
 * checks the stop, obtains the shared client, serialises the body, splices in contents already
 * written, and hands the open exchange to the stream reader, which feeds the sink. The target,
 * body and timeout come from separate functions that do no network work. The specialist entry only
 * maps its arguments onto GenerateOptions and takes the same path. Every failure leaves as a code
 * with its text, and nothing is repeated here.
 */
#include "vertex/generation/generate_request.hpp"

#include <nlohmann/json.hpp>

#include "records/thinking_level.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/stream_call.hpp"
#include "vertex/generation/system_instructions.hpp"
#include "vertex/generation/tool_declarations.hpp"
#include "vertex/intent/greeting.hpp"

namespace kavro::vertex {

using nlohmann::json;
namespace thinking_level = records::thinking_level;

std::string generate_request_target(std::string_view project, std::string_view model) {
  std::string target = "/v1/projects/";
  target += project;
  target += "/locations/global/publishers/google/models/";
  target += model;
  target += ":streamGenerateContent?alt=sse";
  return target;
}

nlohmann::json generate_request_body(nlohmann::json contents, const GenerateOptions& options) {
  // Decided before `contents` is moved into the body below; afterwards there would be nothing left
  // to inspect. It sees only `contents`, not the written contents that are spliced in later.
  const bool greeting_only = !options.search_only && intent::vertex_is_greeting_only(contents);
  const std::string_view level = options.thinking_level;

  std::uint64_t max_output = level == thinking_level::kHigh ? 16'384 : 8'192;
  if (greeting_only && (level == thinking_level::kMinimal || level == thinking_level::kLow)) max_output = 256;
  // The caller's limit beats every default, including the 256 of a greeting. Without one, "HIGH"
  // and "MEDIUM" get 16,384 and the other levels 8,192, or 256 for a greeting at "MINIMAL" or
  // "LOW".
  if (options.max_output_tokens) {
    max_output = *options.max_output_tokens;
  } else if (level == thinking_level::kMedium) {
    max_output = 16'384;
  }

  json body = json::object();
  body["contents"] = std::move(contents);
  body["generationConfig"] = {{"maxOutputTokens", max_output},
                              {"thinkingConfig", {{"includeThoughts", false}, {"thinkingLevel", level}}}};
  body["systemInstruction"] = {
      {"parts", json::array({json{{"text", compose_system_text(options.search_only, options.system_text)}}})}};
  // Search-only wins over offer_tools, so the two tool sets are never combined. A greeting gets no
  // tools even when they are offered, and the `tools` key is then absent rather than empty.
  if (options.search_only) {
    body["tools"] = search_step_tools();
  } else if (options.offer_tools && !greeting_only) {
    body["tools"] = build_tool_declarations(options.all_capabilities);
  }
  return body;
}

std::chrono::milliseconds generate_request_timeout(const GenerateOptions& options) {
  // The comparison is strict: a limit of exactly 16,384 at "MEDIUM" keeps 120 s, while 16,385 gets
  // 300 s.
  const bool long_call = options.thinking_level == thinking_level::kHigh ||
                         (options.max_output_tokens && *options.max_output_tokens > 16'384);
  return long_call ? std::chrono::seconds(300) : std::chrono::seconds(120);
}

std::expected<nlohmann::json, GenerationError> build_generate_request(CloudConnection& cloud, nlohmann::json contents,
                                                                      const GenerateOptions& options) {
  // Checked before the client is requested, so a call already stopped does no connection work.
  if (options.stop_flag != nullptr && options.stop_flag->load()) {
    return std::unexpected(GenerationError{GenerationFailure::Stopped, std::string(kStoppedBeforeSending)});
  }
  auto client = cloud.shared_client();
  if (!client) return std::unexpected(GenerationError{GenerationFailure::Failed, client.error()});

  const json body = generate_request_body(std::move(contents), options);
  common::http::Request request;
  request.method = "POST";
  request.url = std::string(kVertexBaseUrl) + generate_request_target(cloud.identity().project, options.model);
  request.headers = {{"Authorization", "Bearer " + std::string(options.access_token)},
                     {"x-goog-user-project", cloud.identity().project},
                     {"Content-Type", "application/json"}};
  // Text that is not UTF-8 cannot come from the store; if it ever does, it is sent replaced
  // rather than failing the call.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // This step works on the serialised text, so it has to follow the dump. A failed splice ends the
  // call before anything is sent.
  if (options.written_contents != nullptr) {
    auto spliced = body_with_written_contents(std::move(request.body), *options.written_contents);
    if (!spliced) return std::unexpected(GenerationError{GenerationFailure::Failed, std::move(spliced.error())});
    request.body = std::move(*spliced);
  }
  request.total_timeout = generate_request_timeout(options);
  // The exchange lives in this function and is read to its end before the return, so the borrowed
  // texts and the sink in `options` need to stay valid only until then.
  common::http::Exchange exchange = (*client)->start(std::move(request));
  return whole_answer(
      read_generation_stream(exchange, options.model, options.thinking_level, options.stop_flag, options.sink));
}

std::expected<nlohmann::json, GenerationError> build_generate_request_specialist(
    CloudConnection& cloud, std::string_view access_token, std::string_view model, std::string_view thinking_level,
    nlohmann::json contents, std::optional<std::uint64_t> max_output_tokens, const std::atomic<bool>* stop_flag,
    const EventChannel& channel, SpecialistSwitches switches, const WrittenContents* written_contents) {
  GenerateOptions options;
  options.max_output_tokens = max_output_tokens;
  options.access_token = access_token;
  options.model = model;
  options.thinking_level = thinking_level;
  options.stop_flag = stop_flag;
  // Holds `channel` by reference, which is sound because the sink is used only during the call
  // below.
  options.sink = [&channel](const json& message) { (void)on_event_channel_send(channel, message); };
  options.offer_tools = switches.offer_tools;
  options.search_only = switches.search_only;
  options.all_capabilities = switches.all_capabilities;
  options.written_contents = written_contents;
  // system_text stays unset on this path, so no caller of the specialist entry can replace the
  // system text.
  return build_generate_request(cloud, std::move(contents), options);
}

}  // namespace kavro::vertex
