#pragma once
// How many tests ran and how many failed, read from the output a failed sandboxed run kept:
// the sandbox's Rust report line, a unittest-style summary or a TAP summary.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavro::vertex {

struct TestOutputSummary {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> failed;

  bool operator==(const TestOutputSummary&) const = default;
};

// Never fails; a count that is not found, or does not fit in 64 bits, is absent.
TestOutputSummary test_output_summary(std::string_view output);

}  // namespace kavro::vertex
