/*
 * Picks the usable parts out of loosely shaped JSON and operation lists. The three public
 * functions do not depend on one another, but all read JSON texts through text_member, which
 * treats a missing member and one of another type alike. The outline selection also trims by
 * character with the ICU macros, once to clean the heading it returns and once to prepare a copy
 * for comparison.
 */
#include "agent/selections.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"

namespace kavro::agent {
namespace {

using records::find_member;

// The member `key` of `value` when `value` is an object holding it; else null.
// The text of the member `key` when it is a JSON string.
const std::string* text_member(const nlohmann::json& value, std::string_view key) {
  // The returned pointer refers into `value`, so it can be used only while that JSON lives
  // unchanged.
  const nlohmann::json* found = find_member(value, key);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// `text` without the characters for which `drop` holds at both ends. An ill-formed byte is
// given to `drop` as a negative value.
template <class Drop>
std::string_view trim_characters(std::string_view text, Drop drop) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    if (!drop(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(data, begin, previous, c);
    if (!drop(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// An ill-formed byte arrives as a negative value and is not white space, so trimming white space
// stops at it. is_letter also answers false for it, so trimming non-letters removes it.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// ASCII letters, and from U+00AA on every alphabetic character.
bool is_letter(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

}  // namespace

std::vector<std::string> delegation_operation_ids(const nlohmann::json& result) {
  std::vector<std::string> ids;
  const nlohmann::json* agents = find_member(result, "agents");
  if (agents == nullptr || !agents->is_array()) return ids;
  for (const auto& agent : *agents) {
    const nlohmann::json* operations = find_member(agent, "operations");
    if (operations == nullptr || !operations->is_array()) continue;
    for (const auto& operation : *operations) {
      if (const std::string* id = text_member(operation, "id")) ids.push_back(*id);
    }
  }
  return ids;
}

std::vector<const Operation*> read_web_source_operations(std::span<const Operation> operations) {
  std::vector<const Operation*> selected;
  std::unordered_set<std::string_view> urls;
  for (const Operation& operation : operations) {
    if (operation.proposal.capability != records::capability::kWebRead ||
        operation.status != records::OperationStatus::COMPLETED) {
      continue;
    }
    const nlohmann::json& result = operation.result.get();
    const std::string* text = text_member(result, "text");
    if (text == nullptr || !common::has_at_least_scalars(*text, kReadWebSourceMinCharacters)) continue;
    const std::string* url = text_member(result, "url");
    // The url is recorded after the length test, so a read that was too short does not block a
    // later, longer read of the same url. The set holds views of the texts inside `operations`,
    // not copies. All results without a url share the empty key, so one of them at most is
    // selected.
    if (!urls.insert(url != nullptr ? std::string_view(*url) : std::string_view()).second) continue;
    selected.push_back(&operation);
  }
  return selected;
}

std::vector<OutlineSection> outline_sections_from_answer(const std::vector<nlohmann::json>& items,
                                                         std::span<const std::string_view> excluded,
                                                         std::size_t limit) {
  std::vector<OutlineSection> sections;
  for (const auto& item : items) {
    // Testing before the item is handled makes a limit of 0 give an empty list, and items passed
    // over do not use up the limit.
    if (sections.size() >= limit) break;
    const std::string* raw = text_member(item, "heading");
    if (raw == nullptr) continue;
    std::string_view heading = trim_characters(*raw, is_white_space);
    // For a heading made of "#" alone the search returns npos, and std::min turns that into the
    // full length, since remove_prefix may not go beyond the end. "## Alcance" becomes " Alcance"
    // here, which is why white space is trimmed again below.
    heading.remove_prefix(std::min(heading.find_first_not_of('#'), heading.size()));
    heading = trim_characters(heading, is_white_space);
    if (heading.empty()) continue;

    const std::string lowered = common::lower_case_unicode(heading);
    // "1. Introducción:" is compared as "introducción" and excluded, while "Introducción y
    // alcance" stays, since the whole text has to match. The view points into `lowered`, which
    // therefore has to be a named variable; the returned heading keeps its capitals.
    const std::string_view compared = trim_characters(lowered, [](UChar32 c) { return !is_letter(c); });
    if (std::find(excluded.begin(), excluded.end(), compared) != excluded.end()) continue;
    // A heading of 120 characters passes and one of 121 drops the whole item, whereas a long goal
    // or format is merely cut.
    if (common::scalar_count(heading) > kOutlineHeadingMaxCharacters) continue;

    OutlineSection section;
    section.heading = heading;
    if (const std::string* goal = text_member(item, "goal")) {
      section.goal = common::first_scalars(*goal, kOutlineGoalMaxCharacters);
    }
    if (const std::string* format = text_member(item, "format")) {
      section.format = common::first_scalars(*format, kOutlineFormatMaxCharacters);
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace kavro::agent
