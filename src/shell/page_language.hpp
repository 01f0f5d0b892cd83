#pragma once
// The interface's language as a program window's page shows it. The page marks its document with
// its language (the root element's `lang`); a start script tells the shell each change through
// the page_language_handler message, so that what the shell itself draws over the page (the web
// engine's menu) reads in that language.
#include "dialog_texts/dictionaries.hpp"

#include <optional>
#include <string_view>

typedef struct _JSCValue JSCValue;

namespace kavro::shell {

// The name of the script message that carries the page's language (the script names it too).
inline constexpr const char* kPageLanguageHandler = "kavroLanguage";

// The start script that sends the document's language, at start and whenever it changes.
std::string_view page_language_script();

// The language a message names: the interface's code ("es", "en", "pt-BR") read as the command
// bridge's `locale` is read, so any other text is Spanish; none when the message is not a text.
std::optional<dialog_texts::DialogLanguage> page_language(JSCValue* message);

}  // namespace kavro::shell
