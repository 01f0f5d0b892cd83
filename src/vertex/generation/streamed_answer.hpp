#pragma once
// A streamed generate answer as its reader hands it over: the GenerationResult's members but
// "parts" as values, and the parts held as the canonical text of their list (one part after the
// other as they came, never one value each while the answer streams). The parts become values
// only where the whole result is asked for.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vertex/generation/generation_error.hpp"

namespace kavro::vertex {

struct StreamedAnswer {
  nlohmann::json fields;  // the GenerationResult without "parts"
  std::string parts;      // the canonical text of the parts' list

  // The whole GenerationResult, its parts read from their text.
  std::expected<nlohmann::json, GenerationError> whole() &&;
};

// The whole GenerationResult of an answer, or the call's failure.
std::expected<nlohmann::json, GenerationError> whole_answer(std::expected<StreamedAnswer, GenerationError> answer);

}  // namespace kavro::vertex
