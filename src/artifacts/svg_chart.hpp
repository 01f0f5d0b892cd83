#pragma once
// A small data series as a horizontal bar chart in a standalone SVG document: a dark panel 1,000
// pixels wide, the title, one labelled bar per value measured from a zero axis, and the value
// printed at the right.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace kavro::artifacts {

namespace chart_code {
inline constexpr std::string_view kDataJsonInvalid = "CHART_DATA_JSON_INVALID";
inline constexpr std::string_view kSizeMismatchOrLimit = "CHART_DATA_SIZE_MISMATCH_OR_LIMIT";
inline constexpr std::string_view kValueLimit = "CHART_VALUE_LIMIT";
inline constexpr std::string_view kOutputSizeLimit = "CHART_OUTPUT_SIZE_LIMIT";
}  // namespace chart_code

struct Chart {
  std::optional<std::string> title;  // "KAVRO · Datos" when absent
  std::vector<std::string> labels;
  std::vector<double> values;
};
const records::RecordTable& record_table(std::type_identity<Chart>);

// The SVG document of the `Chart` JSON text, or the first code met.
std::expected<std::string, std::string> write_chart_part(std::string_view json);

}  // namespace kavro::artifacts
