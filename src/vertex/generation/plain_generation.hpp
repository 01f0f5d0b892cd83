#pragma once
// The background generation of the memory map's summaries: one generation with
// "gemini-3.5-flash-lite" at "LOW", without tools, repeated after passing failures with waits
// and switched to another model when the first is rate-limited or slow, by the rules of
// generation_retries.hpp. Also the helpers every retrying call uses: the model to switch to, and
// the rewording of a failure after retries (which failures pass: generation_error.hpp).
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/wait_clock.hpp"
#include "records/gemini_model.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/generation/stream_reader.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kPlainStartModel = records::gemini_model::kFlashLite;

// Nothing when any content holds a part with "functionCall" or "functionResponse";
// "gemini-3.1-pro-preview" for exactly "gemini-3.7-flash"; "gemini-3.7-flash" otherwise.
std::optional<std::string> alternate_gemini_model(std::string_view model, const nlohmann::json& contents);

// The final failure after retries: "; no se reintentó" and then ". No se reintentó
// automáticamente" become " tras reintentar".
std::string retried_failure_text(std::string error);

// One summary task: the prompt as the one user content of every attempt. Returns the
// GenerationResult or the last error text (rewritten when retries were made). `notices`
// receives the progress notices {"kind": "status", "stage": ...}; the memory map drops them.
std::expected<nlohmann::json, std::string> stream_generate_plain(CloudConnection& cloud, std::string_view access_token,
                                                                 std::string_view prompt, common::WaitClock& clock,
                                                                 const GenerationSink& notices = {});

// The retry, wait and switch rules of the task around any single attempt (given the model and
// the level of that attempt, a fresh copy of the contents and the task's stop flag).
using PlainAttempt = std::function<std::expected<nlohmann::json, GenerationError>(
    const std::string& model, const std::string& level, nlohmann::json contents, const std::atomic<bool>& stop)>;
std::expected<nlohmann::json, std::string> retry_plain_generation(const PlainAttempt& attempt,
                                                                  const nlohmann::json& contents,
                                                                  common::WaitClock& clock,
                                                                  const GenerationSink& notices = {});

}  // namespace kavro::vertex
