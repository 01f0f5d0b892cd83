/*
 * Runs the token lookup as a pool job that delivers its result through a future, and measures
 * elapsed time on the steady clock.
 */
#include "vertex/voice/voice_services.hpp"

namespace kavro::vertex::voice {

std::future<TokenOutcome> start_token_lookup(const VoiceServices& services) {
  // Shared because std::function needs a copyable job and a promise can only be moved.
  auto promise = std::make_shared<std::promise<TokenOutcome>>();
  std::future<TokenOutcome> result = promise->get_future();
  // The lookup is captured by copy, so the job doesn't refer to services after this function
  // returns.
  services.post_blocking([promise, lookup = services.access_token] {
    try {
      promise->set_value(lookup());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return result;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto passed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(passed).count());
}

}  // namespace kavro::vertex::voice
