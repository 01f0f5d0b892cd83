/*
 * Copies the process environment into strings, looks up values in such a list, and searches a PATH
 * value folder by folder.
 */
#include "common/program_environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace kavro::common {

std::vector<std::string> process_environment() {
  std::vector<std::string> entries;
  // environ itself may be null, for instance after clearenv.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::optional<std::string_view> environment_value(const std::vector<std::string>& environment,
                                                  std::string_view name) {
  for (const std::string& entry : environment) {
    const std::string_view text = entry;
    // The '=' must follow the name directly, so "PATHS=x" does not answer for "PATH".
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return text.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_program_on_path(std::string_view path_variable, std::string_view tool) {
  std::size_t at = 0;
  while (at <= path_variable.size()) {
    std::size_t end = path_variable.find(':', at);
    if (end == std::string_view::npos) end = path_variable.size();
    const std::string_view folder = path_variable.substr(at, end - at);
    // For "/bin" end is 4 and at becomes 5, past the size, which ends the loop.
    at = end + 1;
    if (!folder.starts_with('/')) continue;
    std::string candidate(folder);
    candidate += '/';
    candidate += tool;
    struct stat info {};
    // Folders can pass the X_OK test too, so the regular-file check is needed.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace kavro::common
