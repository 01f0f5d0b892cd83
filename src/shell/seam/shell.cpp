/*
 * Builds the broadcast that skips one window from window_labels and emit_event, which the
 * implementation supplies.
 */
#include "shell/seam/shell.hpp"

namespace kavro::shell {

void Shell::emit_event_to_others(std::string_view except, std::string_view event, const std::string& json_text) {
  for (const std::string& label : window_labels()) {
    if (label != except) emit_event(label, event, json_text);
  }
}

}  // namespace kavro::shell
