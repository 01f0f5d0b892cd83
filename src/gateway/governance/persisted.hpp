#pragma once
// The governance record: everything of the gateway that outlives a run, and the whole content
// of its state file; with the two records it holds that have no home of their own, one trace
// of the decision and event log and one message of a gateway conversation.
//
// The state file is written from the record's JSON value, so every object in it has its keys
// in byte order; it is read straight from its text, where a field key given twice refuses the
// document, a key that names no field is passed over, and a key given twice inside one of the
// maps keeps the later entry.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/enums.hpp"
#include "gateway/governance/memory_records.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/trace_status.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

// The steps that make traces. A trace's status is a TraceStatus (trace_status.hpp): PREFLIGHT
// carries the code the generate command refused with, PROVIDER_ERROR the provider's failure code.
namespace trace_event {
inline constexpr std::string_view kPreflight = "PREFLIGHT";
inline constexpr std::string_view kConsent = "CONSENT";
inline constexpr std::string_view kRoute = "ROUTE";
inline constexpr std::string_view kFallback = "FALLBACK";
inline constexpr std::string_view kProviderError = "PROVIDER_ERROR";
inline constexpr std::string_view kResult = "RESULT";
inline constexpr std::string_view kCancel = "CANCEL";
inline constexpr std::string_view kPolicy = "POLICY";
inline constexpr std::string_view kMemory = "MEMORY";
}  // namespace trace_event

// The `request_id` of traces that belong to no request, and the origin of every trace made.
inline constexpr std::string_view kPolicyRequestId = "policy";
inline constexpr std::string_view kMemoryRequestId = "memory";
inline constexpr std::string_view kTraceOrigin = "REAL_LOCAL_EVENT";

// One entry of the decision and event log. Optional fields may be null or left out of the
// object form; the array form holds all 19.
struct Trace {
  std::uint64_t id = 0;  // the state's sequence after it was raised for this trace
  std::string workspace;
  std::string request_id;
  std::uint64_t timestamp_ms = 0;
  std::string event;
  TraceStatusText status;  // an unknown stored text is kept as read
  std::optional<Provider> provider;       // from the route decision
  std::optional<std::string> model;       // from the route decision
  std::uint64_t policy_version = 0;       // 0 when the workspace has no policy
  std::optional<std::string> policy_hash;
  std::optional<std::string> route_reason;
  std::optional<Task> task;
  std::uint64_t reservation_micro_usd = 0;  // 0 without a route decision
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint16_t> http_status;
  std::string origin;
  std::optional<std::string> evidence_hash;  // SHA-256 of a generated answer, lower-case hex
  // True for an answer cut at its token limit, else absent (and then not written at all); in
  // the object form only, so the array form keeps its 19 fields.
  std::optional<bool> truncated;

  bool operator==(const Trace&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Trace>);

// One message of a gateway conversation ("user" or "assistant" in the history).
struct ChatMessage {
  std::string role;
  std::string content;

  bool operator==(const ChatMessage&) const = default;
};
const records::RecordTable& record_table(std::type_identity<ChatMessage>);

struct Persisted {
  std::map<std::string, Policy> policies;                         // by workspace id
  std::map<std::string, std::vector<ChatMessage>> history;        // by "workspace:session"
  std::vector<MemoryNote> notes;                                  // oldest first
  std::vector<Evaluation> evaluations;                            // oldest first
  std::vector<Trace> traces;                                      // oldest first
  std::uint64_t sequence = 0;                                     // last trace or note id handed out
  std::map<std::string, std::uint64_t> acceptance_attempts;       // by provider text; may be left out

  bool operator==(const Persisted&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Persisted>);

// Each record as a JSON object; every field present, absent values as null.
nlohmann::json persisted_write_json(const Persisted& persisted);
nlohmann::json trace_write_json(const Trace& trace);
nlohmann::json chat_message_write_json(const ChatMessage& message);

// One record from a whole JSON text (leading and trailing space, tab and line breaks allowed):
// the object form, or the array form (Persisted: 6 or 7 values; Trace: 19; ChatMessage: 2).
std::expected<Persisted, std::string> persisted_read_json(std::string_view text);
std::expected<Trace, std::string> trace_read_json(std::string_view text);
std::expected<ChatMessage, std::string> chat_message_read_json(std::string_view text);

}  // namespace kavro::gateway
