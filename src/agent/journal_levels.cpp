#include "agent/journal_levels.hpp"

#include <nlohmann/json.hpp>

#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace kavro::agent {

std::expected<void, std::string> journal_value_fits(const nlohmann::json& value, int levels_around) {
  // The reader takes kDepthBudget - 1 levels in all, the journal's own included.
  const int room = records::kDepthBudget - 1 - levels_around;
  if (room < 0 || records::json_value_depth(value, room + 1) > room) {
    return std::unexpected(std::string(records::kRecursionLimitExceeded));
  }
  return {};
}

}  // namespace kavro::agent
