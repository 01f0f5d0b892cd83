#pragma once
// The marker lines the sandbox scripts print and what this side reads back from them: only a
// well-formed marker line counts as observed, never a claim in the workload's own output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/observation_marker.hpp"

namespace kavro::execution {

namespace marker = records::marker;

// The rest of every line (split at line feeds, a carriage return before one dropped) that
// begins with `word` and one blank, in order.
std::vector<std::string> collect_marker_payloads(std::string_view text, std::string_view word);

// The rest of the first line beginning with the dependency marker and its blank.
std::optional<std::string> dependency_marker_payload(std::string_view stdout_text);

// The last count parsed after `prefix` at the start of a trimmed line (a leading '+' allowed).
std::optional<std::uint64_t> test_count_after_prefix(std::string_view text, std::string_view prefix);

struct CargoObservation {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t suites = 0;
  std::int64_t exit_code = 0;
};
// Exactly one cargo payload with non-negative integer counts and an integer exit code.
std::optional<CargoObservation> cargo_observation_from_output(std::string_view stdout_text);

// The passed count of exactly one pytest payload whose run ended 0 with no failure and
// 1 <= passed <= collected.
std::optional<std::uint64_t> pytest_observed_count(std::string_view stdout_text);
// The tests run of exactly one unittest payload that ended 0 with no failure or error.
std::optional<std::uint64_t> unittest_observed_count(std::string_view stdout_text);
// The tests of exactly one node test payload that ended 0 with no failed test.
std::optional<std::uint64_t> node_test_observed_count(std::string_view stdout_text);

// The observed test count of a run of `profile` from its standard output; none for the profiles
// that observe no count.
std::optional<std::uint64_t> observed_test_count(std::string_view profile, std::string_view stdout_text);

}  // namespace kavro::execution
