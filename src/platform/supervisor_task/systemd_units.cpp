/*
 * Builds, writes, reads back and deletes the service and timer units of the supervisor's task.
 * supervisor_exec_start checks the program path and makes the ExecStart value,
 * write_supervisor_units stores it in the service file, and registered_exec_start returns that
 * same text for comparison with a newly built value. Both files are replaced by rename, so a
 * reader meets either the old text or the new one whole.
 */
#include "platform/supervisor_task/systemd_units.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"

#include "common/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>

namespace kavro::platform {
namespace {

constexpr std::string_view kExecStartKey = "ExecStart=";

using common::fail;

// Whether systemd takes `path` as a program path unchanged inside double quotes.
bool quotable_program_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  const auto length = static_cast<std::int32_t>(path.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == '"' || c == '\'' || c == '\\') {
      return false;  // also c < 0: not UTF-8
    }
  }
  return true;
}

// Replaces `folder`/`name` whole. The temporary name is unique (mkstemp), so two registrations
// running at once never write into one file.
bool replace_file(const std::filesystem::path& folder, const std::string& name,
                  std::string_view text) {
  // Made in the target folder itself, because rename cannot cross file systems.
  std::string temporary = (folder / ("." + name + ".XXXXXX")).native();
  common::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return false;
  // The chain stops at the first failure, and its order matters. mkostemp creates the file with
  // mode 0600, hence the fchmod; fsync puts the text on disk before the rename gives it the final
  // name; release hands the descriptor to close, so that UniqueFd does not close it a second time.
  const bool written = ::fchmod(fd.get(), 0644) == 0 && common::write_all(fd.get(), text) &&
                       ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 &&
                       ::rename(temporary.c_str(), (folder / name).c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace

std::expected<std::string, std::string> supervisor_exec_start(const std::filesystem::path& program) {
  const std::string& path = program.native();
  if (!quotable_program_path(path)) return fail("SUPERVISOR_EXE_INVALID");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return fail("SUPERVISOR_EXE_INVALID");
  }
  // Measured before '%' is doubled. The quotes, the space and the switch take 26 bytes, which
  // leaves 234 for the path.
  const std::string task_command = "\"" + path + "\" " + kBackgroundSupervisorSwitch;
  if (task_command.size() > kTaskCommandMaxBytes) return fail("SUPERVISOR_PATH_TOO_LONG");

  std::string exec_start = "\"";
  for (const char c : path) {
    // The path /opt/50%/kavro is written as /opt/50%%/kavro, which systemd reads back as a single
    // '%'.
    if (c == '%') exec_start += '%';
    exec_start += c;
  }
  exec_start += "\" ";
  exec_start += kBackgroundSupervisorSwitch;
  return exec_start;
}

std::string supervisor_service_unit(const std::string& exec_start) {
  return "[Unit]\n"
         "Description=KAVRO background supervisor\n"
         "\n"
         "[Service]\n"
         "Type=exec\n" +
         std::string(kExecStartKey) + exec_start + "\n";
}

// The calendar expression fires at minutes 0, 15, 30 and 45 of every hour.
std::string supervisor_timer_unit() {
  return "[Unit]\n"
         "Description=Start the KAVRO background supervisor every 15 minutes\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=*:0/15\n"
         "Unit=" + std::string(kSupervisorServiceUnit) + "\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

std::expected<void, std::string> write_supervisor_units(const std::filesystem::path& folder,
                                                        const std::string& exec_start) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The service goes first, since the timer names it; if it cannot be written, the timer file is
  // not touched.
  if (error || !replace_file(folder, kSupervisorServiceUnit, supervisor_service_unit(exec_start)) ||
      !replace_file(folder, kSupervisorTimerUnit, supervisor_timer_unit())) {
    return fail("SUPERVISOR_REGISTRATION_FAILED");
  }
  return {};
}

std::optional<std::string> registered_exec_start(const std::filesystem::path& folder) {
  std::ifstream in(folder / kSupervisorServiceUnit, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    // Returned with its quotes and doubled '%', exactly as it was written.
    if (line.starts_with(kExecStartKey)) return line.substr(kExecStartKey.size());
  }
  return std::nullopt;
}

bool remove_supervisor_units(const std::filesystem::path& folder) {
  bool removed = true;
  for (const char* name : {kSupervisorTimerUnit, kSupervisorServiceUnit}) {
    // A failure does not end the loop, so the service file is still tried when the timer file
    // could not be removed.
    if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT) removed = false;
  }
  return removed;
}

}  // namespace kavro::platform
