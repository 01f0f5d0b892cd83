/*
 * Translates the way a `run_child` call ended into the caller's own codes, or into the program's
 * exit status.
 */
#include "common/child_run_codes.hpp"

namespace kavro::common {

std::string_view child_start_code(std::string_view failure, const ChildStartCodes& codes) {
  const std::optional<std::string_view>* own = nullptr;
  if (failure == kChildSpawnFailed) own = &codes.spawn_failed;
  if (failure == kChildPipeFailed) own = &codes.pipe_failed;
  if (failure == kChildWaitFailed) own = &codes.wait_failed;
  if (failure == kChildLimitsFailed) own = &codes.limits_failed;
  // `own` stays null for an unrecognised failure and points to an empty optional when the caller
  // set no code; both give `otherwise`.
  return own != nullptr && *own ? **own : codes.otherwise;
}

std::optional<std::string_view> child_stop_code(ChildEnd end, const ChildStopCodes& codes) {
  switch (end) {
    case ChildEnd::Cancelled: return codes.cancelled;
    case ChildEnd::TimedOut: return codes.timed_out;
    case ChildEnd::OutputLimit: return codes.output_limit;
    case ChildEnd::Exited:
    case ChildEnd::Signaled: break;
  }
  return std::nullopt;
}

std::optional<int> child_exit_code(const ChildResult& run) {
  // Without this check, a run ended by a signal could pass off the default -1 as a status.
  if (run.end != ChildEnd::Exited) return std::nullopt;
  return run.exit_code;
}

}  // namespace kavro::common
