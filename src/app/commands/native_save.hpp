#pragma once
// The shell's native save dialog as the "save as" question of exports, saved documents and
// saved images.
#include <memory>

#include "common/save_dialog.hpp"

namespace kavro::shell {
class NativeDialogs;
}

namespace kavro::app {

// Asks on the calling thread (task bodies call it from a job of the blocking pool); without
// dialogs every question counts as cancelled.
common::SaveDialog native_save_as(std::shared_ptr<shell::NativeDialogs> dialogs);

}  // namespace kavro::app
