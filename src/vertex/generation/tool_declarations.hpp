#pragma once
// The tools a generate request offers the model: the thirteen function declarations (local
// operations, search and sources, questions, procedures, delegation, missions, the visible plan,
// documents, images, videos and skills), or Google Search alone on a search-only step. Built in;
// nothing changes them but the capability list of kavro_operation (and of a mission stage's
// proposal), narrowed to analyze_text and web_read for a chat without an authorised folder.
#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// The `tools` array of the declarations form: one object holding `functionDeclarations`, all
// thirteen in their fixed order, kavro_operation first.
nlohmann::json build_tool_declarations(bool all_capabilities);

// The `tools` array of a search-only step: one object {"googleSearch": {}}.
nlohmann::json search_step_tools();

}  // namespace kavro::vertex
