/*
 * Lets an interactive start and a background supervisor take turns at the storage through a marker
 * file. The start writes the marker when the writer lock is held and keeps retrying the open. The
 * supervisor's loop looks for the marker each cycle, tells the work query about it, and exits at a
 * cycle with no work pending.
 */
#include "app/supervisor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace kavro::app {

bool has_switch(std::span<const std::string> arguments, std::string_view switch_text) {
  for (const auto& argument : arguments) {
    if (argument == switch_text) return true;
  }
  return false;
}

bool is_background_supervisor_launch(std::span<const std::string> arguments) {
  return has_switch(arguments, kSupervisorSwitch);
}

namespace {

void write_marker(const std::filesystem::path& marker) {
  // O_NOFOLLOW makes the open fail on a symbolic link instead of truncating its target; the marker
  // is then simply not written.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, "yield", 5);
  (void)written;
  ::close(fd);
}

void remove_marker(const std::filesystem::path& marker) {
  std::error_code ignored;
  std::filesystem::remove(marker, ignored);
}

}  // namespace

std::expected<OpenedStorage, std::string> supervisor_yield_request(bool supervisor_mode,
                                                                   const std::filesystem::path& base,
                                                                   const StorageOpener& open, common::WaitClock& clock,
                                                                   const std::optional<std::filesystem::path>& marker) {
  auto result = open(base);
  if (supervisor_mode || result) return result;
  // Only a writer lock held by another process is worth waiting for; any other error is
  // returned at once, without asking a supervisor to stop its work.
  if (result.error() != kWriterBusyCode || !marker) return result;
  write_marker(*marker);
  // 60 pauses of 0.5 s give about 30 s of waiting: several 5 s supervisor cycles, yet under the 60
  // s after which the marker counts as stale.
  for (int attempt = 0; attempt < kYieldRetries; ++attempt) {
    clock.sleep_for(kYieldPause);
    result = open(base);
    if (result) break;
  }
  remove_marker(*marker);
  return result;
}

bool yield_requested(const std::optional<std::filesystem::path>& marker) {
  if (!marker) return false;
  struct stat info {};
  if (::stat(marker->c_str(), &info) != 0) return false;
  const std::time_t now = std::time(nullptr);
  // An age of exactly 60 s still counts as a request; 61 s does not.
  if (now - info.st_mtime > static_cast<std::time_t>(kStaleMarkerAge.count())) {
    remove_marker(*marker);
    return false;
  }
  return true;
}

void supervisor_loop(SupervisorLoopInputs inputs) {
  const auto started = inputs.clock.now();
  unsigned idle = 0;
  for (;;) {
    inputs.clock.sleep_for(kSupervisorCycle);
    const bool yield = yield_requested(inputs.marker);
    const std::optional<bool> work = inputs.work_pending ? inputs.work_pending(yield) : std::nullopt;
    if (work.value_or(false)) {
      idle = 0;
    } else {
      ++idle;
      if (yield || idle >= kSupervisorIdleCycles) break;
    }
    // Tested after busy cycles as well, so pending work does not keep the loop going past the
    // limit.
    if (inputs.clock.now() - started > kSupervisorLimit) break;
  }
  inputs.exit(0);
}

}  // namespace kavro::app
