#pragma once
// The Python programs of the sandboxed runs, compiled in from the scripts folder beside this
// file; they are never written to disk on this side.
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavro::execution {

// Recreates the snapshot under /workspace and runs one execution profile (request on stdin).
std::string_view workspace_runner_script();
// The text-statistics tool server spoken to over standard streams by the runner's client step.
std::string_view text_stats_server_script();

// What the programs run as the sandbox user share (the rootless sandbox's launcher and cleanup,
// the dependency fetch): the sandbox home, the private folders and their safe-path rule.
std::string_view rootless_common_script();

// One program made of script parts, in order, each followed by a line feed.
inline std::string joined_scripts(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) {
    text.append(part);
    text.push_back('\n');
  }
  return text;
}

}  // namespace kavro::execution
