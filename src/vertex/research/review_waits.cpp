/*
 * Picks the web reads that are worth reviewing, cuts them to a shared character budget, and runs
 * the review's two cloud waits against one deadline. The token count is handed the time that is
 * left, while the analysis call runs on a worker thread that the calling thread watches and can
 * tell to stop. Both report a passed deadline with the same fixed text, so a caller can tell it
 * from a driver error. Text streamed before a failure survives in a shared buffer and becomes the
 * fallback answer.
 */
#include "vertex/research/review_waits.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "common/utf8.hpp"
#include "vertex/connection/official_token_count.hpp"
#include "vertex/evidence/source_records.hpp"
#include "vertex/research/research_sources.hpp"
#include "records/capability.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// How often a raced call looks at the wait clock and the chat's stop.
constexpr std::chrono::milliseconds kRaceRecheck{40};

// Never negative. The cast drops fractions, so on a finer clock 0.4 ms left already counts as
// zero, which callers treat as the deadline having passed.
std::chrono::milliseconds time_left(common::WaitClock& clock, Deadline deadline) {
  const auto now = clock.now();
  if (now >= deadline) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
}

std::string read_url(const agent::Operation& operation) {
  const json& result = operation.result.get();
  if (!result.is_object()) return {};
  const auto url = result.find("url");
  return url != result.end() && url->is_string() ? url->get<std::string>() : std::string();
}

bool has_long_text(const agent::Operation& operation) {
  const json& result = operation.result.get();
  if (!result.is_object()) return false;
  const auto text = result.find("text");
  return text != result.end() && text->is_string() &&
         common::has_at_least_scalars(text->get_ref<const std::string&>(), kReadSourceMinCharacters);
}

}  // namespace

// The returned pointers refer into the caller's operations, so that storage must outlive the
// result and must not be reallocated while it is in use.
std::vector<const agent::Operation*> select_read_sources(std::span<const agent::Operation> operations) {
  std::vector<const agent::Operation*> sources;
  std::set<std::string> seen;
  for (const agent::Operation& operation : operations) {
    if (operation.status != records::OperationStatus::COMPLETED ||
        operation.proposal.capability != records::capability::kWebRead) {
      continue;
    }
    // This test comes before the url is marked as seen: a 300-character read followed by a
    // 900-character read of the same url keeps the second one.
    if (!has_long_text(operation)) continue;
    if (!seen.insert(read_url(operation)).second) continue;
    sources.push_back(&operation);
  }
  return sources;
}

// Lengths are measured first because the split depends on them; the allowances are then applied to
// the same list, so its order must not change in between.
json review_source_records(std::span<const agent::Operation* const> sources) {
  const std::vector<std::uint64_t> sizes = web_read_text_lengths(sources);
  const std::vector<std::uint64_t> allowances = fair_source_budget(sizes, kReviewSourceBudget);
  return research_review_source_records(sources, allowances);
}

std::expected<std::uint64_t, std::string> count_review_tokens_within_budget(const ModelAccess& access,
                                                                            Deadline deadline,
                                                                            const json& contents) {
  const auto left = time_left(*access.clock, deadline);
  if (left.count() == 0) return std::unexpected(std::string(kReviewTimeBudget));
  auto counted = count_official_tokens_research(*access.cloud, access.access_token, access.model, contents, left);
  if (!counted) return std::unexpected(std::string(kReviewTimeBudget));
  return *counted;
}

std::expected<json, std::string> specialist_call_within_deadline(const ModelAccess& access, Deadline deadline,
                                                                 const json& contents, GenerationCall call) {
  if (time_left(*access.clock, deadline).count() == 0) return std::unexpected(std::string(kReviewTimeBudget));
  std::atomic<bool> abandon{false};
  // The driver sees this local flag instead of the chat's, so one flag can carry both reasons to
  // stop.
  call.stop_flag = &abandon;
  std::mutex mutex;  // guards `outcome`
  std::condition_variable ended;
  std::optional<std::expected<json, std::string>> outcome;
  std::thread worker([&] {
    auto answer = stream_generate_specialist(*access.cloud, *access.clock, contents, call);
    std::lock_guard lock(mutex);
    outcome = std::move(answer);
    ended.notify_all();
  });
  bool timed_out = false;
  {
    std::unique_lock lock(mutex);
    while (!outcome) {
      // A chat stop does not set `timed_out`, so the driver's own ending is what gets returned.
      if (!abandon.load() && access.stop_flag != nullptr && access.stop_flag->load()) abandon = true;
      const auto left = time_left(*access.clock, deadline);
      if (left.count() == 0 && !timed_out) {
        timed_out = true;
        abandon = true;
      }
      // Waits 25 ms with 25 ms left, and 40 ms with 500 ms left. Once nothing is left it still
      // waits 40 ms a round, because a zero wait would spin until the worker ends.
      ended.wait_for(lock, std::min(left.count() == 0 ? kRaceRecheck : left, kRaceRecheck));
    }
  }
  // The worker uses this function's locals by reference, so it must end before they do; destroying
  // an unjoined thread would also terminate the process.
  worker.join();
  // Once the deadline was noticed, even an answer that completed during the stop is dropped.
  if (timed_out) return std::unexpected(std::string(kReviewTimeBudget));
  return std::move(*outcome);
}

std::expected<json, std::string> generate_review_within_budget(const ModelAccess& access, Deadline deadline,
                                                              const json& contents, json& fallback_answer) {
  auto buffer = std::make_shared<SharedText>();
  GenerationCall call;
  call.max_output_tokens = kSpecialistOutputTokens;
  call.access_token = access.access_token;
  call.model = access.model;
  call.thinking_level = "HIGH";
  call.events = recording_channel(buffer, silent_channel());
  call.streamed_text = buffer;
  auto answer = specialist_call_within_deadline(access, deadline, contents, std::move(call));
  if (answer) {
    fallback_answer = *answer;
    return answer;
  }
  // An empty or poisoned buffer leaves `fallback_answer` as the caller passed it. The error is
  // still returned when a fallback was set.
  auto held = buffer->lock();
  if (!held.poisoned() && !held->empty()) {
    fallback_answer = json{{"content", *held}, {"finish_reason", "INTERRUPTED"}, {"model", access.model},
                           {"thinking", "HIGH"}};
  }
  return answer;
}

std::string str_slice_list_join_space(std::string_view text) {
  std::string out;
  for (std::string_view piece : common::split_at_white_space(text)) {
    // Skipping empty pieces collapses runs of white space and trims the ends: "  a   b " becomes
    // "a b".
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

}  // namespace kavro::vertex::research
