#pragma once
// The workspace commands: authorising a folder for reading (chosen in the native folder picker,
// or typed in the interface and then confirmed natively by the person), listing and reading
// inside it, forgetting it, and the repository and environment inspections, which run on the
// blocking pool.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::app {

class CommandBodies;

// The answer of an inspection whose job on the blocking pool could not complete.
inline constexpr std::string_view kWorkerError = "WORKER_ERROR";

// Registers `workspace_open`, `workspace_list`, `workspace_read`, `workspace_close`,
// `repository_inspect` and `environment_inspect`.
void register_workspace_commands(CommandBodies& bodies);

// The native question that grants a typed folder: title and text in the locale's language
// (Spanish unless "en" or "pt-BR"), naming the folder as inert text.
struct FolderQuestion {
  std::string title;
  std::string text;
};
FolderQuestion typed_folder_question(std::optional<std::string_view> locale, std::string_view folder);

}  // namespace kavro::app
