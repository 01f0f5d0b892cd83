#pragma once
// What a browser-panel page shows when its page cannot be loaded: the engine's failure sorted into
// the few kinds a person can act on, and a page of our own that says which, in the interface's
// language, in place of the engine's English error text.
#include "dialog_texts/dictionaries.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::shell {

using dialog_texts::DialogLanguage;

enum class LoadFailure {
  NameNotFound,  // the site's name does not resolve
  Unreachable,   // no connection: refused, unreachable, or the way to it failed
  TimedOut,      // the site did not answer in time
  Insecure,      // the site's certificate or secure connection failed
  Other,         // any other failure of the load
};

// The kind of a failed load from its error's domain (the name of its quark) and code; none when
// nothing needs saying: the load was stopped, or replaced by another navigation.
std::optional<LoadFailure> load_failure_kind(std::string_view domain, int code);

// The page shown in place of a failed load of `address`: a heading and a sentence of `failure` in
// `language`, and the address, as text.
std::string load_error_page(LoadFailure failure, DialogLanguage language, std::string_view address);

}  // namespace kavro::shell
