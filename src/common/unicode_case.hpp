#pragma once
// Unicode case mapping of UTF-8 text.
#include <string>
#include <string_view>

namespace kavro::common {

// The Unicode default (root-locale, full) lower-case mapping of UTF-8 `text`, as ICU gives it:
// A-Z become a-z, every other character its Unicode lower-case form ("İ" becomes "i̇", the
// Kelvin sign "k", a final capital sigma "ς"). Ill-formed UTF-8 bytes are copied unchanged.
// Linear in the length of `text`; allocates one buffer of the text's length, which grows once
// only for text holding one of the few characters whose lower case is longer in UTF-8.
std::string lower_case_unicode(std::string_view text);

// `text` with its first character in upper case by the full Unicode mapping (which may give more
// than one character, "ß" becoming "SS"); the rest unchanged. An ill-formed first byte counts as
// U+FFFD, which has no upper case.
std::string upper_case_first(std::string_view text);

}  // namespace kavro::common
