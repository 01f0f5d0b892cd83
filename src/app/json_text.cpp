/*
 * Writes either JSON kind as compact text and turns the serialiser's exception into an error
 * value, so a string with invalid UTF-8 does not throw into the caller.
 */
#include "app/json_text.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {

std::expected<std::string, std::string> json_text(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<std::string, std::string> json_text(const nlohmann::ordered_json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::ordered_json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace kavro::app
