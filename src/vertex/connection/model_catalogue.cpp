#include "vertex/connection/model_catalogue.hpp"

#include <algorithm>
#include <array>

namespace kavro::vertex {
namespace {

constexpr std::array<std::string_view, 4> kModels = {"gemini-3.5-flash-lite", "gemini-3.7-flash", "gemini-3.8-flash",
                                                     "gemini-3.1-pro-preview"};
constexpr std::array<std::string_view, 4> kLevels = {"MINIMAL", "LOW", "MEDIUM", "HIGH"};

}  // namespace

std::expected<std::string, std::string> gemini_model_catalogue(std::string_view model, std::string_view level) {
  if (std::find(kLevels.begin(), kLevels.end(), level) == kLevels.end()) {
    return std::unexpected(std::string(kLevelUnsupported));
  }
  if (model == "automatic") model = "gemini-3.7-flash";
  if (level == "MINIMAL" && model != "gemini-3.5-flash-lite") return std::unexpected(std::string(kFastOnlyWithFlashLite));
  if (std::find(kModels.begin(), kModels.end(), model) == kModels.end()) {
    return std::unexpected(std::string(kModelOutsideCatalogue));
  }
  return std::string(model);
}

}  // namespace kavro::vertex
