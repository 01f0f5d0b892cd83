#pragma once
// The supervisor's scheduled task: a systemd user timer that starts this program with
// --background-supervisor every 15 minutes while some chat is scheduled to run in the
// background. The service manager keeps the task; this program keeps nothing about it.
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/supervisor_task/supervisor_host.hpp"

namespace kavro::platform {

// The name the task is reported under: the timer unit.
inline constexpr const char* kSupervisorTaskName = "kavro-supervisor.timer";
inline constexpr int kSupervisorCadenceMinutes = 15;

struct SupervisorTaskStatus {
  std::optional<int> cadence_minutes;  // 15, when registered
  std::optional<std::string> detail;   // what the query printed, trimmed, first 200 characters
  std::optional<std::string> error;    // the code of a query that could not run
  bool registered = false;
  std::string task = kSupervisorTaskName;

  bool operator==(const SupervisorTaskStatus&) const = default;
};

// The status as a JSON object with only the members present, in byte order of the keys.
nlohmann::json supervisor_task_status_to_json(const SupervisorTaskStatus& status);

// Asks the service manager whether the timer is enabled (`systemctl --user is-enabled`):
// registered with `cadence_minutes` and `detail` when it is; not registered when the tool
// answers otherwise; not registered with `error` when the tool cannot run. Never fails.
SupervisorTaskStatus supervisor_task_status(const SupervisorHost& host);

// Makes the task match `enable` and returns the fresh status:
//   enable, not registered   writes the units for the current program, reloads the manager and
//                            enables the timer ("SUPERVISOR_REGISTRATION_FAILED" when writing or
//                            the tool fails)
//   enable, registered       leaves it when its service runs the current program, else writes
//                            the units again as above
//   disable, registered      disables and stops the timer, removes the units and reloads
//                            ("SUPERVISOR_REMOVAL_FAILED")
//   disable, not registered  nothing
// Errors also: the codes of run_systemctl, "SUPERVISOR_EXE_UNAVAILABLE" and those of
// supervisor_exec_start.
std::expected<SupervisorTaskStatus, std::string> supervisor_task_sync(const SupervisorHost& host,
                                                                      bool enable);

// The task's registration as the schedules change: each request names the state now wanted and
// returns at once; one thread at a time applies it with supervisor_task_sync, and a request made
// while a sync runs is applied after it, so the latest wish is always the last one applied
// (earlier wishes still waiting are dropped). Failures are dropped too: the next change of the
// schedules tries again. Copies share one queue; the thread holds the queue while it works.
class SupervisorTaskRegistration {
 public:
  explicit SupervisorTaskRegistration(SupervisorHost host);

  void sync_in_background(bool enable);
  // True when no sync is running or waiting.
  bool idle() const;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace kavro::platform
