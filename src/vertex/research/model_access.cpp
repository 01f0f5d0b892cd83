#include "vertex/research/model_access.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace kavro::vertex::research {

std::uint64_t answer_usage_tokens(const nlohmann::json& result) {
  if (!result.is_object()) return 0;
  const auto usage = result.find("usage");
  if (usage == result.end() || !usage->is_object()) return 0;
  const auto total = usage->find("totalTokenCount");
  if (total == usage->end()) return 0;
  if (total->is_number_unsigned()) return total->get<std::uint64_t>();
  if (total->is_number_integer() && total->get<std::int64_t>() >= 0) return total->get<std::uint64_t>();
  return 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

nlohmann::json content_record(std::string_view role, std::string_view text) {
  return {{"parts", nlohmann::json::array({{{"text", text}}})}, {"role", role}};
}

std::string answer_content(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  const auto content = result.find("content");
  return content != result.end() && content->is_string() ? content->get<std::string>() : std::string();
}

}  // namespace kavro::vertex::research
