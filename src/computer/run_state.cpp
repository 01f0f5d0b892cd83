/*
 * Guards the state a run shares and owns the thread it runs on. Starting and ending a run both
 * take thread_mutex_, so a start either comes first and has its thread joined by end_runs, or sees
 * `ending` and refuses.
 */
#include "computer/run_state.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

namespace kavro::computer {

ComputerRunState::~ComputerRunState() {
  // A thread cannot join itself, and destroying a joinable std::thread member terminates the
  // process, so the run's own thread detaches here.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  end_runs();
}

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

bool ComputerRunState::start_thread(std::function<void()> body) {
  std::lock_guard lock(thread_mutex_);
  if (ending.load()) return false;
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ComputerRunState::end_runs() {
  std::thread run;
  {
    std::lock_guard lock(thread_mutex_);
    ending.store(true);
    stop.store(true);
    run = std::move(thread_);
  }
  // Joined after the lock is released, so a start_thread call meanwhile returns false instead of
  // blocking.
  if (run.joinable()) run.join();
}

void publish_computer_event(const ComputerEventSink& sink, std::uint64_t run, nlohmann::json payload) {
  if (!sink) return;
  if (!payload.is_object()) payload = nlohmann::json::object();
  payload["run"] = run;
  sink(payload);
}

}  // namespace kavro::computer
