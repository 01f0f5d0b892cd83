#pragma once
// The two start modes: the switch test, the storage open in which an interactive start asks a
// running background supervisor to give way, and the supervisor's watch loop that ends its
// process once no background work is left.
#include "app/storage_open.hpp"
#include "common/wait_clock.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::app {

inline constexpr std::string_view kSupervisorSwitch = "--background-supervisor";
inline constexpr std::string_view kActivateGroqSwitch = "--activate-groq";

// True when an argument, the program path included, is exactly `switch_text` (whole argument,
// byte for byte, case-sensitive).
bool has_switch(std::span<const std::string> arguments, std::string_view switch_text);
bool is_background_supervisor_launch(std::span<const std::string> arguments);

inline constexpr int kYieldRetries = 60;
inline constexpr std::chrono::milliseconds kYieldPause{500};

// Opens the storage. A supervisor never waits. An interactive start whose first try finds the
// writer lock held writes "yield" into `marker` and retries every 0.5 s up to 60 times; the
// marker is removed at the end either way. Other errors, and a start without a marker path
// (no user profile), return the first error at once.
std::expected<OpenedStorage, std::string> supervisor_yield_request(bool supervisor_mode,
                                                                   const std::filesystem::path& base,
                                                                   const StorageOpener& open, common::WaitClock& clock,
                                                                   const std::optional<std::filesystem::path>& marker);

// The conversation store's answer to "is background work pending?" (a running turn or
// schedule, or a ready background schedule due within 60 s); given whether a yield is asked,
// when it first cancels the running turns. Registered as a managed state by the store.
struct BackgroundWork {
  std::function<bool(bool yield)> pending;
};

inline constexpr std::chrono::seconds kSupervisorCycle{5};
inline constexpr unsigned kSupervisorIdleCycles = 12;
inline constexpr std::chrono::seconds kSupervisorLimit{3600};
// A marker older than this was left by a start that died while waiting: it is removed and
// ignored rather than taken as a request.
inline constexpr std::chrono::seconds kStaleMarkerAge{60};

struct SupervisorLoopInputs {
  common::WaitClock& clock;
  std::optional<std::filesystem::path> marker;
  // The conversation store's query; none while the store is not registered (an idle cycle).
  std::function<std::optional<bool>(bool yield)> work_pending;
  std::function<void(int code)> exit;
};

// The watch loop: every 5 s, notes whether a yield is asked and whether work is pending; ends
// after 12 idle cycles in a row, at an idle cycle with a yield asked, or at the first cycle
// after 3,600 s, by asking the application to exit with code 0.
void supervisor_loop(SupervisorLoopInputs inputs);

// Whether a yield is asked: a fresh marker exists (a stale one is removed).
bool yield_requested(const std::optional<std::filesystem::path>& marker);

}  // namespace kavro::app
