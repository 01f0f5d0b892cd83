#include "computer/run_state.hpp"

#include <nlohmann/json.hpp>

namespace kavro::computer {

void ComputerRunState::set_slot(std::uint8_t value) {
  std::lock_guard lock(slot_mutex_);
  slot_ = value;
}

std::uint8_t ComputerRunState::slot() const {
  std::lock_guard lock(slot_mutex_);
  return slot_;
}

std::optional<PixelPoint> ComputerRunState::last_placed_cursor() const {
  std::lock_guard lock(cursor_mutex_);
  return cursor_;
}

void ComputerRunState::set_last_placed_cursor(std::optional<PixelPoint> point) {
  std::lock_guard lock(cursor_mutex_);
  cursor_ = point;
}

void publish_computer_event(const ComputerEventSink& sink, std::uint64_t run, nlohmann::json payload) {
  if (!sink) return;
  if (!payload.is_object()) payload = nlohmann::json::object();
  payload["run"] = run;
  sink(payload);
}

}  // namespace kavro::computer
