/*
 * Turns a list of text pieces into a canned answer in one of four chat wire formats, and serves
 * such answers from a scripted loopback server. The stream builders only compose strings and touch
 * no server, so a test can queue their result on a route just as the default handlers return it.
 * The constructor registers the routes of one dialect and then starts the peer. A chat request
 * with no queued answer reaches the route's fallback, which reads the model from the request where
 * the format repeats it and streams the default text.
 */
#include "peers/provider_fakes.hpp"

#include <utility>

namespace kavro::peers {
namespace {

using nlohmann::json;

// Looks in the JSON body first and falls back to the path, so one function covers both ways of
// naming a model. The result is empty when neither holds one.
std::string requested_model(const ReceivedRequest& request) {
  // With exceptions turned off, a body that is not JSON gives a discarded value. It fails
  // is_object() below, and the path is tried instead.
  json body = json::parse(request.body, nullptr, false);
  if (body.is_object() && body.contains("model") && body["model"].is_string()) return body["model"];
  // Gemini names the model in the path: /v1beta/models/ID:streamGenerateContent
  auto slash = request.path.rfind("/models/");
  auto colon = request.path.rfind(':');
  // The 8 is the length of "/models/". For "/v1beta/models/m-1:streamGenerateContent" the slash is
  // at 7 and the colon at 18, so the name starts at 15 and is 18 - 7 - 8 = 3 characters long:
  // "m-1". The order check keeps that length from wrapping around when the last colon comes before
  // the slash.
  if (slash != std::string::npos && colon != std::string::npos && colon > slash) {
    return request.path.substr(slash + 8, colon - slash - 8);
  }
  return {};
}

// Cuts the default text after "Hola ", so a client must join the two pieces, space included, to
// get kDefaultAnswer back.
std::vector<std::string> default_pieces() {
  std::string text(ProviderFake::kDefaultAnswer);
  return {text.substr(0, 5), text.substr(5)};
}

}  // namespace

std::string sse_data(const json& value) { return "data: " + value.dump() + "\n\n"; }

// Each piece becomes its own HTTP chunk holding one whole event. The finish reason travels in a
// separate chunk after the text, so an empty `pieces` still gives a well-formed ending.
ScriptedAnswer openai_stream(std::string_view model, const std::vector<std::string>& pieces,
                             std::optional<StreamUsage> usage, bool done_marker, std::string_view finish_reason) {
  std::vector<std::string> out;
  for (const auto& piece : pieces) {
    out.push_back(sse_data({{"id", "c1"}, {"model", model},
                            {"choices", json::array({{{"index", 0}, {"delta", {{"content", piece}}},
                                                      {"finish_reason", nullptr}}})}}));
  }
  // The delta is an empty object here: this chunk ends the answer and adds no text to it.
  out.push_back(sse_data({{"id", "c1"}, {"model", model},
                          {"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", finish_reason}}})}}));
  // The usage chunk has an empty choices array, so a client that reads choices[0] without checking
  // would fail on it. The default usage of 7 and 3 gives a total of 10.
  if (usage) {
    out.push_back(sse_data({{"id", "c1"}, {"model", model}, {"choices", json::array()},
                            {"usage", {{"prompt_tokens", usage->input}, {"completion_tokens", usage->output},
                                       {"total_tokens", usage->input + usage->output}}}}));
  }
  // Without the marker the stream simply ends after its last JSON event, which lets a test see how
  // a client treats a missing "[DONE]".
  if (done_marker) out.push_back("data: [DONE]\n\n");
  return ScriptedAnswer::chunks(200, "text/event-stream", std::move(out));
}

// With `finish` false only the finish reason is dropped. The last event still carries
// usageMetadata with the default counts of 11 and 4.
ScriptedAnswer gemini_stream(const std::vector<std::string>& pieces, bool finish) {
  GeminiEnding ending;
  if (!finish) ending.finish_reason.clear();
  return gemini_stream(pieces, ending);
}

ScriptedAnswer gemini_stream(const std::vector<std::string>& pieces, const GeminiEnding& ending) {
  std::vector<std::string> out;
  // The ending rides on the last text event and has no event of its own. An empty `pieces`
  // therefore gives a stream with no events, no finish reason and no usage.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    json candidate = {{"content", {{"role", "model"}, {"parts", json::array({{{"text", pieces[i]}}})}}}};
    json event = {{"candidates", json::array()}};
    bool last = i + 1 == pieces.size();
    if (last && !ending.finish_reason.empty()) candidate["finishReason"] = ending.finish_reason;
    event["candidates"].push_back(candidate);
    if (last) {
      event["usageMetadata"] = {{"promptTokenCount", ending.prompt_tokens},
                                {"candidatesTokenCount", ending.candidates_tokens}};
      // The key is left out, not sent as zero, when no thinking count is given. A given zero is
      // sent.
      if (ending.thoughts_tokens) event["usageMetadata"]["thoughtsTokenCount"] = *ending.thoughts_tokens;
    }
    out.push_back(sse_data(event));
  }
  return ScriptedAnswer::chunks(200, "text/event-stream", std::move(out));
}

