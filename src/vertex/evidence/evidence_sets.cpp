/*
 * Boils operations, JSON records, conversations and plain texts down to small sets and lists. The
 * functions share no state and need no order of calls. Read hosts and read sources pass through
 * the same file-local filter, a completed web read whose result has a true "substantive_text", so
 * both start from the same operations. Input of the wrong shape is skipped, not reported. The two
 * functions that return string views hand out pieces of the caller's text, which must outlive the
 * result.
 */
#include "vertex/evidence/evidence_sets.hpp"

#include <nlohmann/json.hpp>

#include "common/url/web_address.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "records/turn_verification.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using records::member;

bool is_completed_web_read(const agent::Operation& operation) {
  return operation.status == records::OperationStatus::COMPLETED &&
         operation.proposal.capability == records::capability::kWebRead;
}

// The type is tested first because get<bool> throws on a value that is not a boolean. The text
// "true" and the number 1 therefore count as false.
bool is_true(const json& value) { return value.is_boolean() && value.get<bool>(); }

bool substantive(const agent::Operation& operation) {
  return is_completed_web_read(operation) && is_true(member(operation.result.get(), "substantive_text"));
}

std::string host_without_www(std::string_view url) {
  const auto address = common::url::parse_web_address(url);
  if (!address || address->host_kind == common::url::HostKind::Empty) return {};
  std::string_view host = address->host;
  while (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

}  // namespace

std::set<std::string> collect_substantive_read_hosts(std::span<const agent::Operation> operations) {
  std::set<std::string> hosts;
  for (const auto& operation : operations) {
    // A read whose address gives no host still inserts the empty text, so a non-empty set does not
    // prove that a real host was read.
    if (substantive(operation)) hosts.insert(host_without_www(records::text_or_empty(member(operation.result.get(), "url"))));
  }
  return hosts;
}

std::set<std::string> collect_https_urls_in_text(std::string_view text) {
  std::set<std::string> urls;
  for (std::string_view word : common::split_at_white_space(text)) {
    // The test is case-sensitive and applies to the very start of the word, so an address directly
    // after an opening bracket is not collected.
    if (!word.starts_with("https://")) continue;
    while (!word.empty() && std::string_view(",.);]").find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    // Dropping the fragment before the insert makes two links to different places of one page a
    // single entry.
    if (auto url = common::url::web_address_without_fragment(word)) urls.insert(std::move(*url));
  }
  return urls;
}

std::set<std::string> collect_json_urls(const json& records) {
  std::set<std::string> urls;
  if (!records.is_array()) return urls;
  for (const auto& record : records) {
    // Addresses go in exactly as stored, so two that differ only in their fragment stay two
    // entries here, unlike in collect_https_urls_in_text.
    if (const json& url = member(record, "url"); url.is_string()) urls.insert(url.get<std::string>());
  }
  return urls;
}

std::set<std::string> collect_waiting_conversation_ids(std::span<const records::Conversation> conversations) {
  using records::TurnVerification;
  std::set<std::string> ids;
  for (const auto& conversation : conversations) {
    // Calling back() on an empty list is undefined, so a chat without messages has to be passed
    // over first.
    if (conversation.messages.empty()) continue;
    // Only the newest message decides: a chat stops counting as waiting once a message with
    // another verification follows the question.
    const json& last = member(conversation.messages.back().get(), "verification");
    if (records::text_is(last, records::enum_name(TurnVerification::PENDING_USER_INPUT)) ||
        records::text_is(last, records::enum_name(TurnVerification::PENDING_USER_APPROVAL)) ||
        records::text_is(last, records::enum_name(TurnVerification::QUESTION_ANSWERED))) {
      ids.insert(conversation.id);
    }
  }
  return ids;
}

// Looks at neither status nor capability; completed_web_read_sources applies that filter before it
// calls this.
std::optional<ReadSourceEntry> web_read_source_from_json(const agent::Operation& operation) {
  const json& result = operation.result.get();
  const json& url = member(result, "url");
  const json& text = member(result, "text");
  // The address and the text are required, while a missing title only leaves that field empty.
  if (!url.is_string() || !text.is_string()) return std::nullopt;
  return ReadSourceEntry{url.get<std::string>(), std::string(records::text_or_empty(member(result, "title"))),
                         text.get<std::string>()};
}

std::vector<ReadSourceEntry> completed_web_read_sources(std::span<const agent::Operation> operations) {
  std::vector<ReadSourceEntry> sources;
  for (const auto& operation : operations) {
    if (!substantive(operation)) continue;
    if (auto source = web_read_source_from_json(operation)) sources.push_back(std::move(*source));
  }
  return sources;
}

json delegation_context_records(const json& result_records) {
  json kept = json::array();
  if (!result_records.is_array()) return kept;
  for (const auto& record : result_records) {
    // The limit counts kept records, not visited ones: if the first five do not match, the walk
    // goes on until six matches are found or the list ends.
    if (kept.size() >= kDelegationContextRecords) break;
    const json& capability = member(record, "capability");
    if (records::text_is(member(record, "status"), records::enum_name(records::OperationStatus::COMPLETED)) &&
        (records::text_is(capability, records::capability::kInspectProject) ||
         records::text_is(capability, records::capability::kReadFile))) {
      kept.push_back(record);
    }
  }
  return kept;
}

std::vector<std::string_view> speech_text_words_without_links(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::string_view word : common::split_at_white_space(text)) {
    // A word made only of "<" and "(" has no such position; its rest is then empty and the word is
    // kept.
    const std::size_t opening = word.find_first_not_of("<(");
    const std::string_view rest = opening == std::string_view::npos ? std::string_view() : word.substr(opening);
    // Tests the prefix alone, so "(<http" is dropped, and so is a word such as "httpd".
    if (rest.size() >= 4 && rest.starts_with("http")) continue;
    words.push_back(word);
  }
  return words;
}

// Removes the fence lines themselves; the code between two fences stays, with its indentation,
// because the untrimmed line is stored.
std::vector<std::string_view> lines_without_code_fences(std::string_view text) {
  std::vector<std::string_view> lines;
  common::for_each_line(text, [&lines](std::size_t, std::string_view line) {
    const std::string_view rest = common::trim_unicode_whitespace(line);
    // Only the leading white space matters; trailing white space after a fence changes nothing.
    if (!rest.starts_with("```")) lines.push_back(line);
    return true;
  });
  return lines;
}

}  // namespace kavro::vertex
