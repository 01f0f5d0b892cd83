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

// The same mapping written over `lowered`, whose room is kept: a caller lowering many short
// texts reuses one buffer.
void lower_case_unicode_into(std::string_view text, std::string& lowered);

// Whether `trail`, the second byte of a character whose first byte is 0xC3, makes a capital
// Latin-1 letter (U+00C0 to U+00DE but U+00D7): its lower case is the same two bytes with 0x20
// added to the second, as lower_case_unicode writes it.
constexpr bool is_capital_latin1_trail(unsigned trail) { return trail >= 0x80 && trail <= 0x9E && trail != 0x97; }

// `text` with its first character in upper case by the full Unicode mapping (which may give more
// than one character, "ß" becoming "SS"); the rest unchanged. An ill-formed first byte counts as
// U+FFFD, which has no upper case.
std::string upper_case_first(std::string_view text);

}  // namespace kavro::common
