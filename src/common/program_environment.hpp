#pragma once
// The environment this program passes to the programs it starts, and where a program named by
// the user's PATH is found.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::common {

// This process's environment as "NAME=value" entries.
std::vector<std::string> process_environment();

// The value of `name` in "NAME=value" entries, when set.
std::optional<std::string_view> environment_value(const std::vector<std::string>& environment,
                                                  std::string_view name);

// The first executable regular file `tool` in the absolute folders of `path_variable` (a PATH
// value); relative entries are passed over, since they would depend on our working folder.
std::optional<std::string> find_program_on_path(std::string_view path_variable, std::string_view tool);

}  // namespace kavro::common
