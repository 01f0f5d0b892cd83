/*
 * Turns the two time notations of the exports into milliseconds, giving nothing when a value is
 * malformed or out of range. The ISO path reads digits at fixed positions, checks separators and
 * ranges, then takes the fraction and the offset, and at last counts days with days_from_civil.
 * Its helpers rely on that order: the range checks come before the date arithmetic.
 */
#include "history_import/export_time.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kavro::history_import {
namespace {

constexpr double kLastSecond = 253402300799.0;  // 9999-12-31T23:59:59Z

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too: January of year 0000 gives y = -1, and (-1 - 399) / 400 is
  // -1 where plain division would give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0 and 1 April gives (153 + 2) / 5 = 31. For March
  // the unsigned sum wraps round to month 0 as intended.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4 and day 135080 of it, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes exactly `count` digits; a sign, a space or the end of the text gives nothing.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must be 1 to 12, since it indexes the table.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::uint64_t> seconds_to_ms(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double seconds = value.get<double>();
  // The upper bound also keeps the product below well within what llround can return.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kLastSecond) return std::nullopt;
  // Rounded, because a decimal fraction such as .789 is seldom exact in binary and truncating
  // could lose a millisecond.
  return static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

std::optional<std::uint64_t> iso_time_to_ms(std::string_view text) {
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  // The seconds end at position 19, so having read them proves the text long enough for the
  // separators indexed here; the order of the tests matters.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  // The month is tested before days_in_month uses it. Second 60 is let through for leap seconds.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::uint64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits after the third are dropped without rounding: ".789012" gives 789.
      if (count < 3) millis = millis * 10 + static_cast<unsigned>(text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
    // Short fractions are scaled up: ".5" gives 5, then 50, then 500.
    for (std::size_t i = count; i < 3; ++i) millis *= 10;
  }
  std::int64_t offset_minutes = 0;
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto h = digits(zone, 1, 2);
    const auto m = digits(zone, 4, 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    // Minutes ahead of UTC, subtracted below: 12:00 at "+01:00" is 11:00 UTC.
    offset_minutes = (zone[0] == '+' ? 1 : -1) * static_cast<std::int64_t>(*h * 60 + *m);
  } else {
    return std::nullopt;
  }
  // A leap second is folded into second 59, so 23:59:60 becomes 23:59:59.
  const std::int64_t seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 +
                               std::min<unsigned>(*second, 59) - offset_minutes * 60;
  // Tested after the offset is applied: 1970-01-01T00:30:00+01:00 is -1800 and gives nothing.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds) * 1000 + millis;
}

}  // namespace kavro::history_import
