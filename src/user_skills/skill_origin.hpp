#pragma once
// The `origin` of a listed skill, written as the variant's name. A stored skill file may hold
// another text (written by another version): the catalogue then lists the file as it is.
#include "records/enum.hpp"

namespace kavro::user_skills {

// INCORPORATED      compiled into the program
// CREATED_BY_KAVRO  stored by the model
KAVRO_ENUM(SkillOrigin, INCORPORATED, CREATED_BY_KAVRO);

}  // namespace kavro::user_skills
