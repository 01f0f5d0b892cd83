#pragma once
// How a model call notices a stop. Every wait of a call on something outside the process (a job
// on the blocking pool, the head of the service's answer, the next piece of a streamed body) is
// raced against the caller's stop flag, looked at when the wait starts and again every 80 ms
// while it lasts. A wait whose step completes first ends with the step's outcome; the stop is
// then seen at the caller's next check. The flag is only read here, never cleared.
//
// The waits on an HTTP exchange are common::http::Exchange::wait_head and next_chunk (the
// client's recheck interval is 80 ms); the wait on a job is below.
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string_view>

#include "common/http/http_client.hpp"

namespace kavro::vertex {

inline constexpr std::chrono::milliseconds kStopRecheck = common::http::kStopRecheckInterval;

// Before anything is built or sent.
inline constexpr std::string_view kStoppedBeforeSending = "Generación detenida antes del envío";
// A stop seen while waiting for the answer's head or for a piece of its body.
inline constexpr std::string_view kStoppedWhileWaiting =
    "Generación detenida; el proveedor puede contabilizar el uso ya procesado.";
// A stop seen between two pieces of a streamed answer.
inline constexpr std::string_view kStoppedBetweenChunks =
    "Generación detenida; Google puede contabilizar el uso ya procesado.";

enum class AwaitEnd { done, failed, stopped };

template <typename T>
struct Awaited {
  AwaitEnd end = AwaitEnd::failed;
  std::optional<T> value;  // when done
};

// Waits for the result of a job started on the blocking pool. Stopped: the future is left
// behind (the job runs to its end and its result is thrown away). Failed: the job ended by an
// exception.
template <typename T>
Awaited<T> cancellable_generation_await(std::future<T>& job, const std::atomic<bool>* stop,
                                        std::chrono::milliseconds recheck = kStopRecheck) {
  for (;;) {
    if (stop != nullptr && stop->load()) return {AwaitEnd::stopped, std::nullopt};
    if (job.wait_for(stop != nullptr ? recheck : std::chrono::hours(1)) == std::future_status::ready) {
      try {
        return {AwaitEnd::done, std::optional<T>(job.get())};
      } catch (...) {
        return {AwaitEnd::failed, std::nullopt};
      }
    }
  }
}

}  // namespace kavro::vertex
