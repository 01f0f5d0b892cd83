/*
 * Small helpers that build a message record and read the text and token count out of a model's
 * result, giving empty or zero values when those are absent.
 */
#include "vertex/research/model_access.hpp"

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex::research {

std::uint64_t answer_usage_tokens(const nlohmann::json& result) {
  return usage_total_tokens(records::member(result, "usage")).value_or(0);
}

nlohmann::json content_record(std::string_view role, std::string_view text) {
  return {{"parts", nlohmann::json::array({{{"text", text}}})}, {"role", role}};
}

// A result that is no object, or whose content is no string, gives an empty string.
std::string answer_content(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  const auto content = result.find("content");
  return content != result.end() && content->is_string() ? content->get<std::string>() : std::string();
}

}  // namespace kavro::vertex::research
