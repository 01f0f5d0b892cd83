/*
 * Reduces a call to the dialog to one of three outcomes, so an exception thrown by the dialog
 * never reaches the caller.
 */
#include "common/confirm_dialog.hpp"

namespace kavro::common {

ConfirmAnswer ask_native_confirmation(const ConfirmDialog& dialog, const std::string& title, const std::string& text) {
  // An empty std::function would throw when called; it is answered here instead.
  if (!dialog) return ConfirmAnswer::failed;
  try {
    return dialog(title, text) ? ConfirmAnswer::yes : ConfirmAnswer::no;
  } catch (...) {
    return ConfirmAnswer::failed;
  }
}

bool native_confirm_dialog(const ConfirmDialog& dialog, const std::string& title, const std::string& text) {
  return ask_native_confirmation(dialog, title, text) == ConfirmAnswer::yes;
}

}  // namespace kavro::common
