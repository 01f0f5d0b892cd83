/*
 * Checks how a requested model and thinking level resolve to a model id or an error text. Both
 * must match exactly, with no trimming or case folding.
 */
#include <gtest/gtest.h>

#include "vertex/connection/model_catalogue.hpp"

namespace kavro::vertex {
namespace {

// An unknown level is reported before an unknown model, as "gpt-9" with "ULTRA" shows. MINIMAL
// goes only with the flash-lite model, so even "automatic" is refused with it instead of being
// switched.
TEST(ModelCatalogue, PairsAreCheckedLevelFirst) {
  struct Case {
    std::string model;
    std::string level;
    std::string expected;  // the resolved id or the error text
  };
  const Case cases[] = {
      {"gemini-3.5-flash-lite", "MINIMAL", "gemini-3.5-flash-lite"},
      {"automatic", "HIGH", "gemini-3.7-flash"},
      {"gemini-3.8-flash", "MEDIUM", "gemini-3.8-flash"},
      {"gemini-3.1-pro-preview", "LOW", "gemini-3.1-pro-preview"},
      {"automatic", "MINIMAL", std::string(kFastOnlyWithFlashLite)},
      {"gemini-3.1-pro-preview", "MINIMAL", std::string(kFastOnlyWithFlashLite)},
      {"gemini-3.5-flash", "LOW", std::string(kModelOutsideCatalogue)},
      {"gemini-3.7-flash", "low", std::string(kLevelUnsupported)},
      {"gemini-3.7-flash", "", std::string(kLevelUnsupported)},
      {"gpt-9", "ULTRA", std::string(kLevelUnsupported)},
      {" gemini-3.7-flash", "LOW", std::string(kModelOutsideCatalogue)},
      {"GEMINI-3.8-FLASH", "MEDIUM", std::string(kModelOutsideCatalogue)},
  };
  // Id and error text share one expected field, so a mismatch prints whichever came back.
  for (const auto& c : cases) {
    auto resolved = gemini_model_catalogue(c.model, c.level);
    EXPECT_EQ(resolved ? *resolved : resolved.error(), c.expected) << c.model << " " << c.level;
  }
}

}  // namespace
}  // namespace kavro::vertex