// Each line is a bare JSON object ended by one newline, with no "data: " prefix. With `done` false
// the stream stops after the text lines, as an answer that never says it is complete.
ScriptedAnswer ollama_stream(std::string_view model, const std::vector<std::string>& pieces, bool done,
                             std::string_view done_reason) {
  std::vector<std::string> out;
  for (const auto& piece : pieces) {
    out.push_back(json{{"model", model}, {"message", {{"role", "assistant"}, {"content", piece}}}, {"done", false}}
                      .dump() + "\n");
  }
  if (done) {
    // The closing object has empty content, so joining the contents of all lines gives exactly the
    // text. Its counts are fixed at 9 and 2, whatever the pieces hold.
    out.push_back(json{{"model", model}, {"message", {{"role", "assistant"}, {"content", ""}}}, {"done", true},
                       {"done_reason", done_reason}, {"prompt_eval_count", 9}, {"eval_count", 2}}
                      .dump() + "\n");
  }
  return ScriptedAnswer::chunks(200, "application/x-ndjson", std::move(out));
}

// Every event is an "event:" line followed directly by its data line, and the blank line from
// sse_data ends the pair. All text goes to content block 0, between one message_start and one
// message_stop.
ScriptedAnswer anthropic_stream(std::string_view model, const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  out.push_back("event: message_start\n" +
                sse_data({{"type", "message_start"}, {"message", {{"model", model}, {"role", "assistant"}}}}));
  for (const auto& piece : pieces) {
    out.push_back("event: content_block_delta\n" +
                  sse_data({{"type", "content_block_delta"}, {"index", 0},
                            {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
  }
  out.push_back("event: message_stop\n" + sse_data({{"type", "message_stop"}}));
  return ScriptedAnswer::chunks(200, "text/event-stream", std::move(out));
}

ProviderFake::ProviderFake(ProviderDialect dialect, std::string prefix, std::vector<std::string> models)
    : dialect_(dialect), models_(std::move(models)) {
  // The model-list handlers capture a copy of the list, so they answer from the server's threads
  // without reaching into this object.
  auto models_list = models_;
  switch (dialect_) {
    case ProviderDialect::openai_compatible:
      peer_.route("chat", "POST", prefix + "/chat/completions", [](const ReceivedRequest& r) {
        return openai_stream(requested_model(r), default_pieces());
      });
      peer_.route("models", "GET", prefix + "/models", [models_list](const ReceivedRequest&) {
        json data = json::array();
        for (const auto& id : models_list) data.push_back({{"id", id}, {"object", "model"}});
        return ScriptedAnswer::json(200, json{{"object", "list"}, {"data", data}}.dump());
      });
      break;
    case ProviderDialect::anthropic:
      peer_.route("chat", "POST", prefix + "/messages", [](const ReceivedRequest& r) {
        return anthropic_stream(requested_model(r), default_pieces());
      });
      peer_.route("models", "GET", prefix + "/models", [models_list](const ReceivedRequest&) {
        json data = json::array();
        for (const auto& id : models_list) data.push_back({{"id", id}, {"type", "model"}});
        return ScriptedAnswer::json(200, json{{"data", data}}.dump());
      });
      break;
    case ProviderDialect::gemini:
      // The model is one path segment, matched by [^/]+, and the action follows it after a colon.
      // The default answer does not repeat the model, so the request is not read.
      peer_.route("chat", "POST", prefix + "/models/[^/]+:streamGenerateContent",
                  [](const ReceivedRequest&) { return gemini_stream(default_pieces()); });
      peer_.route("models", "GET", prefix + "/models", [models_list](const ReceivedRequest&) {
        json list = json::array();
        // Names in this list carry the "models/" prefix: an id "m-1" is listed as "models/m-1".
        // The other dialects list the id as it is.
        for (const auto& id : models_list) list.push_back({{"name", "models/" + id}});
        return ScriptedAnswer::json(200, json{{"models", list}}.dump());
      });
      break;
    case ProviderDialect::ollama:
      peer_.route("chat", "POST", prefix + "/api/chat", [](const ReceivedRequest& r) {
        return ollama_stream(requested_model(r), default_pieces());
      });
      peer_.route("models", "GET", prefix + "/api/tags", [models_list](const ReceivedRequest&) {
        json list = json::array();
        for (const auto& id : models_list) list.push_back({{"name", id}, {"model", id}, {"size", 1000}});
        return ScriptedAnswer::json(200, json{{"models", list}}.dump());
      });
      peer_.route("show", "POST", prefix + "/api/show", [](const ReceivedRequest& r) {
        std::string model = requested_model(r);
        return ScriptedAnswer::json(
            200, json{{"details", {{"family", "llama"}, {"parameter_size", "3B"}, {"quantization_level", "Q4_K_M"}}},
                      {"model_info", {{"general.architecture", "llama"}, {"llama.context_length", 8192}}},
                      {"capabilities", json::array({"completion"})}}
                     .dump());
      });
      break;
  }
  // This must follow the route() calls, because start() hands the server only the routes known at
  // that moment. It returns once the server runs, so base_url() can be used as soon as the
  // constructor ends.
  peer_.start();
}

}  // namespace kavro::peers
