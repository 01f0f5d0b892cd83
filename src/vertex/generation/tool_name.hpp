#pragma once
// The names of the tools the model of a chat turn is offered (tool_declarations.cpp declares
// them) and by which its function calls are answered.
#include <string_view>

namespace kavro::vertex::tool_name {

inline constexpr std::string_view kOperation = "kavro_operation";   // propose one local operation
inline constexpr std::string_view kSearch = "kavro_search";         // search the web for sources
inline constexpr std::string_view kSource = "kavro_source";         // read another part of a source already read
inline constexpr std::string_view kQuestion = "kavro_question";     // ask the person, with options
inline constexpr std::string_view kSkill = "kavro_skill";           // run a built-in procedure
inline constexpr std::string_view kDelegate = "kavro_delegate";     // hand two tasks to specialists
inline constexpr std::string_view kMission = "kavro_mission";       // create and run a mission of several stages
inline constexpr std::string_view kPlan = "kavro_plan";             // publish or advance the visible plan
inline constexpr std::string_view kDocument = "kavro_document";     // write the turn's document in the panel
inline constexpr std::string_view kImage = "kavro_image";           // create an image
inline constexpr std::string_view kVideo = "kavro_video";           // create a short video
inline constexpr std::string_view kSkillLoad = "kavro_skill_load";  // read a saved skill's instructions
inline constexpr std::string_view kSkillSave = "kavro_skill_save";  // create or improve a saved skill

}  // namespace kavro::vertex::tool_name
