#pragma once
// What the voice commands are given: the conversation store, the cloud connection and the
// services they call, each behind a function so that the command layer wires the real ones.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "common/wait_clock.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex::voice {

using TokenOutcome = std::expected<std::string, std::string>;

struct VoiceServices {
  std::shared_ptr<VertexState> vertex;
  std::shared_ptr<CloudConnection> cloud;
  // Runs a job on the blocking pool (the job reports its own outcome).
  std::function<void(std::function<void()> job)> post_blocking;
  // An access token for the cloud service, or its failure sentence (blocking work).
  std::function<TokenOutcome()> access_token;
  // Milliseconds since the Unix epoch.
  std::function<std::uint64_t()> now_ms;
  // The clock and sleeps of the wait for a live reply's text.
  std::shared_ptr<common::WaitClock> wait_clock;
};

// Starts the token lookup on the blocking pool; the future fails when the job threw.
std::future<TokenOutcome> start_token_lookup(const VoiceServices& services);

// Whole milliseconds from `start` until now (monotonic).
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace kavro::vertex::voice
