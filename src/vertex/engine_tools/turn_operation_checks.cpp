/*
 * Brings a turn's stored message up to date and answers two yes/no questions about the turn's
 * operations. The two message functions edit the caller's JSON in place and leave it alone when
 * its shape does not fit. The two checks only read the typed operation list. No state is shared
 * between the four.
 */
#include "vertex/engine_tools/turn_operation_checks.hpp"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "flow_control/operation_result_checks.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex {

void operation_outcome_list(nlohmann::json& message, const nlohmann::json& agent_state) {
  using records::member;
  // The contains test has to come first: operator[] on a mutable object would insert a null
  // "operations" member into a message that has none.
  nlohmann::json* operations = message.is_object() && message.contains("operations") ? &message["operations"] : nullptr;
  const nlohmann::json& current = member(agent_state, "operations");
  if (operations == nullptr || !operations->is_array() || !current.is_array()) return;
  for (nlohmann::json& operation : *operations) {
    if (!operation.is_object()) continue;
    const nlohmann::json& id = member(operation, "id");
    const auto latest = std::find_if(current.begin(), current.end(),
                                     [&](const nlohmann::json& candidate) { return candidate.is_object() && member(candidate, "id") == id; });
    // Status alone decides whether a copy is stale, so a differing duration or result under an
    // equal status is not carried over.
    if (latest == current.end() || member(*latest, "status") == member(operation, "status")) continue;
    operation["status"] = member(*latest, "status");
    operation["duration_ms"] = member(*latest, "duration_ms");
    if (!records::text_is(member(member(operation, "proposal"), "capability"), records::capability::kWebRead)) {
      operation["result"] = member(*latest, "result");
    }
  }
}

void model_turn_record(nlohmann::json& message, const nlohmann::json& answer) {
  const nlohmann::json& content = records::member(answer, "content");
  if (!content.is_string() || content.get_ref<const std::string&>().empty() || !message.is_object()) return;
  message["content"] = content;
  message["parts"] = nlohmann::json::array({{{"text", content}}});
  for (const char* key : {"model", "thinking", "finish_reason"}) {
    if (const nlohmann::json& value = records::member(answer, key); value.is_string()) message[key] = value;
  }
}

bool has_completed_non_text_write(const std::vector<agent::Operation>& operations, bool excluded) {
  if (excluded) return false;
  return std::ranges::any_of(operations, [](const agent::Operation& operation) {
    if (operation.status != records::OperationStatus::COMPLETED || operation.proposal.capability != records::capability::kWriteFile) {
      return false;
    }
    // The extension keeps its dot and its case: "notes.txt" gives ".txt" and is plain text, while
    // "notes.TXT", "Makefile" and a file named just ".csv" (empty extension) all count as
    // non-text.
    const std::string extension = std::filesystem::path(operation.proposal.path).extension().string();
    if (!common::is_valid_utf8(extension)) return true;
    return extension != ".txt" && extension != ".csv" && extension != ".md";
  });
}

bool is_failed_after_last_success(const std::vector<agent::Operation>& operations) {
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].status != records::OperationStatus::FAILED) continue;
    // The search starts after the failure, so an earlier success never excuses it. With failed A,
    // completed retry of A, failed B, the first is superseded, but B has an empty range behind it
    // and the answer is true.
    const bool made_up = std::any_of(operations.begin() + static_cast<std::ptrdiff_t>(i) + 1, operations.end(),
                                     [&](const agent::Operation& later) {
                                       return flow_control::operation_failure_superseded(operations[i], later);
                                     });
    if (!made_up) return true;
  }
  return false;
}

}  // namespace kavro::vertex
