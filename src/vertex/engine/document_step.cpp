#include "vertex/engine/document_step.hpp"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "flow_control/receipts.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/json_members.hpp"
#include "vertex/connection/latex_plain_text.hpp"
#include "vertex/connection/report_text.hpp"
#include "vertex/engine/journal_clock.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/evidence/evidence_sets.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/generation/turn_call_support.hpp"
#include "vertex/research/structured_document.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

constexpr std::string_view kNotDispatched = "NOT_DISPATCHED";
constexpr std::string_view kWriterThinking = "LOW";

// An argument as text without white space at either end; a missing or non-text one is empty.
std::string document_argument(const json& args, const char* key) {
  const json& value = records::member(args, key);
  if (!value.is_string()) return {};
  return std::string(common::trim_unicode_whitespace(value.get_ref<const std::string&>()));
}

bool holds_any_word(std::string_view lowered, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [lowered](std::string_view word) { return lowered.find(word) != std::string_view::npos; });
}

// The message asks for work that rests on facts, the person did not rule out the web, and the
// turn has neither read a page nor sent the model to search already.
bool research_first_due(const TurnState& state) {
  const std::string& lowered = state.inputs.user_message.lowered;
  const bool research = state.inputs.has_workspace_root ? holds_any_word(lowered, kResearchWordsWithFolder)
                                                        : holds_any_word(lowered, kResearchWordsWithoutFolder);
  std::size_t position = 0;
  return research && !state.research_first_refused && !holds_any_word(lowered, kNoWebPhrases) &&
         !next_completed_web_read(state.observations, position);
}

json document_not_created(std::string_view error) { return json{{"error", error}, {"status", kDocumentNotCreated}}; }

// The turn's contents, its written history first, without their last message (the model's
// message holding this call).
json writer_contents(const WrittenContents& written, const json& contents) {
  json copy = contents_with_written(written, contents.is_array() ? contents : json::array());
  if (!copy.empty()) copy.erase(copy.end() - 1);
  return copy;
}

std::expected<research::WrittenDocument, std::string> write_the_document(TurnState& state, const std::string& title,
                                                                         const std::string& brief,
                                                                         const std::string& panel_id) {
  TurnInputs& in = state.inputs;
  if (in.cloud == nullptr) return std::unexpected(std::string(kSharedClientUnavailable));
  const research::ModelAccess access{in.cloud.get(), &state.clock, in.access_token, in.model, in.cancel_flag.get()};
  const std::string request = common::lower_case_unicode(in.user_message.text + " " + brief);
  if (holds_any_word(request, kShortDocumentWords)) {
    return research::write_document(
        research::DocumentJob{access, writer_contents(in.written_contents, state.contents), brief, panel_id, title, in.on_event});
  }
  research::StructuredDocumentJob job;
  job.access = access;
  job.contents = writer_contents(in.written_contents, state.contents);
  job.brief = brief;
  job.id = panel_id;
  job.working_title = title;
  job.sources = completed_web_read_sources(state.observations);
  job.conversation_id = in.conversation_id;
  job.runtime = in.agent_runtime.get();
  job.channel = in.on_event;
  return research::write_structured_document(job);
}

// The written text with its formulas made plain, under a top heading.
std::string document_final_text(std::string_view written, const std::string& title) {
  std::string text = latex_to_plain_text(written);
  if (text.empty() || text.front() != '#') text = "# " + title + "\n\n" + text;
  return text;
}

// The answer that stops the call before anything is written: search first (once per turn), a
// missing title or brief, no storage.
std::optional<json> refusal_before_writing(TurnState& state, const std::string& title, const std::string& brief) {
  if (research_first_due(state)) {
    state.research_first_refused = true;
    return json{{"next", kDocumentResearchFirst}, {"status", kNotDispatched}};
  }
  if (title.empty() || brief.empty()) return json{{"error", kDocumentNeedsTitleAndBrief}, {"status", kNotDispatched}};
  if (!state.inputs.storage_root) return document_not_created(kDocumentStorageUnavailable);
  return std::nullopt;
}

// Saves the final text as a managed report, closes the panel with it and keeps it as the turn's
// long document; the panel is told it failed when the report could not be saved.
std::optional<TurnResult> save_document(TurnState& state, const std::string& title, const std::string& panel_id,
                                        const std::string& text, json& response) {
  TurnInputs& in = state.inputs;
  auto stored = managed_reports::managed_report_write(*in.storage_root, in.conversation_id, text);
  if (!stored) {
    // The panel showed the whole document while it streamed: it is told that nothing was kept.
    state.send(document_failed_message(panel_id));
    response = document_not_created(stored.error());
    return std::nullopt;
  }
  if (state.adaptive_mission && in.agent_runtime != nullptr) {
    (void)flow_control::agent_record_report_receipt(*in.agent_runtime, in.conversation_id, *state.adaptive_mission,
                                                    *in.storage_root, text);
  }
  const std::string document_title(
      common::first_scalars(markdown_first_heading_or(text, title), kDocumentTitleCharacters));
  state.send(document_done_message(panel_id, document_title, text, stored->sha256));
  response = json{{"bytes", stored->bytes},
                  {"excerpt", std::string(common::first_scalars(text, kDocumentExcerptCharacters))},
                  {"next", kDocumentWrittenNext},
                  {"status", kDocumentWritten},
                  {"title", document_title}};
  auto plan = state.plan_state.lock();
  if (plan.poisoned()) return TurnResult(turn_failed(std::string(kPlanBusyText)));
  plan->managed_artifact = ManagedArtifact{text, managed_reports::report_receipt_to_json(*stored)};
  return std::nullopt;
}

}  // namespace

std::optional<TurnResult> run_document_step(TurnState& state, const json& args, json& response) {
  const std::string title = document_argument(args, "title");
  const std::string brief = document_argument(args, "brief");
  if (auto refusal = refusal_before_writing(state, title, brief)) {
    response = std::move(*refusal);
    return std::nullopt;
  }

  const std::string panel_id =
      std::string(kDocumentPanelPrefix) + std::to_string(journal_clock(state.inputs.agent_runtime.get())->unix_time_ms());
  state.send(status_message(writing_document_stage(title)));
  auto written = write_the_document(state, title, brief, panel_id);
  if (!written) {
    state.inference_ledger.push_back(json{{"error", written.error()}, {"purpose", kDocumentLedgerFailed}});
    state.send(document_failed_message(panel_id));
    response = document_not_created(written.error());
    return std::nullopt;
  }
  if (!common::has_at_least_scalars(written->text, kDocumentMinCharacters)) {
    state.send(document_failed_message(panel_id));
    response = document_not_created(kDocumentNotWritten);
    return std::nullopt;
  }
  state.turn_total_tokens = common::saturating_add(state.turn_total_tokens, written->tokens);
  state.inference_ledger.push_back(json{{"model", state.inputs.model},
                                        {"purpose", kDocumentLedgerWritten},
                                        {"thinking", kWriterThinking},
                                        {"tokens", written->tokens}});
  return save_document(state, title, panel_id, document_final_text(written->text, title), response);
}

}  // namespace kavro::vertex
