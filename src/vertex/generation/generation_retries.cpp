/*
 * Repeats a supplied attempt until it succeeds or a failure ends the call, choosing the model, the
 * thinking level and the pause for each repeat. Between attempts the loop keeps the current model,
 * an optional lower level and one retry counter that indexes both wait tables. A failure is tested
 * first for the switch after repeated rate limits, then for the switch after an ambiguous
 * connection, then for a wait. When none of these repeats the call, it falls through to the final
 * return.
 */
#include "vertex/generation/generation_retries.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "records/gemini_model.hpp"
#include "records/thinking_level.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/plain_generation.hpp"

namespace kavro::vertex {

namespace thinking_level = records::thinking_level;
namespace gemini_model = records::gemini_model;

std::expected<nlohmann::json, GenerationError> retry_generation(const GenerationAttempt& attempt,
                                                            const nlohmann::json& contents, const RetrySetup& setup,
                                                            common::WaitClock& clock) {
  const auto stopped = [&setup] { return setup.stop != nullptr && setup.stop->load(); };
  const auto notify = [&setup](const std::string& stage) {
    if (setup.notify) setup.notify(stage);
  };
  const auto before_repeat = [&setup] {
    if (setup.before_repeat) setup.before_repeat();
  };

  std::string model = setup.model;
  std::optional<std::string> level_override;
  std::size_t attempts = 0;  // the attempt counter: retries made so far

  for (;;) {
    auto result = attempt(model, level_override ? *level_override : setup.thinking_level);
    if (result) return std::move(*result);
    const GenerationFailure failure = result.error().code;
    std::string error = std::move(result.error().text);

    const bool rate_limited = failure == GenerationFailure::RateLimited;
    const std::size_t limit = rate_limited ? kRateLimitedWaits.size() : kPassingWaits.size();

    // The switch counts as a retry although it does not wait, so the 60 s entry is skipped: a
    // further rate limit finds the counter at 3 and waits 90 s.
    if (rate_limited && attempts == 2 && model == setup.model && !stopped()) {
      if (auto alternate = alternate_gemini_model(setup.model, contents)) {
        notify(std::string(kStageSwitchedAfterLimit));
        model = std::move(*alternate);
        ++attempts;
        before_repeat();
        continue;
      }
    }
    if (!setup.search_only && failure == GenerationFailure::Ambiguous) {
      if (setup.thinking_level == thinking_level::kHigh || setup.thinking_level == thinking_level::kMedium) {
        level_override = thinking_level::kLow;
      }
      model = model == gemini_model::kFlashAlternate ? gemini_model::kFlash : gemini_model::kFlashAlternate;
      // No notice goes out once the retries are used up or a stop is set, because no attempt on
      // the new model follows.
      if (!stopped() && attempts < limit) notify(std::string(kStageSwitchedAfterSlow));
    }
    if (attempts < limit && !stopped() && generation_failure_passes(failure)) {
      before_repeat();
      // The counter is shared by both tables: after one rate-limit retry, a passing failure of
      // another kind waits kPassingWaits[1], 10 s, and not 3 s.
      const std::chrono::seconds pause = rate_limited ? kRateLimitedWaits[attempts] : kPassingWaits[attempts];
      if (rate_limited) notify(rate_limited_stage(static_cast<std::uint64_t>(pause.count())));
      if (!common::cancellable_wait(clock, pause, setup.stop, kStopRecheck)) {
        return std::unexpected(GenerationError{GenerationFailure::Stopped, std::string(kStoppedWhileWaiting)});
      }
      ++attempts;
      continue;
    }
    if (attempts == 0) return std::unexpected(GenerationError{failure, std::move(error)});
    return std::unexpected(GenerationError{failure, retried_failure_text(std::move(error))});
  }
}

}  // namespace kavro::vertex
