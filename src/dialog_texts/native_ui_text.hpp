#pragma once
// The localised texts of the native dialogs: a text looked up by key in the dictionary of the
// interface's locale, with its placeholders filled.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::dialog_texts {

// One placeholder value: {{name}} in a text becomes `value`.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// The text of `key` in the dictionary chosen for `locale` (see dialog_language_for_locale); a
// key that the dictionary lacks stands as its own text. Every {{name}} of the text for which a
// pair is given is replaced by that pair's value (the first pair of that name counts); other
// placeholders stay as written. The replacement is one pass over the dictionary's text: an
// inserted value is never searched for placeholders again, so a value such as a file name that
// holds "{{cost}}" shows as written. Values are inserted as plain text that cannot forge a
// line or a layout of its own: control characters (C0, DEL, C1), the line and paragraph
// separators U+2028 and U+2029 and bytes that are not UTF-8 each become U+FFFD. Never fails;
// safe on any thread.
std::string native_ui_text(std::optional<std::string_view> locale, std::string_view key,
                           std::span<const Placeholder> placeholders);
std::string native_ui_text(std::optional<std::string_view> locale, std::string_view key,
                           std::initializer_list<Placeholder> placeholders = {});

// The dictionary's word for yes ("yes") when `flag` is set, for no ("no") otherwise.
std::string native_ui_yes_no(std::optional<std::string_view> locale, bool flag);

// `value` as it is inserted into a text (see native_ui_text).
std::string dialog_safe_value(std::string_view value);

}  // namespace kavro::dialog_texts
