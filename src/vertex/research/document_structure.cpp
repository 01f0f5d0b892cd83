/*
 * Turns a model's design answer into a title and a bounded list of sections.
 * parse_document_structure cuts the JSON object out of the surrounding text and passes each entry
 * to accepted_section, which cleans the heading and drops entries that can't head a section. A
 * dropped entry costs just itself, while too few survivors void the whole answer. There is no
 * shared state between calls.
 */
#include "vertex/research/document_structure.hpp"

#include <array>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "records/json_text_reader.hpp"
#include "vertex/research/research_texts.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// The first character of `text` and its length in bytes (an ill-formed byte as -1, one byte).
std::pair<std::int32_t, std::size_t> first_character(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Reads p[0] without a length check, so `text` must not be empty; both callers test or guarantee
  // that.
  if (p[0] < 0x80) return {p[0], 1};
  const std::size_t n = common::utf8_sequence_length(p, p + text.size());
  if (n == 0) return {-1, 1};
  return {static_cast<std::int32_t>(common::utf8_scalar(p, n)), n};
}

// The start of the last character of `text`.
std::size_t last_character_start(std::string_view text) {
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The -1 of an ill-formed byte must be turned away before u_isalpha, which expects a code point.
bool is_letter(std::int32_t c) { return c >= 0 && u_isalpha(c); }

// Letters inside the text end each loop, so inner spaces and digits stay: "2. key facts:" becomes
// "key facts".
std::string_view strip_non_letters(std::string_view text) {
  while (!text.empty()) {
    const auto [c, n] = first_character(text);
    if (is_letter(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const std::size_t start = last_character_start(text);
    if (is_letter(first_character(text.substr(start)).first)) break;
    text = text.substr(0, start);
  }
  return text;
}

// Lower-casing comes first because the list is compared byte for byte; "3. SUMMARY:" is looked up
// as "summary".
bool is_generic_heading(std::string_view heading) {
  const std::string lowered = common::lower_case_unicode(heading);
  const std::string_view core = strip_non_letters(lowered);
  for (std::string_view generic : texts::kGenericHeadings) {
    if (core == generic) return true;
  }
  return false;
}

// A missing or non-text member gives an empty string, so a section without goal or format is still
// accepted.
std::string text_member_cut(const json& entry, const char* key, std::size_t characters) {
  const auto member = entry.find(key);
  if (member == entry.end() || !member->is_string()) return {};
  return std::string(common::first_scalars(member->get_ref<const std::string&>(), characters));
}

std::optional<DocumentSection> accepted_section(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto heading_member = entry.find("heading");
  if (heading_member == entry.end() || !heading_member->is_string()) return std::nullopt;
  std::string_view heading = common::trim_unicode_whitespace(heading_member->get_ref<const std::string&>());
  while (heading.starts_with('#')) heading.remove_prefix(1);
  // Trimmed again because removing "#" exposes the space behind it: "## Costs" is " Costs" at this
  // point.
  heading = common::trim_unicode_whitespace(heading);
  if (heading.empty() || is_generic_heading(heading)) return std::nullopt;
  // Asking for 121 characters tests for "more than 120" without counting a long heading to its
  // end.
  if (common::has_at_least_scalars(heading, kSectionHeadingCharacters + 1)) return std::nullopt;
  return DocumentSection{std::string(heading), text_member_cut(entry, "goal", kSectionGoalCharacters),
                         text_member_cut(entry, "format", kSectionFormatCharacters)};
}

}  // namespace

std::optional<DocumentStructure> parse_document_structure(std::string_view answer) {
  // Checked once here, so the later character cuts work on well-formed text.
  if (!common::is_valid_utf8(answer)) return std::nullopt;
  const std::size_t open = answer.find('{');
  const std::size_t close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const json value = records::read_json_text_or_discarded(answer.substr(open, close - open + 1));
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto sections = value.find("sections");
  if (sections == value.end() || !sections->is_array()) return std::nullopt;
  DocumentStructure structure;
  for (const json& entry : *sections) {
    // Counts accepted sections, not entries read, so rejected ones don't use up the limit.
    if (structure.sections.size() == kMaxSections) break;
    if (auto section = accepted_section(entry)) structure.sections.push_back(std::move(*section));
  }
  if (structure.sections.size() < kMinSections) return std::nullopt;
  const auto title = value.find("title");
  if (title != value.end() && title->is_string()) {
    structure.title = std::string(common::first_scalars(
        common::trim_unicode_whitespace(title->get_ref<const std::string&>()), kStructureTitleCharacters));
  }
  return structure;
}

}  // namespace kavro::vertex::research
