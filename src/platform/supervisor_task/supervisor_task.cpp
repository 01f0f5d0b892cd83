/*
 * Brings a systemd user timer to the wanted state, on or off, and reports the state it has. A sync
 * queries the timer, registers it, removes it or leaves it alone, and then queries again for its
 * result. SupervisorTaskRegistration does this on a detached thread: requests overwrite a single
 * `wanted` slot, and the thread applies the slot until it finds it empty. That slot and the
 * `working` flag are shared under the queue's mutex.
 */
#include "platform/supervisor_task/supervisor_task.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

#include "platform/supervisor_task/systemctl_tool.hpp"
#include "platform/supervisor_task/systemd_units.hpp"


#include <cstdint>
#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kavro::platform {
namespace {

constexpr std::size_t kDetailMaxCharacters = 200;

using common::fail;

// `text` (UTF-8) trimmed of Unicode white space at both ends, cut to its first 200 characters.
std::string detail_of(std::string_view text) {
  return std::string(common::first_scalars(common::trim_unicode_whitespace(text), kDetailMaxCharacters));
}

// Keeps two failures apart: a tool that could not run reports its own code, while one that ran and
// exited with another code than 0 reports `failure`.
std::expected<void, std::string> run_expecting_success(const SupervisorHost& host,
                                                       const std::vector<std::string>& args,
                                                       const char* failure) {
  auto outcome = KAVRO_TRY(run_systemctl(host, args));
  if (!outcome.success) return fail(failure);
  return {};
}

std::expected<void, std::string> register_task(const SupervisorHost& host) {
  auto program = host.program();
  if (!program) return fail("SUPERVISOR_EXE_UNAVAILABLE");
  // The program and the folder are settled before anything is written, so a failure up to here
  // leaves the existing units as they were.
  auto exec_start = KAVRO_TRY(supervisor_exec_start(*program));
  const auto folder = user_unit_folder(host.environment);
  if (!folder) return fail("SUPERVISOR_REGISTRATION_FAILED");
  KAVRO_TRY(write_supervisor_units(*folder, exec_start));
  // The manager works from its loaded copy of the units; without the reload a rewritten service
  // could still start the earlier program.
  KAVRO_TRY(run_expecting_success(host, {"daemon-reload"}, "SUPERVISOR_REGISTRATION_FAILED"));
  return run_expecting_success(host, {"enable", "--now", kSupervisorTimerUnit},
                               "SUPERVISOR_REGISTRATION_FAILED");
}

std::expected<void, std::string> remove_task(const SupervisorHost& host) {
  // Disabled first, while the unit file is still there for systemctl to find; the reload comes
  // last so that the manager forgets the deleted units.
  KAVRO_TRY(run_expecting_success(host, {"disable", "--now", kSupervisorTimerUnit},
                                  "SUPERVISOR_REMOVAL_FAILED"));
  const auto folder = user_unit_folder(host.environment);
  if (folder && !remove_supervisor_units(*folder)) return fail("SUPERVISOR_REMOVAL_FAILED");
  return run_expecting_success(host, {"daemon-reload"}, "SUPERVISOR_REMOVAL_FAILED");
}

// Whether the registered service runs the program this process would register now.
bool runs_current_program(const SupervisorHost& host) {
  const auto folder = user_unit_folder(host.environment);
  if (!folder) return false;
  const auto registered = registered_exec_start(*folder);
  if (!registered) return false;
  auto program = host.program();
  if (!program) return true;  // nothing better to register
  auto wanted = supervisor_exec_start(*program);
  // Both sides are text built by supervisor_exec_start, so plain equality is enough. A program
  // that could not be registered counts as current too, which leaves the existing registration in
  // place.
  return !wanted || *wanted == *registered;
}

}  // namespace

nlohmann::json supervisor_task_status_to_json(const SupervisorTaskStatus& status) {
  nlohmann::json json = nlohmann::json::object();
  if (status.cadence_minutes) json["cadence_minutes"] = *status.cadence_minutes;
  if (status.detail) json["detail"] = *status.detail;
  if (status.error) json["error"] = *status.error;
  json["registered"] = status.registered;
  json["task"] = status.task;
  return json;
}

SupervisorTaskStatus supervisor_task_status(const SupervisorHost& host) {
  SupervisorTaskStatus status;
  // is-enabled exits with another code than 0 for a disabled or unknown timer; that is an answer,
  // not an error, and leaves the defaults standing.
  auto outcome = run_systemctl(host, {"is-enabled", kSupervisorTimerUnit});
  if (!outcome) {
    status.error = outcome.error();
  } else if (outcome->success) {
    status.registered = true;
    status.cadence_minutes = kSupervisorCadenceMinutes;
    status.detail = detail_of(outcome->output);
  }
  return status;
}

std::expected<SupervisorTaskStatus, std::string> supervisor_task_sync(const SupervisorHost& host,
                                                                      bool enable) {
  const SupervisorTaskStatus current = supervisor_task_status(host);
  // A tool that cannot run now will not run for the registration either: write nothing.
  if (enable && current.error) return std::unexpected(*current.error);
  const bool registered = current.registered;
  if (!enable) {
    if (registered) {
      KAVRO_TRY(remove_task(host));
    }
  } else if (!registered || !runs_current_program(host)) {
    KAVRO_TRY(register_task(host));
  }
  // Asked anew, so the result shows what the manager holds after the change instead of assuming
  // that it took effect.
  return supervisor_task_status(host);
}

struct SupervisorTaskRegistration::Queue {
  explicit Queue(SupervisorHost from) : host(std::move(from)) {}
  // Const, so the thread can read it during a sync without the lock.
  const SupervisorHost host;
  // Guards `wanted` and `working`; held only to read or change them, never across a sync.
  mutable std::mutex mutex;
  // One slot, not a list: true followed by false during a running sync leaves just false to apply.
  std::optional<bool> wanted;  // the state still to apply
  bool working = false;        // a thread is applying a state
};

SupervisorTaskRegistration::SupervisorTaskRegistration(SupervisorHost host)
    : queue_(std::make_shared<Queue>(std::move(host))) {}

void SupervisorTaskRegistration::sync_in_background(bool enable) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->wanted = enable;
    if (queue_->working) return;  // the running thread takes it next
    queue_->working = true;
  }
  try {
    std::thread([queue = queue_] {
      for (;;) {
        bool wanted = false;
        {
          std::lock_guard lock(queue->mutex);
          // The slot is checked and `working` cleared under one lock. A request therefore either
          // lands before the check and is taken here, or sees `working` false and starts a thread;
          // none falls between.
          if (!queue->wanted) {
            queue->working = false;
            return;
          }
          wanted = *queue->wanted;
          // Emptied before the sync starts, so a request made meanwhile fills it again and is
          // applied in the next round.
          queue->wanted.reset();
        }
        (void)supervisor_task_sync(queue->host, wanted);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread could start: the wish stays queued for the next change to pick up.
    std::lock_guard lock(queue_->mutex);
    // Left true, this would make later requests return early, waiting for a thread that does not
    // exist.
    queue_->working = false;
  }
}

bool SupervisorTaskRegistration::idle() const {
  std::lock_guard lock(queue_->mutex);
  return !queue_->working && !queue_->wanted;
}

}  // namespace kavro::platform
