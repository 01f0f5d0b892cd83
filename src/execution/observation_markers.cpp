/*
 * Lines of a run's output are matched against a marker word, and the JSON payload behind it
 * becomes a count, or nothing. The per-tool readers go through single_payload, which rests on
 * collect_marker_payloads, and then test members with count_member and is_integer_zero.
 * observed_test_count sits on top and picks the reader by profile. Two functions stand apart:
 * dependency_marker_payload takes raw text without parsing, and test_count_after_prefix scans
 * plain lines without a marker. Malformed input ends as an empty optional, so a caller cannot tell
 * a missing marker from a bad one.
 */
#include "execution/observation_markers.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/command_profile.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::execution {
namespace {

using nlohmann::json;
namespace command_profile = records::command_profile;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the same buffer, so it lives only as long as the caller's text.
std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The one payload of `word` parsed as a JSON object, or nothing when there is none, more than
// one, or it does not parse.
std::optional<json> single_payload(std::string_view text, std::string_view word) {
  // A second marker line voids the reading even when both are identical, so output that carries an
  // extra copy yields no count instead of a choice between two.
  auto payloads = collect_marker_payloads(text, word);
  if (payloads.size() != 1) return std::nullopt;
  json value = records::read_json_text_or_discarded(payloads.front());
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A missing key, a negative number, a string and a float such as 3.0 all give nothing, which
// callers treat as a malformed payload.
std::optional<std::uint64_t> count_member(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // A non-negative value may also be stored as signed, depending on how the JSON value was made,
  // so the sign is tested before the conversion to unsigned.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return std::nullopt;
}

// The member must be present and an integer: a missing key, null, false or 0.0 does not pass as
// zero.
bool is_integer_zero(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_number_integer() && found->get<std::int64_t>() == 0;
}

}  // namespace

std::vector<std::string> collect_marker_payloads(std::string_view text, std::string_view word) {
  std::vector<std::string> payloads;
  std::string prefix(word);
  prefix += ' ';
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    // The blank belongs to the prefix, so a longer word that merely begins with the marker does
    // not match, and neither does a bare marker at the end of a line.
    if (line.starts_with(prefix)) payloads.emplace_back(line.substr(prefix.size()));
    return true;
  });
  return payloads;
}

std::optional<std::string> dependency_marker_payload(std::string_view stdout_text) {
  auto payloads = collect_marker_payloads(stdout_text, marker::kDependenciesInstalled);
  if (payloads.empty()) return std::nullopt;
  return payloads.front();
}

std::optional<std::uint64_t> test_count_after_prefix(std::string_view text, std::string_view prefix) {
  std::optional<std::uint64_t> count;
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    line = trim_ascii(line);
    // No blank is needed after the prefix: with prefix "tests", both "tests 12" and "tests12" give
    // 12.
    if (!line.starts_with(prefix)) return true;
    std::string_view rest = trim_ascii(line.substr(prefix.size()));
    std::size_t word_end = 0;
    while (word_end < rest.size() && !is_ascii_space(rest[word_end])) ++word_end;
    std::string_view word = rest.substr(0, word_end);
    // from_chars takes no plus sign, so one is removed here; "+5" gives 5, while "++5" still
    // fails.
    if (word.starts_with('+')) word.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be digits that fit 64 bits: "12ms" stops at the m and is ignored. A line
    // that fails leaves an earlier count in place.
    if (!word.empty() && error == std::errc() && end == word.data() + word.size()) count = value;
    return true;
  });
  return count;
}

std::optional<CargoObservation> cargo_observation_from_output(std::string_view stdout_text) {
  auto payload = single_payload(stdout_text, marker::kCargoObserved);
  if (!payload) return std::nullopt;
  CargoObservation observation;
  auto passed = count_member(*payload, "passed");
  auto failed = count_member(*payload, "failed");
  auto ignored = count_member(*payload, "ignored");
  auto suites = count_member(*payload, "suites");
  auto exit_code = payload->find("exit_code");
  if (!passed || !failed || !ignored || !suites || exit_code == payload->end()) return std::nullopt;
  if (exit_code->is_number_unsigned()) {
    // A larger unsigned value would turn negative when read as a signed exit code, so it is
    // refused before the conversion below.
    if (exit_code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  } else if (!exit_code->is_number_integer()) {
    return std::nullopt;
  }
  return CargoObservation{*passed, *failed, *ignored, *suites, exit_code->get<std::int64_t>()};
}

std::optional<std::uint64_t> pytest_observed_count(std::string_view stdout_text) {
  auto payload = single_payload(stdout_text, marker::kPytestObserved);
  if (!payload) return std::nullopt;
  auto collected = count_member(*payload, "collected");
  auto passed = count_member(*payload, "passed");
  if (!collected || !passed || !is_integer_zero(*payload, "exit_code") || !is_integer_zero(*payload, "failures")) {
    return std::nullopt;
  }
  // Passed may be lower than collected: 5 collected and 3 passed gives 3. A run with nothing
  // passed gives no count rather than 0.
  if (*passed < 1 || *passed > *collected) return std::nullopt;
  return passed;
}

std::optional<std::uint64_t> unittest_observed_count(std::string_view stdout_text) {
  auto payload = single_payload(stdout_text, marker::kUnittestObserved);
  if (!payload) return std::nullopt;
  auto tests_run = count_member(*payload, "tests_run");
  if (!tests_run || !is_integer_zero(*payload, "exit_code") || !is_integer_zero(*payload, "failures") ||
      !is_integer_zero(*payload, "errors")) {
    return std::nullopt;
  }
  // There is no lower bound here, unlike for pytest: a run of zero tests that ended cleanly is
  // observed as 0.
  return tests_run;
}

std::optional<std::uint64_t> node_test_observed_count(std::string_view stdout_text) {
  auto payload = single_payload(stdout_text, marker::kNodeTestObserved);
  if (!payload) return std::nullopt;
  auto tests = count_member(*payload, "tests");
  if (!tests || !is_integer_zero(*payload, "exit_code") || !is_integer_zero(*payload, "fail")) return std::nullopt;
  return tests;
}

std::optional<std::uint64_t> observed_test_count(std::string_view profile, std::string_view stdout_text) {
  if (profile == command_profile::kPythonTest) return unittest_observed_count(stdout_text);
  if (profile == command_profile::kPythonPytest) return pytest_observed_count(stdout_text);
  if (profile == command_profile::kNodeTest) return node_test_observed_count(stdout_text);
  if (profile == command_profile::kCargoTest) {
    auto cargo = cargo_observation_from_output(stdout_text);
    // The cargo reader also returns failed runs, so the demand for no failure and exit code 0 that
    // the other readers make themselves is added here.
    if (!cargo || cargo->failed != 0 || cargo->exit_code != 0) return std::nullopt;
    return cargo->passed;
  }
  return std::nullopt;
}

}  // namespace kavro::execution
