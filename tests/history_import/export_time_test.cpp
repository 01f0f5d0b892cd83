/*
 * Checks that ISO texts and JSON numbers of seconds become milliseconds since 1970, and that
 * malformed or unrepresentable times give no value.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "history_import/export_time.hpp"

namespace kavro::history_import {
namespace {

TEST(ExportTime, IsoTexts) {
  // The offset is subtracted: 10:00:00.5+01:30 is 08:30:00.5 in UTC. Digits past the milliseconds
  // are cut, not rounded, so .999999 gives 999.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T23:59:59.999999Z", 1709251199999},
      {"2024-03-01T10:00:00.5+01:30", 1709281800500},
      {"2024-03-01 10:00:00-00:00", 1709287200000},
      {"2023-02-29T00:00:00Z", std::nullopt},  // not a leap year
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-03-01T10:00:00", std::nullopt},   // no offset
      {"2024-03-01T10:00:00.Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(iso_time_to_ms(text), expected);
  }
}

TEST(ExportTime, Seconds) {
  // Whole and fractional numbers are both taken, but a number inside a string is not.
  EXPECT_EQ(seconds_to_ms(nlohmann::json(1700000000.1234)), 1700000000123u);
  EXPECT_EQ(seconds_to_ms(nlohmann::json(12)), 12000u);
  EXPECT_EQ(seconds_to_ms(nlohmann::json(-1.0)), std::nullopt);
  EXPECT_EQ(seconds_to_ms(nlohmann::json(1e300)), std::nullopt);
  EXPECT_EQ(seconds_to_ms(nlohmann::json("1700000000")), std::nullopt);
  EXPECT_EQ(seconds_to_ms(nlohmann::json()), std::nullopt);
}

}  // namespace
}  // namespace kavro::history_import
