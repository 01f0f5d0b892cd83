#pragma once
// The three fixed dictionaries of the native dialogs' texts: Spanish (the default), English and
// Portuguese of Brazil. Each holds the same 21 keys in the same order; a text may hold line
// feeds and placeholders written as {{name}}.
#include <optional>
#include <span>
#include <string_view>

namespace kavro::dialog_texts {

enum class DialogLanguage { Spanish, English, Portuguese };

struct DictionaryEntry {
  std::string_view key;
  std::string_view text;
};

// The dictionary of `language`, its entries in their fixed order.
std::span<const DictionaryEntry> dialog_dictionary(DialogLanguage language);

// The dictionary chosen for the locale the interface sent: exactly "pt-BR" gives Portuguese,
// exactly "en" English; anything else ("es", "en-US", "EN", "pt", "pt-br", "", or no locale at
// all) Spanish.
DialogLanguage dialog_language_for_locale(std::optional<std::string_view> locale);

}  // namespace kavro::dialog_texts
