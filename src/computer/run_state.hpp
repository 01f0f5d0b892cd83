#pragma once
// What every part of a computer-use run shares, one per process (a managed state): the running,
// stop and terminal-allowed flags, the usage counters, the run counter, the confirmation slot
// and the last pointer position the program placed; and the "kavro-computer" event.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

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
  std::atomic<bool> running{false};           // a run exists (set first at its start, cleared last)
  std::atomic<bool> stop{false};              // the person asked the run to stop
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

 private:
  // Guards slot_ only; held to store or load the byte, never while sleeping or calling out.
  mutable std::mutex slot_mutex_;
  std::uint8_t slot_ = kSlotPending;
  // Guards cursor_ only; held to store or load the point.
  mutable std::mutex cursor_mutex_;
  std::optional<PixelPoint> cursor_;
};

// Sends one "kavro-computer" payload to every window; a failed emission is dropped.
using ComputerEventSink = std::function<void(const nlohmann::json& payload)>;

inline constexpr const char* kComputerEvent = "kavro-computer";

// Adds "run" (the run id, a number) to `payload` and sends it.
void publish_computer_event(const ComputerEventSink& sink, std::uint64_t run, nlohmann::json payload);

}  // namespace kavro::computer
