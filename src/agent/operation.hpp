#pragma once
// Operation: the agent journal's record of one proposal on its way through approval,
// execution and undo: which chat asked for what, inside which folder and under which grant,
// when, how far it got, what it produced and what undoing a file change needs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/proposal.hpp"
#include "records/json_value.hpp"
#include "records/operation_status.hpp"
#include "records/record.hpp"

namespace kavro::agent {

// An operation may be decided until `requested` plus this many milliseconds.
inline constexpr std::uint64_t kOperationApprovalWindowMs = 600'000;
// The most operations the journal holds; a further submission is refused.
inline constexpr std::size_t kMaxJournalOperations = 100'000;

struct Operation {
  std::string id;            // "op-{ms}-{operations held before}"
  std::string conversation;  // the chat it belongs to
  Proposal proposal;         // as bound at submission
  records::OperationStatusText status;
  std::uint64_t requested = 0;  // ms since the epoch
  std::uint64_t expires = 0;    // ms since the epoch
  std::optional<std::filesystem::path> root;      // the live grant's folder; absent without one
  std::optional<std::uint64_t> grant_generation;  // that grant's generation; absent with `root`
  std::optional<std::string> before_hash;         // SHA-256 of the file it overwrites
  std::string diff;                               // the change preview shown for approval
  records::JsonValue result;                      // null until run; the result or {"error":..}
  std::uint64_t duration_ms = 0;                  // 0 until run
  std::optional<std::string> checkpoint;          // the undo checkpoint's name (the id)
  std::optional<std::string> after_hash;          // SHA-256 of what it wrote

  bool operator==(const Operation&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Operation>);

// "op-{now_ms}-{operations_held}".
std::string operation_id(std::uint64_t now_ms, std::size_t operations_held);

// No grant survives a restart: an operation left PENDING, APPROVED or DISPATCHED becomes
// EXPIRED. Returns whether it changed.
bool operation_expire_after_restart(Operation& operation);

// Whether the operation is a completed web read whose result holds the page: status
// "COMPLETED", capability "web_read", and a `result` object whose `text` is a string of at
// least 400 characters (Unicode scalar values) and whose `sha256` is a string of exactly 64
// bytes.
bool operation_completed_web_read_query(const Operation& operation);

// Appends the compact object with the 14 keys in declared order. Fails, leaving `out` as it
// was, on a `root` that is not valid UTF-8 ("path contains invalid UTF-8 characters"), on
// other text that is not, and on a `result` nested deeper than a reader accepts (counting
// `enclosing_levels` around the operation) ("recursion limit exceeded").
records::Status operation_write_json(const Operation& operation, std::string& out, int enclosing_levels = 0);
// The compact text (the buffer starts with room for 128 bytes), or the same failures.
std::expected<std::string, std::string> operation_to_json_string(const Operation& operation);
// The operation as a JSON object value (its keys therefore written in byte order).
std::expected<nlohmann::json, std::string> operation_to_json_value(const Operation& operation);
// Reads the object form (undeclared keys skipped) or the array form of 14 elements.
std::expected<Operation, std::string> operation_from_json_text(std::string_view text);
// Reads a JSON array of operations; the first element that fails fails the list.
std::expected<std::vector<Operation>, std::string> operation_list_from_json_text(std::string_view text);
std::expected<Operation, std::string> operation_from_json_value(const nlohmann::json& value);
std::expected<Operation, std::string> operation_from_json_value(nlohmann::json&& value);
// The field index 0 to 13 of a key, or nothing when the key is to be skipped.
std::optional<std::size_t> operation_field_from_name(std::string_view key);
Operation clone_operation_record(const Operation& operation);

}  // namespace kavro::agent
