#pragma once
// The native yes/no question that every confirmation of the system asks: live inference,
// policy changes, deleting local memory, forgetting a stored key, provider connections and
// key storage. The shell gives it (a GTK message box with Yes and No, owned by no window; in
// test builds scripted answers); it blocks the calling thread until the person answers.
#include <functional>
#include <string>

namespace kavro::common {

// Shows `text` under `title` and answers true only when the person pressed Yes.
using ConfirmDialog = std::function<bool(const std::string& title, const std::string& text)>;

enum class ConfirmAnswer { yes, no, failed };

// Asks through `dialog`: failed when there is no dialog or it could not be shown (it threw).
ConfirmAnswer ask_native_confirmation(const ConfirmDialog& dialog, const std::string& title, const std::string& text);

// True only for Yes; a dialog that fails counts as No.
bool native_confirm_dialog(const ConfirmDialog& dialog, const std::string& title, const std::string& text);

}  // namespace kavro::common
