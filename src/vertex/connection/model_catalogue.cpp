/*
 * One function checks a level and a model against two fixed lists and returns either the concrete
 * model id or a text that names the failed check. It keeps no state, and the order of the checks
 * decides which text comes back.
 */
#include "vertex/connection/model_catalogue.hpp"

#include <algorithm>
#include <array>

#include "records/gemini_model.hpp"
#include "records/thinking_level.hpp"

namespace kavro::vertex {
namespace {

namespace thinking_level = records::thinking_level;
namespace gemini_model = records::gemini_model;

constexpr std::array<std::string_view, 4> kModels = {gemini_model::kFlashLite, gemini_model::kFlash,
                                                     gemini_model::kFlashAlternate, gemini_model::kPro};
constexpr std::array<std::string_view, 4> kLevels = {thinking_level::kMinimal, thinking_level::kLow,
                                                     thinking_level::kMedium, thinking_level::kHigh};

}  // namespace

std::expected<std::string, std::string> gemini_model_catalogue(std::string_view model, std::string_view level) {
  if (std::find(kLevels.begin(), kLevels.end(), level) == kLevels.end()) {
    return std::unexpected(std::string(kLevelUnsupported));
  }
  // Resolved before the next check, so the automatic choice with the minimal level is refused like
  // the model it stands for. An unknown model with that level gets the same text, not the
  // catalogue one.
  if (model == gemini_model::kAutomatic) model = gemini_model::kFlash;
  if (level == thinking_level::kMinimal && model != gemini_model::kFlashLite) {
    return std::unexpected(std::string(kFastOnlyWithFlashLite));
  }
  if (std::find(kModels.begin(), kModels.end(), model) == kModels.end()) {
    return std::unexpected(std::string(kModelOutsideCatalogue));
  }
  return std::string(model);
}

}  // namespace kavro::vertex
