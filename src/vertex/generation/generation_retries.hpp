#pragma once
// The retry rules every retrying model call follows, around any single attempt.
//
// Waits, by the number of retries made so far (the attempt counter): after a rate limit
// (RateLimited, "HTTP 429") 10, 30, 60, 90, 120 s, five retries at most; after any other passing
// failure (generation_failure_passes) 3, 10 s, two at most. The limit is taken anew from each
// failure, so a counter of 2 or more ends the call at the first failure that is not a rate
// limit. When the counter is exactly 2 under rate limiting and the model is still the requested
// one, the next attempt goes at once to alternate_gemini_model (when it names one). After an
// interrupted connection (Ambiguous, not in a search-only step) the model becomes "gemini-3.8-flash" (or
// "gemini-3.7-flash" when it already was) and a "HIGH" or "MEDIUM" level drops to "LOW". Every
// wait watches the stop flag every 80 ms and ends the call with the stop text; the final
// failure after retries is reworded by retried_failure_text. The status notices are those of
// turn_event_messages.hpp: rate_limited_stage before a wait after a rate limit,
// kStageSwitchedAfterLimit and kStageSwitchedAfterSlow at a model switch.
#include <array>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/wait_clock.hpp"
#include "vertex/generation/generation_error.hpp"

namespace kavro::vertex {

inline constexpr std::array<std::chrono::seconds, 5> kRateLimitedWaits{
    std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(90),
    std::chrono::seconds(120)};
inline constexpr std::array<std::chrono::seconds, 2> kPassingWaits{std::chrono::seconds(3), std::chrono::seconds(10)};

// One attempt on `model` at `level`; it sends its own fresh copy of the contents.
using GenerationAttempt =
    std::function<std::expected<nlohmann::json, GenerationError>(const std::string& model, const std::string& level)>;

struct RetrySetup {
  std::string model;           // the requested model, tried first
  std::string thinking_level;  // the requested level
  bool search_only = false;    // no slow-connection fallback
  const std::atomic<bool>* stop = nullptr;
  // Sends one status notice with this stage text.
  std::function<void(const std::string& stage)> notify;
  // Called before the call is repeated (after a model switch and before each wait), to clear
  // text the failed attempt had shown.
  std::function<void()> before_repeat;
};

// Runs `attempt` until it succeeds or the rules end the call. `contents` is read only to ask
// alternate_gemini_model. Yields the first success unchanged, or the last failure (its text
// reworded by retried_failure_text after retries; a stop during a wait ends as Stopped).
std::expected<nlohmann::json, GenerationError> retry_generation(const GenerationAttempt& attempt,
                                                            const nlohmann::json& contents, const RetrySetup& setup,
                                                            common::WaitClock& clock);

}  // namespace kavro::vertex
