#pragma once
// The id of a skill: the normalised form of its name, so that names differing only in case,
// accents or punctuation name the same skill.
#include <string>
#include <string_view>

namespace kavro::user_skills {

inline constexpr std::size_t kSkillIdMaxChars = 60;

// Trimmed and lower-cased; the Spanish accented vowels and ñ become their plain letters, ASCII
// letters and digits stay, every other character becomes one "-" (none at the start, never two
// in a row); trailing hyphens go, then the first 60 characters are kept. Possibly empty.
std::string skill_id_from_name(std::string_view name);

}  // namespace kavro::user_skills
