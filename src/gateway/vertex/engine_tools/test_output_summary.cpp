/*
 * Finds test counts in raw output by searching for fixed labels and reading the digits after them.
 * The JSON-like report behind the sandbox marker is tried first and is used when both of its
 * counts can be read. Otherwise the unittest-style and TAP labels are sought in the whole output,
 * each count on its own, so one can be present without the other.
 */
#include "gateway/vertex/engine_tools/test_output_summary.hpp"

#include <limits>
#include <string>

#include "common/utf8.hpp"

namespace kavro::vertex {
namespace {

constexpr std::string_view kCargoMarker = "KAVRO_CARGO_OBSERVED";

// The number after the first occurrence of `label`, past any white space.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view label) {
  const auto at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + label.size());
  const std::string_view trimmed = common::trim_unicode_whitespace(rest);
  // The trim also cuts the end, so the pointer difference is used to drop just the leading white
  // space.
  rest = trimmed.empty() ? trimmed : rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data()));
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: 1844674407370955161 followed by 5 is
    // still accepted, followed by 6 it is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

TestOutputSummary test_output_summary(std::string_view output) {
  if (const auto marker = output.find(kCargoMarker); marker != std::string_view::npos) {
    std::string report;
    for (const char c : output.substr(marker)) {
      // Without backslashes, a report embedded as an escaped JSON string matches the same quoted
      // labels.
      if (c != '\\') report.push_back(c);
    }
    const auto passed = number_after(report, "\"passed\":");
    const auto failed = number_after(report, "\"failed\":");
    if (passed && failed) return TestOutputSummary{saturating_add(*passed, *failed), *failed};
  }
  TestOutputSummary summary;
  summary.total = number_after(output, "Ran ");
  if (!summary.total) summary.total = number_after(output, "# tests");
  const auto failures = number_after(output, "failures=");
  const auto errors = number_after(output, "errors=");
  // A missing half counts as zero: "failures=1, errors=2" gives 3, and "errors=2" alone gives 2.
  if (failures || errors) {
    summary.failed = saturating_add(failures.value_or(0), errors.value_or(0));
  } else {
    summary.failed = number_after(output, "# fail");
  }
  return summary;
}

}  // namespace kavro::vertex
