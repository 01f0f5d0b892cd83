/*
 * Turns a skill's name into the ASCII id that serves as its key and file name, by one pass over
 * the code points of the trimmed, lower-cased text.
 */
#include "user_skills/skill_id.hpp"

#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"

namespace kavro::user_skills {
namespace {

// The plain letter of an accented vowel or ñ that the ids fold, else 0.
char folded_letter(UChar32 c) {
  // Only these letters fold. Others, such as ê, give 0 and end up as a hyphen: "forêt" becomes
  // "for-t".
  switch (c) {
    case U'à': case U'á': case U'ä': return 'a';
    case U'è': case U'é': case U'ë': return 'e';
    case U'ì': case U'í': case U'ï': return 'i';
    case U'ñ': return 'n';
    case U'ò': case U'ó': case U'ö': return 'o';
    case U'ù': case U'ú': case U'ü': return 'u';
    default: return 0;
  }
}

bool ascii_alphanumeric(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// For example "¡Diseño & Logos!" gives "diseno-logos": the leading "¡" is dropped while the id is
// empty, " & " leaves one hyphen, and the hyphen from "!" is trimmed.
std::string skill_id_from_name(std::string_view name) {
  const std::string lowered = common::lower_case_unicode(common::trim_unicode_whitespace(name));
  std::string id;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const auto length = static_cast<int32_t>(lowered.size());
  int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    // Moves `at` past a whole code point. Ill-formed bytes give a negative `c`, which is then
    // treated like punctuation.
    U8_NEXT(bytes, at, length, c);
    if (ascii_alphanumeric(c)) {
      id.push_back(static_cast<char>(c));
    } else if (const char letter = folded_letter(c); letter != 0) {
      id.push_back(letter);
    } else if (!id.empty() && id.back() != '-') {
      id.push_back('-');
    }
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  // The id is pure ASCII here, so cutting by bytes cannot split a character.
  if (id.size() > kSkillIdMaxChars) id.resize(kSkillIdMaxChars);
  return id;
}

}  // namespace kavro::user_skills
