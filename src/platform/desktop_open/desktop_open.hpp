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

}  // namespace kavro::platform
