#pragma once
// The seven skills compiled into the program, in the order they are listed. Their ids are
// reserved: no stored skill may take one, and none can be deleted.
#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::user_skills {

struct BuiltinSkill {
  std::string_view id;
  std::string_view description;
  std::string_view when_to_use;
  std::string_view instructions;
};

extern const std::array<BuiltinSkill, 7> kBuiltinSkills;

bool is_reserved_skill_id(std::string_view id);

// The record of a built-in skill: `description`, `id`, `instructions`, `name` (the id),
// `origin` "INCORPORATED" and `when_to_use`.
nlohmann::json builtin_skill_record(const BuiltinSkill& skill);

}  // namespace kavro::user_skills
