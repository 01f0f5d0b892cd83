/*
 * Decides whether a turn kept to a closed list of pages named in the message. The message comes
 * first: it is lower-cased and searched for a phrase of exclusive use that no nearby word negates,
 * then its addresses are collected and counted. Next the operations are walked, and the first one
 * that is not a completed read of a named address ends the check with false. A last step looks the
 * other way and requires each named address to be among those read.
 */
#include "vertex/evidence/exclusive_sources.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "vertex/evidence/evidence_sets.hpp"

namespace kavro::vertex {
namespace {

constexpr std::array<std::string_view, 5> kExclusivePhrases = {
    "usa exclusivamente", "utiliza exclusivamente", "use exclusively", "use only these", "utilize somente"};
constexpr std::array<std::string_view, 4> kNegations = {"no", "not", "não", "nunca"};
constexpr std::size_t kNegationReach = 3;
constexpr std::size_t kFewestAddresses = 2;
constexpr std::size_t kMostAddresses = 32;

// Compares plain characters, which also works for the negative char values that bytes of
// multi-byte letters can have.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `word` without the characters that are not letters at either end.
std::string_view letters_only(std::string_view word) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    // Advances by a whole code point and gives a negative value for malformed bytes, which are
    // then trimmed like punctuation. So "«no»," becomes "no", although each quotation mark takes
    // two bytes.
    U8_NEXT(bytes, next, length, c);
    if (c >= 0 && u_isalpha(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    // Steps back by a whole code point, but not past start. When the word has a letter, this loop
    // stops at the latest behind the one the first loop found.
    U8_PREV(bytes, start, previous, c);
    if (c >= 0 && u_isalpha(c)) break;
    end = previous;
  }
  return word.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Whether one of the words just before `position` (at most three, nearest first) negates it.
bool negated_at(std::string_view text, std::size_t position) {
  std::string_view before = text.substr(0, position);
  // In "do not ever use only these" the words taken are "ever" and then "not", so the phrase is
  // negated. A word without letters, such as a lone dash, also uses up one of the three places.
  for (std::size_t taken = 0; taken < kNegationReach;) {
    while (!before.empty() && is_space(before.back())) before.remove_suffix(1);
    if (before.empty()) return false;
    std::size_t start = before.size();
    while (start > 0 && !is_space(before[start - 1])) --start;
    const std::string_view word = letters_only(before.substr(start));
    if (std::ranges::find(kNegations, word) != kNegations.end()) return true;
    before = before.substr(0, start);
    ++taken;
  }
  return false;
}

bool asks_for_exclusive_use(std::string_view message) {
  const std::string lowered = common::lower_case_unicode(message);
  for (const std::string_view phrase : kExclusivePhrases) {
    // The search goes on after a negated hit, so one negated mention does not hide a later plain
    // one.
    for (std::size_t at = lowered.find(phrase); at != std::string::npos; at = lowered.find(phrase, at + 1)) {
      // The position belongs to the lowered text and must be used with it, since lower-casing can
      // change the byte length of what comes before.
      if (!negated_at(lowered, at)) return true;
    }
  }
  return false;
}

// The address an operation read: its result's "requested_url", else its "url".
const nlohmann::json& read_address(const agent::Operation& operation) {
  const nlohmann::json& result = operation.result.get();
  const nlohmann::json& requested = records::member(result, "requested_url");
  return requested.is_string() ? requested : records::member(result, "url");
}

}  // namespace

bool is_exclusive_source_request(std::string_view message, std::span<const agent::Operation> operations) {
  if (!asks_for_exclusive_use(message)) return false;
  // These are in serialised form, while the addresses in the results are compared as stored; a
  // different spelling of the same page does not match.
  const std::set<std::string> addresses = collect_https_urls_in_text(message);
  if (addresses.size() < kFewestAddresses || addresses.size() > kMostAddresses || operations.empty()) return false;
  std::set<std::string> read;
  for (const agent::Operation& operation : operations) {
    if (operation.proposal.capability != records::capability::kWebRead ||
        operation.status != records::OperationStatus::COMPLETED) {
      return false;
    }
    const nlohmann::json& address = read_address(operation);
    // Membership is asked of the requested address when there is one, so a read that ended at
    // another "url" still counts as a read of the named page.
    if (!address.is_string() || !addresses.contains(address.get<std::string>())) return false;
    read.insert(address.get<std::string>());
    // "url" also counts for the coverage of the named addresses.
    if (const nlohmann::json& url = records::member(operation.result.get(), "url"); url.is_string()) read.insert(url.get<std::string>());
  }
  // With three addresses named and only two read this is false; repeated reads of one page do no
  // harm, as both sides are sets.
  return std::ranges::all_of(addresses, [&](const std::string& address) { return read.contains(address); });
}

}  // namespace kavro::vertex
