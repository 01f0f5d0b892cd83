/*
 * Runs a single prompt as a generation under the shared retry rules, and supplies the model choice
 * and failure rewording that retry_generation itself calls. stream_generate_plain wraps the prompt
 * and the request into an attempt; retry_plain_generation binds the contents and a stop flag to
 * it, hands it to the retry loop and turns the final failure into text.
 */
#include "vertex/generation/plain_generation.hpp"

#include <nlohmann/json.hpp>

#include "records/gemini_model.hpp"
#include "records/thinking_level.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/generate_request.hpp"
#include "vertex/generation/generation_retries.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again: \"a\" to \"aa\" turns \"aba\" into \"aabaa\". `from` must not be empty, since an
// empty text is found everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<std::string> alternate_gemini_model(std::string_view model, const nlohmann::json& contents) {
  if (contents.is_array()) {
    // The whole history is scanned because one tool part anywhere rules out a switch. Entries of
    // another shape are passed over and count as having no tool part.
    for (const auto& content : contents) {
      if (!content.is_object()) continue;
      const auto parts = content.find("parts");
      if (parts == content.end() || !parts->is_array()) continue;
      for (const auto& part : *parts) {
        if (part.is_object() && (part.contains("functionCall") || part.contains("functionResponse"))) {
          return std::nullopt;
        }
      }
    }
  }
  if (model == records::gemini_model::kFlash) return std::string(records::gemini_model::kPro);
  return std::string(records::gemini_model::kFlash);
}

// \"X; no se reintentó\" becomes \"X tras reintentar\"; a text with neither phrase comes back
// unchanged.
std::string retried_failure_text(std::string error) {
  replace_all(error, "; no se reintentó", " tras reintentar");
  replace_all(error, ". No se reintentó automáticamente", " tras reintentar");
  return error;
}

std::expected<nlohmann::json, std::string> stream_generate_plain(CloudConnection& cloud, std::string_view access_token,
                                                                 std::string_view prompt, common::WaitClock& clock,
                                                                 const GenerationSink& notices) {
  const json contents = json::array({json{{"parts", json::array({json{{"text", prompt}}})}, {"role", "user"}}});
  // Holding the connection by reference and the token as a view is sound because the attempts all
  // finish before this function returns.
  const PlainAttempt attempt = [&cloud, access_token](const std::string& model, const std::string& level,
                                                      json fresh, const std::atomic<bool>& stop) {
    GenerateOptions options;
    options.access_token = access_token;
    options.model = model;
    options.thinking_level = level;
    options.stop_flag = &stop;
    options.sink = [](const json&) {};  // nothing streamed is kept
    return build_generate_request(cloud, std::move(fresh), options);
  };
  return retry_plain_generation(attempt, contents, clock, notices);
}

std::expected<nlohmann::json, std::string> retry_plain_generation(const PlainAttempt& attempt,
                                                                  const nlohmann::json& contents,
                                                                  common::WaitClock& clock,
                                                                  const GenerationSink& notices) {
  const std::atomic<bool> stop{false};  // the task's own; nothing raises it
  // `before_repeat` stays unset, as no streamed text is shown that would need clearing. The level
  // is already the lowest the fallback uses, so an ambiguous connection changes only the model.
  RetrySetup setup;
  setup.model = std::string(kPlainStartModel);
  setup.thinking_level = records::thinking_level::kLow;
  setup.stop = &stop;
  setup.notify = [&notices](const std::string& stage) {
    if (!notices) return;
    try {
      notices(json{{"kind", turn_event_kind::kStatus}, {"stage", stage}});
    } catch (...) {
      // A notice that cannot be delivered changes nothing.
    }
  };
  const GenerationAttempt once = [&](const std::string& model, const std::string& level) {
    // PlainAttempt takes the contents by value, so this copies them for each attempt and the
    // request may consume its copy.
    return attempt(model, level, contents, stop);
  };
  return with_failure_text(retry_generation(once, contents, setup, clock));
}

}  // namespace kavro::vertex
