#pragma once
// Measures and bounds of texts handed to and taken from the model. Every count is of Unicode
// scalar values, never bytes, and a cut never splits a character. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// MiddleCut holds its ranges by value, so the whole JSON type is needed here.
#include <nlohmann/json.hpp>

namespace kavro::vertex {

// Put between the head and the tail of a text cut in the middle; it is not counted.
inline constexpr std::string_view kMiddleCutMarker =
    "\n\n[CORTE NATIVO: el rango intermedio no fue incluido; no afirmar lectura íntegra]\n\n";

// The most characters kept of an audit answer that did not read as JSON.
inline constexpr std::size_t kUnparsedAuditCharacters = 16'000;

struct MiddleCut {
  std::string text;      // the whole text, or its head, the marker and its tail
  nlohmann::json ranges;  // the kept ranges of the input, [{"end", "start"}], end exclusive
  std::uint64_t kept = 0;  // input characters kept
};

// A text of at most `budget` characters comes back whole with the one range [0, total). A longer
// one keeps its first budget/2 characters and its last budget - budget/2 (an odd budget gives the
// tail one more), joined by kMiddleCutMarker, with the two ranges and `kept` equal to the budget.
MiddleCut text_truncate_middle_marked(std::string_view text, std::uint64_t budget);

// A present text of more than 12,000 characters.
bool text_over_12000_chars(std::optional<std::string_view> text);

// A present candidate with 4 × its characters below 3 × the reference's.
bool text_shorter_than_three_quarters(std::optional<std::string_view> candidate, std::string_view reference);

// Despite its name: a present candidate strictly LONGER than the reference (the reference has
// fewer characters).
bool text_shorter_than(std::optional<std::string_view> candidate, std::string_view reference);

// The last step of reading the fact audit's answer: the JSON value that `parsed` holds (of any
// kind) unchanged, or when it holds none {"unparsed_public_text": the first 16,000 characters of
// `raw_text`}.
nlohmann::json audit_result_from_public_text(const std::optional<nlohmann::json>& parsed, std::string_view raw_text);

// The whole reading of a fact audit's answer (its `content`; a value that is not a text counts as
// empty): trimmed, every leading "```json" and trailing "```" removed, trimmed again, read as one
// JSON value with nothing but white space after it; then audit_result_from_public_text.
nlohmann::json audit_result_from_answer_content(const nlohmann::json& content);

}  // namespace kavro::vertex
