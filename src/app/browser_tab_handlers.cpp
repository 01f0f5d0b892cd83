/*
 * Passes a browser tab's navigations and titles on to its window as events, after checking
 * addresses against a policy. child_view_handlers wraps one handler set in the callbacks the shell
 * takes. Text from the page goes through first_scalar_values first, so the JSON payload holds
 * valid UTF-8.
 */
#include "app/browser_tab_handlers.hpp"

#include "app/app_handle.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not valid.
std::size_t sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so text must not be empty; the loop in first_scalar_values
  // guarantees that.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t min = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. E2 82 AC gives 0x02,
  // 0x82, then 0x20AC and passes; E0 80 80 gives 0, below the 0x800 minimum.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string first_scalar_values(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t taken = 0;
  while (!text.empty() && taken < count) {
    const std::size_t length = sequence_length(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
    ++taken;
  }
  return out;
}

bool BrowserTabHandlers::on_navigation(std::string_view address) const {
  // With no policy set, every address is refused.
  return address_allowed && address_allowed(address);
}

void BrowserTabHandlers::on_started(std::string_view address) const {
  if (app == nullptr || !on_navigation(address)) return;
  nlohmann::json payload = nlohmann::json::object();
  payload["id"] = tab_id;
  // A text never has more scalar values than bytes, so this count cuts nothing and only replaces
  // invalid bytes.
  payload["url"] = first_scalar_values(address, address.size());
  app->emit_event(window_label, kBrowserEvent, payload);
}

shell::ChildViewHandlers child_view_handlers(BrowserTabHandlers handlers) {
  // The callbacks share one copy, which lives as long as any of them; app stays a plain pointer
  // and must outlive them.
  auto shared = std::make_shared<BrowserTabHandlers>(std::move(handlers));
  return shell::ChildViewHandlers{[shared](const std::string& address) { return shared->on_navigation(address); },
                                  [shared](const std::string& address) { shared->on_started(address); },
                                  [shared](const std::string& title) { shared->on_title(title); }};
}

void BrowserTabHandlers::on_title(std::string_view title) const {
  if (app == nullptr) return;
  nlohmann::json payload = nlohmann::json::object();
  payload["id"] = tab_id;
  payload["title"] = first_scalar_values(title, kTabTitleScalars);
  app->emit_event(window_label, kBrowserEvent, payload);
}

}  // namespace kavro::app
