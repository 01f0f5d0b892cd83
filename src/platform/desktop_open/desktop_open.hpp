#pragma once
// The desktop's "open": a file or a web address handed to the person's default application, as
// the file manager would. `xdg-open` from the PATH of `environment` does the choosing; it runs
// without a shell with the target as its only argument, and what it starts lives on after it.
#include <chrono>
#include <string>
#include <vector>

namespace kavro::platform {

inline constexpr std::chrono::milliseconds kDesktopOpenTimeLimit{15'000};

// True when `xdg-open` took `target` (an absolute path or an absolute web address) and exited
// with status 0 within `time_limit`; false when it is missing, could not start, failed or took
// longer. A target that could read as an option (a leading '-') is never handed over.
bool open_with_desktop(const std::string& target, const std::vector<std::string>& environment,
                       std::chrono::milliseconds time_limit = kDesktopOpenTimeLimit);

// The file manager asked to show `path` (an absolute path) selected in its folder: the
// FileManager1 D-Bus service's ShowItems through `gdbus` from the PATH of `environment`, its one
// item the path as a file address with every byte outside the unreserved set percent-encoded.
// When that service is missing or refuses, the folder holding the file is opened with
// open_with_desktop instead. True when one of the two was done.
bool reveal_with_desktop(const std::string& path, const std::vector<std::string>& environment,
                         std::chrono::milliseconds time_limit = kDesktopOpenTimeLimit);

// "file://" and `path` with every byte other than letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded in upper-case hexadecimal.
std::string file_address(const std::string& path);

}  // namespace kavro::platform
