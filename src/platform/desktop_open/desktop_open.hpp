#pragma once
// The desktop's "open": a file or a web address handed to the person's default application, as
// the file manager would. `xdg-open` from the PATH of `environment` does the choosing; it runs
// without a shell with the target as its only argument, and what it starts lives on after it.
#include <chrono>
#include <string>
#include <vector>

namespace kavro::platform {

inline constexpr std::chrono::milliseconds kDesktopOpenTimeLimit{15'000};

// How a handing over to the desktop ended, as `xdg-open` tells it by its exit status.
enum class DesktopOpen {
  opened,          // status 0
  no_opener,       // no `xdg-open` on the PATH
  target_missing,  // status 2: the file does not exist
  no_application,  // status 3: nothing on this desktop opens it
  failed,          // status 4 (the desktop's own opener failed, or has no application for it), or another status
  timed_out,       // no answer within the time limit
  not_started,     // a target that could read as an option, or a program that could not start
};

// Hands `target` (an absolute path or an absolute web address) to `xdg-open` from the PATH of
// `environment`, waiting at most `time_limit` for it. A target that could read as an option (a
// leading '-') is never handed over.
DesktopOpen desktop_open(const std::string& target, const std::vector<std::string>& environment,
                         std::chrono::milliseconds time_limit = kDesktopOpenTimeLimit);

// True when desktop_open opened `target`.
bool open_with_desktop(const std::string& target, const std::vector<std::string>& environment,
                       std::chrono::milliseconds time_limit = kDesktopOpenTimeLimit);

// The file manager asked to show `path` (an absolute path) selected in its folder: the
// FileManager1 D-Bus service's ShowItems through `gdbus` from the PATH of `environment`, its one
// item the path as a file address with every byte outside the unreserved set percent-encoded.
// When that service is missing or refuses, the folder holding the file is opened with
// desktop_open instead, whose outcome stands; a path that is not absolute is not_started.
DesktopOpen desktop_reveal(const std::string& path, const std::vector<std::string>& environment,
                           std::chrono::milliseconds time_limit = kDesktopOpenTimeLimit);

// True when desktop_reveal showed the file or opened its folder.
bool reveal_with_desktop(const std::string& path, const std::vector<std::string>& environment,
                         std::chrono::milliseconds time_limit = kDesktopOpenTimeLimit);

// "file://" and `path` with every byte other than letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded in upper-case hexadecimal.
std::string file_address(const std::string& path);

}  // namespace kavro::platform
