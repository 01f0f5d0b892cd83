#pragma once
// What every part of a computer-use run shares, one per process (a managed state): the running,
// stop and terminal-allowed flags, the usage counters, the run counter, the confirmation slot
// and the last pointer position the program placed; the thread of the run; and the
// "kavro-computer" event.
//
// Lock order: the state's three mutexes are never held together; each guards its own member and
// is held only to store, load or take it (thread_mutex_ also while the previous run's thread,
// which has already cleared the running flag, is joined).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json_fwd.hpp>

namespace kavro::computer {

inline constexpr std::uint8_t kSlotPending = 2;
inline constexpr std::uint8_t kSlotAllowed = 1;
inline constexpr std::uint8_t kSlotRefused = 0;

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

class ComputerRunState {
 public:
  ComputerRunState() = default;
  // Ends the run still going on and waits for it (see end_runs), unless the run's own thread
  // holds the last reference, which it gives up as its last step.
  ~ComputerRunState();
  ComputerRunState(const ComputerRunState&) = delete;
  ComputerRunState& operator=(const ComputerRunState&) = delete;

  std::atomic<bool> running{false};           // a run exists (set first at its start, cleared last)
  std::atomic<bool> stop{false};              // the person asked the run to stop
  std::atomic<bool> ending{false};            // the application ends: every wait of a run ends at once
  std::atomic<bool> terminal_allowed{false};  // the person allowed terminals for this run
  std::atomic<std::uint64_t> input_tokens{0};
  std::atomic<std::uint64_t> output_tokens{0};
  std::atomic<std::uint64_t> steps{0};
  std::atomic<std::uint64_t> run_counter{0};  // the value after each start's addition is its run id

  // The confirmation slot: 2 = no answer yet, 1 = allowed, 0 = refused.
  void set_slot(std::uint8_t value);
  std::uint8_t slot() const;

  std::optional<PixelPoint> last_placed_cursor() const;
  void set_last_placed_cursor(std::optional<PixelPoint> point);

  // Runs `body` on the run's own thread, once the thread of the run before (which has cleared
  // the running flag, its last step) is joined. False, with nothing started, when the thread
  // cannot be started or the application ends.
  bool start_thread(std::function<void()> body);

  // Where the application ends, before the services a run reaches go away: stops the run going
  // on as `computer_stop` does, cuts its waits short (`ending`), and waits for its thread. No
  // run starts afterwards.
  void end_runs();

 private:
  // Guards slot_ only; held to store or load the byte, never while sleeping or calling out.
  mutable std::mutex slot_mutex_;
  std::uint8_t slot_ = kSlotPending;
  // Guards cursor_ only; held to store or load the point.
  mutable std::mutex cursor_mutex_;
  std::optional<PixelPoint> cursor_;
  // Guards thread_ only.
  std::mutex thread_mutex_;
  std::thread thread_;
};

// Sends one "kavro-computer" payload to every window; a failed emission is dropped.
using ComputerEventSink = std::function<void(const nlohmann::json& payload)>;

inline constexpr const char* kComputerEvent = "kavro-computer";

// Adds "run" (the run id, a number) to `payload` and sends it.
void publish_computer_event(const ComputerEventSink& sink, std::uint64_t run, nlohmann::json payload);

}  // namespace kavro::computer
