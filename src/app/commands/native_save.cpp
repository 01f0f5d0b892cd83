/*
 * Adapts the shell's save dialog to the common save question, translating its filters.
 */
#include "app/commands/native_save.hpp"

#include "shell/seam/native_dialogs.hpp"

namespace kavro::app {

common::SaveDialog native_save_as(std::shared_ptr<shell::NativeDialogs> dialogs) {
  return [dialogs](const common::SaveDialogRequest& request) -> std::optional<std::string> {
    if (!dialogs) return std::nullopt;
    std::vector<shell::FileFilter> filters;
    // Extensions come without a dot or star: "pdf" becomes the pattern "*.pdf".
    for (const auto& filter : request.filters) filters.push_back({filter.name, {"*." + filter.extension}});
    return dialogs->save_file(request.title, filters, request.proposed_name);
  };
}

}  // namespace kavro::app
