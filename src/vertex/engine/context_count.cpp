/*
 * Sizes a turn's context before its first round and, once it reaches the checkpoint, swaps the
 * history for a summary written by the model. turn_start_context puts either the local estimate or
 * the service's count into official_context_tokens, which compact_context then tests against the
 * refusal limit and copies into its records. History held apart in the inputs' written_contents
 * counts in both measures and is folded into the turn's contents only when compaction starts. If
 * the model call or the check of its summary fails, the current message is put back and the turn
 * ends with a failure record.
 */
#include "vertex/engine/context_count.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/try.hpp"
#include "records/message_role.hpp"
#include "records/thinking_level.hpp"
#include "records/turn_verification.hpp"
#include "vertex/engine/model_calls.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/generation/history_compaction.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

// A file part carries only a reference, so its JSON length says nothing about the size of the file
// behind it.
bool part_has_file_reference(const json& part) {
  return part.is_object() && (part.contains("fileData") || part.contains("file_data"));
}

bool contents_have_file_reference(const json& contents) {
  if (!contents.is_array()) return false;
  for (const json& message : contents) {
    if (!message.is_object()) continue;
    const auto parts = message.find("parts");
    if (parts == message.end() || !parts->is_array()) continue;
    for (const json& part : *parts) {
      if (part_has_file_reference(part)) return true;
    }
  }
  return false;
}

// The compact JSON text (keys in byte order); invalid UTF-8 is written replaced so the length
// can still be measured.
std::string compact_text_lossy(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

ContentsEstimate contents_json_without_file_data(const json& contents, const WrittenContents& written) {
  ContentsEstimate estimate;
  // The comma below counts only between two non-empty halves: 500 written bytes and a 300-byte
  // array give 801, while an empty array adds just its two brackets, giving 502.
  estimate.bytes = compact_text_lossy(contents).size();
  // The written contents hold text parts only; they join the array with a comma before the others.
  if (!written.empty()) estimate.bytes += written.text.size() + (contents.is_array() && !contents.empty() ? 1 : 0);
  estimate.small_without_files = estimate.bytes <= kLocalEstimateBytes && !contents_have_file_reference(contents);
  return estimate;
}

// The two flags under automatic_compaction_failure are constants, so a caller must have restored
// the contents before building this record. Usage without a readable total counts as 0 tokens.
json automatic_compaction_in_turn(std::uint64_t context_tokens, const json& usage, std::string_view error) {
  return json{{"role", records::message_role::kAssistant},
              {"content", kCompactionFailureContent},
              {"verification", records::enum_name(records::TurnVerification::PARTIAL_CONTEXT_COMPACTION_FAILURE)},
              {"operations", json::array()},
              {"official_context_tokens", context_tokens},
              {"turn_total_tokens", usage_total_tokens(usage).value_or(0)},
              {"automatic_compaction_failure",
               {{"error", error}, {"usage", usage}, {"originals_preserved", true}, {"summary_installed", false}}}};
}

namespace {

std::string source_hash_of(const json& messages) {
  std::string text;
  try {
    // This dump is strict and throws on text that is not UTF-8; the catch lets the compaction go
    // on.
    text = messages.dump();
  } catch (const json::exception&) {
    text.clear();
  }
  return common::sha256_hex(text);
}

std::optional<TurnResult> compact_context(TurnState& state) {
  state.send(json{{"stage", kStageCompacting}});
  if (state.official_context_tokens > kContextRefusalTokens) {
    return TurnResult(turn_failed(std::string(kContextOverLimit)));
  }
  json& contents = state.contents;
  if (!contents.is_array() || contents.empty()) return TurnResult(turn_failed(std::string(kContextEmpty)));
  // The summary covers the whole history: its written part is read back into the values.
  if (WrittenContents& written = state.inputs.written_contents; !written.empty()) {
    contents = contents_with_written(written, contents);
    // The contents now hold this history, so leaving it here as well would put it in the turn
    // twice.
    written = {};
  }
  // Set aside so that the summary covers only what came before it; every failure exit below must
  // push it back.
  json current = std::move(contents.back());
  contents.erase(contents.end() - 1);
  const std::string source_hash = source_hash_of(contents);

  // A copy, so the compaction prompt never enters the turn's own contents.
  json request = contents;
  request.push_back(user_text_message(kCompactionPrompt));
  auto answer =
      single_model_call(state, std::move(request), records::thinking_level::kLow, silent_channel(), ModelSwitches{});
  if (!answer) {
    contents.push_back(std::move(current));
    return TurnResult(automatic_compaction_in_turn(state.official_context_tokens, json(nullptr), answer.error().text));
  }
  json usage;
  auto valid = compaction_summary_validate(std::move(*answer), usage);
  if (!valid) {
    contents.push_back(std::move(current));
    return TurnResult(automatic_compaction_in_turn(state.official_context_tokens, usage, valid.error()));
  }
  const std::string summary = valid->at("content").get<std::string>();
  // The summary is a user message followed by a model reply, so the current message comes after a
  // model message as in an ordinary exchange.
  json compacted = json::array();
  compacted.push_back(user_text_message(std::string(kCompactedSummaryOpening) + summary));
  compacted.push_back(model_message(json::array({json{{"text", kCompactedModelReply}}})));
  compacted.push_back(std::move(current));
  contents = std::move(compacted);
  state.automatic_compaction = json{{"summary", summary},
                                    {"source_hash", source_hash},
                                    {"tokens_before", state.official_context_tokens},
                                    {"usage", usage}};
  // Assigned rather than added: the turn's total starts from what the compaction used.
  state.turn_total_tokens = usage_total_tokens(usage).value_or(0);
  return std::nullopt;
}

}  // namespace

std::optional<TurnResult> turn_start_context(TurnState& state) {
  const ContentsEstimate estimate = contents_json_without_file_data(state.contents, state.inputs.written_contents);
  if (estimate.small_without_files) {
    // One byte stands for one token, so 40,000 bytes are recorded as 40,000; the local limit lies
    // below the checkpoint, so this branch never leads to compaction.
    state.official_context_tokens = estimate.bytes;
  } else {
    state.send(json{{"stage", kStageCountingContext}});
    state.official_context_tokens = KAVRO_TRY(as_turn_failure(count_turn_tokens(state, state.contents, &state.inputs.written_contents)));
  }
  // Cleared before the checkpoint test, so a turn that needs no compaction carries null.
  state.automatic_compaction = nullptr;
  if (state.official_context_tokens < kContextCheckpointTokens) return std::nullopt;
  return compact_context(state);
}

}  // namespace kavro::vertex
