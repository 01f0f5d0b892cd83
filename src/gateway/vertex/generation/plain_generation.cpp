/*
 * Runs a single-prompt generation and retries it when the error text looks temporary. The prompt
 * is wrapped as one user message and handed, with a callback that performs one attempt, to a loop
 * that owns the model choice, the waits and the retry count. Failures are classified by searching
 * for Spanish phrases and "HTTP 429" in the error text, so those markers must stay in step with
 * the wording of the errors. Progress notices are optional and do not affect the outcome.
 */
#include "gateway/vertex/generation/plain_generation.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gateway/vertex/generation/cancellation.hpp"
#include "gateway/vertex/generation/generate_request.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Indexed by the number of retries already made; the length of each list is also the retry limit
// for that kind of failure, so adding a wait adds a retry.
constexpr std::array<seconds, 5> kRateLimitedWaits{seconds(10), seconds(30), seconds(60), seconds(90), seconds(120)};
constexpr std::array<seconds, 2> kPassingWaits{seconds(3), seconds(10)};

constexpr std::string_view kRateLimitedNotice = "Google limitó las peticiones. Reintento en {} s";
constexpr std::string_view kSwitchedAfterLimitNotice = "Google limitó este modelo. Sigo con otro.";
constexpr std::string_view kSwitchedAfterSlowNotice = "Google tarda en responder. Sigo con otro modelo.";

void notify(const GenerationSink& notices, std::string stage) {
  if (!notices) return;
  try {
    notices(json{{"kind", "status"}, {"stage", std::move(stage)}});
  } catch (...) {
    // A notice that cannot be delivered changes nothing.
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the sought text
  // cannot loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

bool is_transient_provider_error(std::string_view error) {
  for (std::string_view marker : {"Respuesta incompleta", "HTTP 429", "Conexión interrumpida", "Streaming interrumpido",
                                  "Google interrumpió", "Google rechazó la solicitud"}) {
    if (error.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// Gives no alternate when any part holds a function call or response, so such a conversation stays
// on its model. Contents that are not an array, or entries of another shape, do not prevent a
// switch.
std::optional<std::string> alternate_gemini_model(std::string_view model, const nlohmann::json& contents) {
  if (contents.is_array()) {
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
  if (model == "gemini-3.7-flash") return "gemini-3.1-pro-preview";
  return "gemini-3.7-flash";
}

// Rewords a message that says nothing was retried: "Error; no se reintentó" becomes "Error tras
// reintentar". Text with neither phrase comes back as it was.
std::string retried_failure_text(std::string error) {
  replace_all(error, "; no se reintentó", " tras reintentar");
  replace_all(error, ". No se reintentó automáticamente", " tras reintentar");
  return error;
}

std::expected<nlohmann::json, std::string> stream_generate_plain(CloudConnection& cloud, std::string_view access_token,
                                                                 std::string_view prompt, common::WaitClock& clock,
                                                                 const GenerationSink& notices) {
  const json contents = json::array({json{{"parts", json::array({json{{"text", prompt}}})}, {"role", "user"}}});
  // The closure borrows the connection and the token text instead of copying them; both outlive
  // it, because the retry loop finishes before this function returns.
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
  const std::string start_model(kPlainStartModel);
  const std::string start_level = "LOW";
  std::string model = start_model;
  std::optional<std::string> level_override;
  std::size_t attempts = 0;  // retries made so far

  for (;;) {
    // The contents are const here, so an attempt that takes them by value gets its own copy and
    // can consume it without spoiling the next retry.
    auto result = attempt(model, level_override ? *level_override : start_level, contents, stop);
    if (result) return result;
    std::string error = std::move(result.error());

    // The kind is decided anew for each error while the retry count is shared. After two
    // rate-limited retries, a passing error finds its limit of 2 already used up and ends the
    // loop.
    const bool rate_limited = error.find("HTTP 429") != std::string::npos;
    const std::size_t limit = rate_limited ? kRateLimitedWaits.size() : kPassingWaits.size();

    // The third rate-limited failure on the starting model switches models at once instead of
    // waiting. With continuous 429 errors the waits are 10 and 30 s, the switch, then 90 and 120
    // s; the switch uses up the 60 s slot. If no alternate is offered, that wait is made as usual.
    if (rate_limited && attempts == 2 && model == start_model && !stop.load()) {
      if (auto alternate = alternate_gemini_model(start_model, contents)) {
        notify(notices, std::string(kSwitchedAfterLimitNotice));
        model = std::move(*alternate);
        ++attempts;
        continue;
      }
    }
    // An interrupted connection changes the model as well as waiting: "gemini-3.8-flash" goes to
    // "gemini-3.7-flash", and any other model goes to "gemini-3.8-flash". The notice is held back
    // when no retry is left.
    if (error.find("Conexión interrumpida") != std::string::npos) {
      if (start_level == "HIGH" || start_level == "MEDIUM") level_override = "LOW";
      model = model == "gemini-3.8-flash" ? "gemini-3.7-flash" : "gemini-3.8-flash";
      if (!stop.load() && attempts < limit) notify(notices, std::string(kSwitchedAfterSlowNotice));
    }
    if (attempts < limit && !stop.load() && is_transient_provider_error(error)) {
      // The limit check above keeps this index inside the list that matches the error.
      const seconds pause = rate_limited ? kRateLimitedWaits[attempts] : kPassingWaits[attempts];
      if (rate_limited) notify(notices, fmt::format(fmt::runtime(kRateLimitedNotice), pause.count()));
      if (!common::cancellable_wait(clock, pause, &stop, kStopRecheck)) return std::unexpected(std::string(kStoppedWhileWaiting));
      ++attempts;
      continue;
    }
    // A failure on the first attempt keeps its wording; after a retry, the claim that none was
    // made would be false.
    if (attempts == 0) return std::unexpected(std::move(error));
    return std::unexpected(retried_failure_text(std::move(error)));
  }
}

}  // namespace kavro::vertex
