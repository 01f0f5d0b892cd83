/*
 * Cuts and compares texts by character count and reads the answer of the fact audit. The
 * comparisons and the middle cut share one count, character_count, so their numbers agree with
 * each other. audit_result_from_answer_content strips the answer and tries to parse it, then
 * leaves the choice between parsed value and raw text to audit_result_from_public_text.
 */
#include "vertex/evidence/text_budgets.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

json kept_range(std::uint64_t start, std::uint64_t end) { return json{{"end", end}, {"start", start}}; }

std::uint64_t character_count(std::string_view text) { return common::scalar_count(text); }

}  // namespace

MiddleCut text_truncate_middle_marked(std::string_view text, std::uint64_t budget) {
  const std::uint64_t total = character_count(text);
  MiddleCut cut;
  // Returning here keeps head and tail from overlapping below.
  if (total <= budget) {
    cut.text = std::string(text);
    cut.ranges = json::array({kept_range(0, total)});
    cut.kept = total;
    return cut;
  }
  // With 10 characters and a budget of 5, `half` is 2 and `tail` 3: the ranges are 0–2 and 7–10,
  // and 5 characters are kept.
  const std::uint64_t half = budget / 2;
  const std::uint64_t tail = budget - half;
  cut.text.reserve(text.size() + kMiddleCutMarker.size());
  cut.text += common::first_scalars(text, half);
  cut.text += kMiddleCutMarker;
  cut.text += common::last_scalars(text, tail);
  cut.ranges = json::array({kept_range(0, half), kept_range(total - tail, total)});
  cut.kept = budget;
  return cut;
}

bool text_over_12000_chars(std::optional<std::string_view> text) {
  return text.has_value() && common::has_at_least_scalars(*text, 12'001);
}

// Multiplying avoids the rounding of a division: against a reference of 100, 74 characters pass
// (296 < 300) and 75 do not (300 < 300).
bool text_shorter_than_three_quarters(std::optional<std::string_view> candidate, std::string_view reference) {
  if (!candidate) return false;
  // Character counts fit in 62 bits, so neither product overflows.
  return 4 * character_count(*candidate) < 3 * character_count(reference);
}

bool text_shorter_than(std::optional<std::string_view> candidate, std::string_view reference) {
  return candidate.has_value() && character_count(reference) < character_count(*candidate);
}

json audit_result_from_public_text(const std::optional<json>& parsed, std::string_view raw_text) {
  // Tests whether a value is present, not what it is, so a parsed JSON null is returned as null.
  if (parsed) return *parsed;
  return json{{"unparsed_public_text", std::string(common::first_scalars(raw_text, kUnparsedAuditCharacters))}};
}

json audit_result_from_answer_content(const json& content) {
  const std::string_view raw = content.is_string() ? std::string_view(content.get_ref<const std::string&>()) : "";
  std::string_view body = common::trim_unicode_whitespace(raw);
  while (body.starts_with("```json")) body.remove_prefix(7);
  while (body.ends_with("```")) body.remove_suffix(3);
  // Removing the fences exposes the line breaks that stood next to them.
  body = common::trim_unicode_whitespace(body);
  std::optional<json> parsed;
  json value = records::read_json_text_or_discarded(body);
  // A discarded value marks a failed read and leaves `parsed` empty; the fallback then quotes
  // `raw`, with its fences and outer white space.
  if (!value.is_discarded()) parsed = std::move(value);
  return audit_result_from_public_text(parsed, raw);
}

}  // namespace kavro::vertex
