#pragma once
// The skills the model stores for later turns: one JSON file per skill in the skill folder,
// written whole through the stores' atomic write, and deleted by the user. Skills carry no
// authority: they are guidance text, never run.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/wall_clock.hpp"

namespace kavro::user_skills {

inline constexpr std::size_t kSkillFolderLimit = 200;
inline constexpr std::size_t kSkillIdMinChars = 3;
inline constexpr std::size_t kInstructionsMinChars = 40;
inline constexpr std::size_t kInstructionsMaxChars = 16'000;
inline constexpr std::size_t kShortTextMaxChars = 400;

inline constexpr std::string_view kIncomplete =
    "La skill necesita nombre, descripción, cuándo usarla e instrucciones sustantivas";
inline constexpr std::string_view kTooLarge = "La skill excede el tamaño permitido";
inline constexpr std::string_view kHoldsSecret = "Una skill no puede guardar credenciales";
inline constexpr std::string_view kReservedName = "Ese nombre pertenece a una skill incorporada; usa otro";
inline constexpr std::string_view kFolderFull = "Límite de skills alcanzado; elimina alguna";
inline constexpr std::string_view kSerializationFailed = "SKILL_SERIALIZATION_FAILED";
inline constexpr std::string_view kWriteFailed = "SKILL_WRITE_FAILED";
inline constexpr std::string_view kBuiltinKept = "Las skills incorporadas no se eliminan";
inline constexpr std::string_view kDeleteFailed = "No se pudo eliminar la skill";

// Asked with the record about to be stored, once the skill passed every check and before
// anything is written: a refusal text stops the save and is its answer.
using SkillSaveApproval = std::function<std::expected<void, std::string>(const nlohmann::json& record)>;

// Stores the skill that `args` describes (texts `name`, `description`, `when_to_use`,
// `instructions`; anything else counts as empty) in the skill folder of the private folder
// `root`, replacing the skill of the same id with the next version. Returns the stored record.
// A failed save leaves the previous file whole. With `approve`, nothing is stored unless it
// agrees.
std::expected<nlohmann::json, std::string> user_skill_save(const std::filesystem::path& root, const nlohmann::json& args,
                                                           const common::WallClock& clock,
                                                           const SkillSaveApproval& approve = {});

// Removes the stored skill whose id is the normalised `id`.
std::expected<void, std::string> skills_user_delete(const std::filesystem::path& root, std::string_view id);

}  // namespace kavro::user_skills
