#pragma once
// Running systemctl for the user's service manager, the one system tool through which the
// supervisor's task is registered, reported and removed.
#include <expected>
#include <string>
#include <vector>

#include "platform/supervisor_task/supervisor_host.hpp"

namespace kavro::platform {

struct ToolOutcome {
  bool success = false;  // the tool ended by itself with exit code 0
  std::string output;    // its standard output as UTF-8, bad sequences as U+FFFD
};

// Runs `systemctl --user <args>` directly (no shell), found in the first absolute folder of
// the host's PATH that holds it, with exactly the host's environment, standard error
// discarded, standard output capped at 64 KiB and the host's time limit. Errors:
//   "SUPERVISOR_SYSTEMROOT_UNAVAILABLE"  PATH is not set, so the tool has no known place
//   "SUPERVISOR_SCHTASKS_UNAVAILABLE"    systemctl is not on PATH, cannot be started, or its
//                                        output cannot be collected (too long, time-out)
std::expected<ToolOutcome, std::string> run_systemctl(const SupervisorHost& host,
                                                      const std::vector<std::string>& args);

}  // namespace kavro::platform
