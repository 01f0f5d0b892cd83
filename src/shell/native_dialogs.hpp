#pragma once
// The native dialogs on GTK: the desktop's form of the dialog seam (shell/seam/native_dialogs.hpp).
#include "shell/seam/native_dialogs.hpp"

#include <memory>

namespace kavro::shell {

// GTK dialogs, modal to no window, on the default main context.
std::shared_ptr<NativeDialogs> gtk_native_dialogs();

}  // namespace kavro::shell
