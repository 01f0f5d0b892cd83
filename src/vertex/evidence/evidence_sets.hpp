#pragma once
// Small questions about what was observed, answered from records the caller holds: which hosts
// were really read, which https addresses a text names, which addresses a list of records
// holds, which chats wait on the person, which page texts were read, what a delegation is told,
// the words of a text without its links, the lines of a text without its code fences. Pure;
// none changes its input or fails; input that does not fit is skipped.
// (The set of substantive read addresses is flow_control's collect_substantive_read_urls, the
// ready background schedules connection's collect_ready_background_ids and the topic words the
// memory map's word_set_extend_from_json_text.)
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "records/conversation.hpp"
#include "vertex/evidence/source_excerpts.hpp"

namespace kavro::vertex {

inline constexpr std::size_t kDelegationContextRecords = 6;

// The hosts of the result "url" of every completed web read whose "substantive_text" is true: as
// the URL rules serialise the host (lower case, ASCII names), every leading "www." removed; the
// empty text for an address that does not parse or has no host.
std::set<std::string> collect_substantive_read_hosts(std::span<const agent::Operation> operations);

// The addresses named in a text: each white-space word that starts with "https://", without its
// trailing ",", ".", ")", ";" and "]", parsed, without its fragment, in its serialised form.
// Words that do not parse are dropped.
std::set<std::string> collect_https_urls_in_text(std::string_view text);

// The "url" texts of the records, unchanged.
std::set<std::string> collect_json_urls(const nlohmann::json& records);

// The chats whose last message's "verification" is "PENDING_USER_INPUT",
// "PENDING_USER_APPROVAL" or "QUESTION_ANSWERED".
std::set<std::string> collect_waiting_conversation_ids(std::span<const records::Conversation> conversations);

// The source entry of a completed web read: its result's "url" and "text" (both texts, else
// nothing) and "title" (the empty text unless it is a text).
std::optional<ReadSourceEntry> web_read_source_from_json(const agent::Operation& operation);

// The entries of the completed web reads whose "substantive_text" is true, in order.
std::vector<ReadSourceEntry> completed_web_read_sources(std::span<const agent::Operation> operations);

// The first 6 operation result records with "status" "COMPLETED" and "capability"
// "inspect_project" or "read_file": what specialists get as their native context.
nlohmann::json delegation_context_records(const nlohmann::json& result_records);

// The white-space words of a text, without those that, past any leading "<" and "(", start with
// "http" (with at least 4 bytes left).
std::vector<std::string_view> speech_text_words_without_links(std::string_view text);

// The lines of a text (split at "\n", a "\r" before it dropped, no empty last line after a final
// break) without those that start with three backticks after their leading white space.
std::vector<std::string_view> lines_without_code_fences(std::string_view text);

}  // namespace kavro::vertex
