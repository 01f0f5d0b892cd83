/*
 * Builds dialog texts: a key is looked up in the locale's dictionary, and the text found is copied
 * piece by piece into a new string with the known {{name}} marks swapped for values. Values pass
 * through dialog_safe_value before they are appended, while the dictionary's own text is copied
 * untouched. The views passed in are read during the call, and the result owns its bytes.
 */
#include "dialog_texts/native_ui_text.hpp"

#include "dialog_texts/dictionaries.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace kavro::dialog_texts {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

std::string_view lookup(std::optional<std::string_view> locale, std::string_view key) {
  for (const auto& entry : dialog_dictionary(dialog_language_for_locale(locale))) {
    if (entry.key == key) return entry.text;
  }
  // This view is the caller's own key, so it stays valid only as long as the key's bytes do.
  return key;
}

bool breaks_layout(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The pair whose placeholder starts at `at` in `text`, if any.
const Placeholder* placeholder_at(std::string_view text, std::size_t at,
                                  std::span<const Placeholder> placeholders) {
  const std::string_view rest = text.substr(at);
  if (!rest.starts_with(kOpen)) return nullptr;
  for (const auto& pair : placeholders) {
    const std::string_view after = rest.substr(kOpen.size());
    // The closing braces must follow the name directly, so a pair named "cost" does not match
    // {{costs}}.
    if (after.starts_with(pair.name) && after.substr(pair.name.size()).starts_with(kClose)) {
      return &pair;
    }
  }
  return nullptr;
}

}  // namespace

std::string dialog_safe_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
  const auto length = static_cast<std::int32_t>(value.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past what it read and sets c negative for malformed UTF-8, so the loop goes
    // forward on bad input too.
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || breaks_layout(c)) {
      out += kReplacement;
    } else {
      out.append(value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

std::string native_ui_text(std::optional<std::string_view> locale, std::string_view key,
                           std::span<const Placeholder> placeholders) {
  const std::string_view text = lookup(locale, key);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = text.find(kOpen, at);
    if (next == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, next - at));
    if (const Placeholder* pair = placeholder_at(text, next, placeholders)) {
      out += dialog_safe_value(pair->value);
      // Skips the whole mark in the dictionary's text: for {{cost}} found at 4, at becomes 4 + 2 +
      // 4 + 2 = 12.
      at = next + kOpen.size() + pair->name.size() + kClose.size();
    } else {
      // Not a placeholder that was given: keep one brace and look again from the next byte,
      // so "{{{provider}}" still finds {{provider}}.
      out += text[next];
      at = next + 1;
    }
  }
  return out;
}

std::string native_ui_text(std::optional<std::string_view> locale, std::string_view key,
                           std::initializer_list<Placeholder> placeholders) {
  return native_ui_text(locale, key, std::span<const Placeholder>(placeholders.begin(), placeholders.size()));
}

std::string native_ui_yes_no(std::optional<std::string_view> locale, bool flag) {
  return native_ui_text(locale, flag ? "yes" : "no");
}

}  // namespace kavro::dialog_texts
