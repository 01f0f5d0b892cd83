/*
 * Runs one deep research from the person's request to a stored report and a short chat message. It
 * plans searches, runs them, reads the candidate pages, has a document written from them, checks
 * its figures and facts, stores it, shows it and sums it up. The work passes through one object
 * whose run() calls the steps in order, since later steps use what earlier ones left in its
 * fields. Token totals, the inference ledger, the grounding and the plan belong to the context and
 * are updated as the run goes, so they keep what was spent even when it ends early.
 */
#include "vertex/research/deep_research.hpp"

#include <algorithm>

#include "common/fail.hpp"
#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/receipts.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/json_text_reader.hpp"
#include "vertex/connection/latex_plain_text.hpp"
#include "vertex/connection/question_plan_records.hpp"
#include "vertex/connection/report_text.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/evidence/evidence_sets.hpp"
#include "vertex/evidence/grounding_sources.hpp"
#include "vertex/evidence/plan_rules.hpp"
#include "vertex/evidence/progress_texts.hpp"
#include "vertex/evidence/source_records.hpp"
#include "vertex/generation/document_chat_message.hpp"
#include "vertex/generation/generation_driver.hpp"
#include "vertex/research/fact_audit.hpp"
#include "vertex/research/figure_checks.hpp"
#include "vertex/research/research_sources.hpp"
#include "vertex/research/research_texts.hpp"
#include "vertex/research/review_waits.hpp"
#include "vertex/research/structured_document.hpp"
#include "vertex/research/review_status.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;
using Kind = DeepResearchOutcome::Kind;

DeepResearchOutcome failed(std::string error) {
  DeepResearchOutcome outcome;
  outcome.kind = Kind::Failed;
  outcome.error = std::move(error);
  return outcome;
}

bool is_query_edge(char c) { return c == '"' || c == '*' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Strips the marker as often as it is repeated, trimming after each removal so that a marker
// behind spaces is still seen. The marker constant must not be empty: starts_with would then hold
// forever. The result is cut to kTopicCharacters.
std::string research_topic(std::string_view request) {
  std::string_view topic = common::trim_unicode_whitespace(request);
  while (topic.starts_with(texts::kResearchMarker)) {
    topic = common::trim_unicode_whitespace(topic.substr(texts::kResearchMarker.size()));
  }
  return std::string(common::first_scalars(topic, kTopicCharacters));
}

// A model or usage absent from the answer is stored as null, so ledger entries keep the same keys.
json ledger_entry(std::string_view purpose, const json& answer) {
  return {{"model", answer.value("model", json())}, {"purpose", purpose}, {"usage", answer.value("usage", json())}};
}

// The report as stored, with its title, its stored receipt and its quality record.
struct StoredReport {
  std::string text;
  std::string title;
  managed_reports::ReportReceipt receipt;
  json quality;
};

// The chat's short message about the report, and the usage of the call that wrote it (null when
// the fixed message stands).
struct ChatSummary {
  std::string text;
  json usage;
};

// Serves a single run: the queries and notes gather in its fields and are not reset. It keeps a
// reference to the context, which must outlive it.
class DeepResearch {
 public:
  explicit DeepResearch(const DeepResearchContext& context) : c_(context) {}
  DeepResearchOutcome run();

 private:
  std::expected<json, std::string> call(const std::string& prompt, std::string_view model, bool grounded,
                                        std::optional<std::uint64_t> ceiling);
  void add_tokens(std::uint64_t tokens) { *c_.turn_total_tokens = common::saturating_add(*c_.turn_total_tokens, tokens); }
  void plan_queries();
  std::expected<void, std::string> search();
  std::expected<PagesRead, DeepResearchOutcome> gather_pages();
  // No stop flag at all means the run cannot be stopped, not that it has been.
  bool stopped() const { return c_.access.stop_flag != nullptr && c_.access.stop_flag->load(); }
  std::expected<void, std::string> show_in_plan(const std::function<void(json& items)>& change);
  std::expected<void, std::string> show_search(std::size_t candidates);
  std::expected<void, std::string> show_reads(const PagesRead& read, const json& read_pages);
  std::expected<std::string, std::string> write_document(const std::string& document_id,
                                                         const std::string& working_title, const json& read_pages);
  std::string check_figures(std::string text, const std::string& corpus);
  json audit_and_patch(std::string& report);
  std::expected<StoredReport, std::string> compose_report(const std::string& document_id,
                                                          const std::string& working_title, const PagesRead& read,
                                                          const json& read_pages);
  std::expected<void, std::string> deliver(const std::string& document_id, const StoredReport& report);
  ChatSummary summarise(const StoredReport& report);
  DeepResearchOutcome finished(const ChatSummary& summary, json quality);

  const DeepResearchContext& c_;
  std::string topic_;
  std::vector<std::string> queries_;
  // Text of the search answers, handed to the document writer. It also leaves with an outcome that
  // waits for approval, and comes back through resumed_search_notes.
  std::string notes_;
  // Taken before any search, because the fact audit's deadline is counted from here.
  Deadline started_{};
  std::string unfinished_;  // what the panel showed of a report whose writing failed
};

// Sends one prompt as a lone user message, with no chat history. Its events go to a silent
// channel, so planning, search and rewrite answers do not stream into the chat. Tokens are not
// counted here; a caller adds them once it has the answer.
std::expected<json, std::string> DeepResearch::call(const std::string& prompt, std::string_view model, bool grounded,
                                                    std::optional<std::uint64_t> ceiling) {
  GenerationCall call;
  call.max_output_tokens = ceiling;
  call.access_token = c_.access.access_token;
  call.model = std::string(model);
  call.thinking_level = "LOW";
  call.stop_flag = c_.access.stop_flag;
  call.events = silent_channel();
  call.search_only = grounded;
  return stream_generate(*c_.access.cloud, *c_.access.clock, json::array({content_record("user", prompt)}), call);
}

// A failed planning call does not end the run; it only leaves the query list empty.
void DeepResearch::plan_queries() {
  auto answer = call(std::string(texts::kQueryPlanning) + topic_, c_.access.model, false, std::nullopt);
  if (answer) {
    add_tokens(answer_usage_tokens(*answer));
    c_.inference_ledger->push_back(ledger_entry("RESEARCH_QUERIES", *answer));
    queries_ = research_queries_from_answer(answer_content(*answer));
  }
  // Covers both a failed call and an answer with no usable line, so at least one search is always
  // made.
  if (queries_.empty()) queries_.emplace_back(common::first_scalars(topic_, kFallbackQueryCharacters));
}

// Runs the queries one after another. A search that gets no answer is passed over, but a search
// that cannot be recorded in the agent's runtime ends the run with that error.
std::expected<void, std::string> DeepResearch::search() {
  for (const std::string& query : queries_) {
    (void)on_event_channel_send(c_.channel, status_message(std::string(texts::kSearchingStage) + query));
    auto answer = call(std::string(texts::kSearchAsk) + query + std::string(texts::kSearchAskClose), kSearchModel,
                       true, std::nullopt);
    if (!answer) continue;
    add_tokens(answer_usage_tokens(*answer));
    json entry = ledger_entry("SOURCE_DISCOVERY", *answer);
    entry["query"] = query;
    c_.inference_ledger->push_back(std::move(entry));
    const json grounding = answer->value("grounding", json());
    KAVRO_TRY(flow_control::agent_record_web_search(*c_.runtime, c_.conversation_id, query, grounding,
                                                    answer->value("usage", json())));
    // Each answer is cut on its own, so a long one cannot crowd out the notes of later queries.
    notes_.append(common::first_scalars(answer_content(*answer), kSearchNoteCharacters)).append("\n");
    if (grounding.is_array()) {
      // The shared grounding may still be null here. It is replaced only if it is not an array, so
      // sources already gathered stay and new ones are appended; the candidates are later drawn
      // from the whole list.
      if (!c_.grounding->is_array()) *c_.grounding = json::array();
      for (const json& element : grounding) c_.grounding->push_back(element);
    }
  }
  return {};
}

// Changes the plan and shows it under a single hold of its lock. The items in progress are marked
// completed before the callback runs, so a callback that does nothing still moves the plan on. The
// callback runs with the lock held and gets a copy of the items, which is put back afterwards.
std::expected<void, std::string> DeepResearch::show_in_plan(const std::function<void(json& items)>& change) {
  auto plan = c_.plan->lock();
  if (plan.poisoned()) return std::unexpected(std::string(kPlanBusyText));
  json items = plan->items();
  plan_mark_in_progress_completed(items);
  change(items);
  plan->set_items(std::move(items));
  (void)on_event_channel_send(c_.channel, plan_message(plan->items()));
  return {};
}

// Works in two passes. Charts the corpus does not support are dropped and sentences with
// unsupported percentages are collected; the model is asked once to rewrite those, and what still
// fails a second check is listed under a heading at the end. A failed or unreadable rewrite is not
// an error: the sentences simply end up in that list.
std::string DeepResearch::check_figures(std::string text, const std::string& corpus) {
  text = drop_unsupported_charts(text, corpus);
  const std::vector<std::string> flagged = unsupported_percentage_sentences(text, corpus);
  // The usual early end: with nothing flagged, no model call is made.
  if (flagged.empty()) return text;
  std::uint64_t rewrite_tokens = 0;
  // The replace handler is needed because dump throws on invalid UTF-8 by default, and the
  // sentences come from generated text.
  auto answer = call(std::string(texts::kFigureRewrite) + json(flagged).dump(-1, ' ', false, json::error_handler_t::replace),
                     c_.access.model, false, kFigureRewriteOutputTokens);
  if (answer) {
    rewrite_tokens = answer_usage_tokens(*answer);
    const std::string content = answer_content(*answer);
    // The model may wrap the array in prose or a code fence, so the text from the first '[' to the
    // last ']' is taken. If either is missing, or they stand in the wrong order, there are no
    // rewrites.
    const std::size_t open = content.find('[');
    const std::size_t close = content.rfind(']');
    const json rewrites = open == std::string::npos || close == std::string::npos || close < open
                              ? json()
                              : records::read_json_text_or_discarded(content.substr(open, close - open + 1));
    if (rewrites.is_array()) {
      for (const json& rewrite : rewrites) {
        if (!rewrite.is_object()) continue;
        const json old_text = rewrite.value("old", json());
        const json new_text = rewrite.value("new", json());
        // An empty old text would match at every position. An empty new text is allowed and
        // removes the sentence.
        if (!old_text.is_string() || !new_text.is_string() || old_text.get_ref<const std::string&>().empty()) continue;
        const std::string& from = old_text.get_ref<const std::string&>();
        // Only sentences sent for rewriting may be changed, so the answer cannot alter other parts
        // of the report.
        if (std::find(flagged.begin(), flagged.end(), from) == flagged.end()) continue;
        const std::string& to = new_text.get_ref<const std::string&>();
        // The search resumes after the inserted text. With old "x" and new "xx", the match at 0 is
        // replaced and the next search starts at 2; starting at 0 again would never end.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
          text.replace(at, from.size(), to);
        }
      }
    }
  }
  // Checked on the edited text, so a rewrite that brings in another unsupported percentage is
  // caught as well.
  const std::vector<std::string> remaining = unsupported_percentage_sentences(text, corpus);
  if (!remaining.empty()) {
    text.append(texts::kUnbackedFiguresHeading);
    for (std::size_t i = 0; i < remaining.size() && i < kUnbackedFiguresListed; ++i) {
      text.append("- ").append(remaining[i]).append("\n");
    }
  }
  add_tokens(rewrite_tokens);
  return text;
}

// The audit of the report, its bound patches applied and the unconfirmed claims appended; the
// research quality record.
json DeepResearch::audit_and_patch(std::string& report) {
  // The review allowances are worked out from the lengths of these same reads, so the list must
  // not be filtered or reordered between here and the source records built below.
  const std::vector<ReadSource> reads = completed_substantive_web_reads(*c_.operations);
  const std::vector<std::uint64_t> allowances = fair_source_budget(web_read_text_lengths(reads), kReviewSourceBudget);
  FactAuditInput input;
  // Counted from the start of the run, not of the audit: slow searching and writing leave the
  // audit less time.
  input.deadline = started_ + kReviewDeadlineAfterStart;
  input.access = c_.access;
  input.objective = c_.request;
  input.report = report;
  input.sources = deep_research_source_records(reads, allowances);
  input.texts = deep_research_url_text_pairs(reads);
  // A snapshot of the total so far. The audit reports its own use through audit_tokens, which is
  // added to the turn once, further down.
  input.tokens_used = *c_.turn_total_tokens;
  std::uint64_t audit_tokens = 0;
  input.token_total = &audit_tokens;
  json audit = audit_research_facts(input);

  std::vector<std::string> repaired;
  const json& issues = audit["issues"];
  // Patches are tried only on a finished audit that found something. If none can be applied, the
  // report and the issues stay as they are and the pending test below takes over.
  if (audit["status"] == review_status::kCompleted && issues.is_array() && !issues.empty()) {
    if (auto patched = apply_factual_patches(report, audit)) {
      report = std::move(patched->report);
      repaired = std::move(patched->patched_ids);
      audit["status"] = "COMPLETED";
      audit["issues"] = json::array();
      // The patched text is not audited again. The issues are emptied so that they no longer count
      // as pending, and the repaired ids are kept under a key that says so.
      audit["repaired_not_reaudited"] = repaired;
    }
  }
  const json& final_issues = audit["issues"];
  const bool pending = audit["status"] != review_status::kCompleted || (final_issues.is_array() && !final_issues.empty());
  if (pending) {
    const std::string_view trimmed = common::trim_unicode_whitespace(report);
    // Length of the report up to its last non-blank character, keeping leading white space. For "
    // abc" plus two line breaks the trimmed view starts at 2 and has 3 bytes, so 5 are kept. A
    // blank report is handled apart because an empty view need not point into it.
    const std::size_t kept = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - report.data()) + trimmed.size();
    report = report.substr(0, kept) + unconfirmed_claims_section(audit);
  }
  add_tokens(audit_tokens);
  // The audit is moved into this record, so the unconfirmed claims section has to be made from it
  // before this point.
  return json{{"coverage", pending ? "MODEL_REVIEWED_WITH_DECLARED_LIMITS" : "MODEL_REVIEWED_OBJECTIVE_COVERAGE"},
              {"factual_review", std::move(audit)},
              {"factual_review_pending", pending},
              {"repairs", repaired.size()},
              {"semantic_certification", "NOT_CLAIMED"},
              {"source_count", input.sources.size()},
              {"status", "FACT_AUDIT_WITH_BOUND_REPAIRS"}};
}

// The searches' count and the candidates found, in the plan's first item and told in the chat.
// Takes the plan's lock alone, while it is shown.
std::expected<void, std::string> DeepResearch::show_search(std::size_t candidates) {
  const std::string query_count = std::to_string(queries_.size());
  // If the plan cannot be shown, the method returns here and the chat is not told about the
  // search.
  KAVRO_TRY(show_in_plan([&](json& items) {
    json_set_detail_field(items, 0, query_count + " búsquedas, " +
                                        format_count_with_noun(candidates, "fuente candidata", "fuentes candidatas"));
  }));
  const std::string narration = "Busqué desde " + format_count_with_noun(queries_.size(), "ángulo", "ángulos") +
                                " y encontré " + format_count_with_noun(candidates, "fuente", "fuentes") +
                                ". Leo las más sólidas y sigo con otras si algún sitio no deja leer.";
  // Kept in the turn's progress as well as sent; the result of the send is ignored, so the stored
  // copy does not depend on the channel.
  c_.public_progress->push_back({{"text", narration}});
  (void)on_event_channel_send(c_.channel, narration_message(narration));
  return {};
}

// The pages read and not read, with the first reads as operations, in the plan's second item.
// Takes the plan's lock alone.
std::expected<void, std::string> DeepResearch::show_reads(const PagesRead& read, const json& read_pages) {
  return show_in_plan([&](json& items) {
    json_set_detail_field(items, 1, "Leídas: " + std::to_string(read.pages.size()) +
                                        ". Sin poder leer: " + std::to_string(read.not_read) + ".");
    // Indexing a JSON array past its end fills it with nulls, so without this test a shorter plan
    // would grow an empty item.
    if (items.is_array() && items.size() >= 2 && items[1].is_object()) {
      const json progress = web_result_progress_items(read_pages);
      // The total counts all the reads even though only the first kPlanReadOpsShown are listed.
      items[1]["ops_total"] = progress.size();
      json shown_ops = json::array();
      for (std::size_t i = 0; i < progress.size() && i < kPlanReadOpsShown; ++i) shown_ops.push_back(progress[i]);
      items[1]["ops"] = std::move(shown_ops);
    }
  });
}

// The report written live in the panel from the pages read, its links kept to those pages, its
// formulas as plain text and its figures checked against what was read.
std::expected<std::string, std::string> DeepResearch::write_document(const std::string& document_id,
                                                                     const std::string& working_title,
                                                                     const json& read_pages) {
  const std::vector<std::string> allowed_urls = source_urls_from_json(read_pages);
  StructuredDocumentJob job;
  job.access = c_.access;
  job.brief = std::string(texts::kResearchBriefOpening) + topic_ + std::string(texts::kResearchBriefClosing);
  job.id = document_id;
  job.working_title = working_title;
  // The same texts serve as the writer's sources and, joined below, as the corpus for the figure
  // check, so a figure is judged against what the writer was given.
  job.sources = completed_web_read_sources(*c_.operations);
  job.search_notes = notes_;
  job.conversation_id = c_.conversation_id;
  job.runtime = c_.runtime.get();
  job.channel = c_.channel;
  job.plan = c_.plan;
  // Points at a field of this object, so that run() can still reach the partial text after the
  // writer has returned an error.
  job.unfinished = &unfinished_;
  const auto written = KAVRO_TRY(write_structured_document(job));
  add_tokens(written.tokens);
  c_.inference_ledger->push_back(
      {{"model", c_.access.model}, {"purpose", "DOCUMENT_WRITTEN_LIVE"}, {"thinking", "LOW"}, {"tokens", written.tokens}});
  // Comes after the tokens and the ledger entry, so a report rejected as too short is still
  // accounted for.
  if (!common::has_at_least_scalars(written.text, kMinReportCharacters)) return common::fail(texts::kReportMissing);

  std::string corpus;
  for (std::size_t i = 0; i < job.sources.size(); ++i) {
    // The line break keeps neighbouring sources apart: one ending in "12" followed by one starting
    // with "5 %" would otherwise read as "125 %".
    if (i > 0) corpus += '\n';
    corpus += job.sources[i].text;
  }
  // Links and formulas are settled first because check_figures replaces sentences by exact match
  // and has to see the text in its final form.
  std::string text = latex_to_plain_text(markdown_links_filter(written.text, allowed_urls));
  return check_figures(std::move(text), corpus);
}

// The report written, given its sources' appendix, audited and patched, and stored. Takes the
// plan's lock alone, while the plan is shown.
std::expected<StoredReport, std::string> DeepResearch::compose_report(const std::string& document_id,
                                                                      const std::string& working_title,
                                                                      const PagesRead& read, const json& read_pages) {
  (void)on_event_channel_send(c_.channel, narration_message(texts::kWritingNarration));
  (void)on_event_channel_send(c_.channel, status_message(texts::kWritingStage));
  const std::string text = KAVRO_TRY(write_document(document_id, working_title, read_pages));
  // Added after the figure check, so percentages in the source list are not flagged as the
  // report's own claims.
  std::string report = research_sources_appendix(text, read.pages);
  // Changes no item; it only completes the writing phase and shows the plan.
  KAVRO_TRY(show_in_plan([](json&) {}));
  (void)on_event_channel_send(c_.channel, status_message(texts::kCheckingStage));
  // Edits the report in place, so the title is read and the file written only afterwards. Storing
  // earlier would give a receipt for a text that is not the one delivered.
  json quality = audit_and_patch(report);
  std::string title = markdown_first_heading_or(report, working_title);
  auto receipt = KAVRO_TRY(managed_reports::managed_report_write(c_.storage_root, c_.conversation_id, report));
  return StoredReport{std::move(report), std::move(title), std::move(receipt), std::move(quality)};
}

// The stored report's receipt recorded, the document shown done, and the report set as the
// plan's managed artifact with the plan shown. Takes the plan's lock alone.
std::expected<void, std::string> DeepResearch::deliver(const std::string& document_id, const StoredReport& report) {
  // Recording the receipt is optional and its result is ignored: a failure there does not hold
  // back a report already stored.
  if (c_.receipt_reference) {
    (void)flow_control::agent_record_report_receipt(*c_.runtime, c_.conversation_id, *c_.receipt_reference,
                                                    c_.storage_root, report.text);
  }
  (void)on_event_channel_send(c_.channel,
                              document_done_message(document_id, report.title, report.text, report.receipt.sha256));
  // Repeats the steps of show_in_plan because its callback sees only the items, while the artifact
  // has to change under the same lock as they do.
  auto plan = c_.plan->lock();
  if (plan.poisoned()) return common::fail(kPlanBusyText);
  json items = plan->items();
  plan_mark_in_progress_completed(items);
  plan->set_items(std::move(items));
  plan->managed_artifact = ManagedArtifact{report.text, managed_reports::report_receipt_to_json(report.receipt)};
  (void)on_event_channel_send(c_.channel, plan_message(plan->items()));
  return {};
}

// The chat's message about the report: the model's summary, else a fixed one naming it.
ChatSummary DeepResearch::summarise(const StoredReport& report) {
  (void)on_event_channel_send(c_.channel, status_message(texts::kSummaryStage));
  auto summary = compose_document_chat_message(*c_.access.cloud, *c_.access.clock, c_.access.access_token,
                                               c_.access.model, report.text, "", c_.access.stop_flag);
  // The fixed message is set first and gives way only to a successful summary, so a failed or
  // stopped call still leaves a message, with null usage.
  ChatSummary chat{"Listo: el informe «" + report.title + "» está en el panel.", json()};
  if (summary) {
    chat.text = summary->message;
    chat.usage = summary->usage.get();
    // answer_usage_tokens expects a whole answer, so the bare usage is wrapped in an object of
    // that shape.
    add_tokens(answer_usage_tokens(json{{"usage", chat.usage}}));
  }
  (void)on_event_channel_send(c_.channel, stream_replace_message(chat.text));
  return chat;
}

// The answer's message record, with the turn's operations.
DeepResearchOutcome DeepResearch::finished(const ChatSummary& summary, json quality) {
  json operations = json::array();
  for (const agent::Operation& operation : *c_.operations) {
    // An operation that cannot be turned into JSON is left out of the record without failing the
    // turn.
    if (auto value = agent::operation_to_json_value(operation)) operations.push_back(std::move(*value));
  }
  DeepResearchOutcome done;
  done.kind = Kind::Done;
  // The token total is read here, so this has to come after every step that adds to it. The usage
  // field covers the summary call alone, while turn_total_tokens covers the turn.
  done.message = json{{"calls", json::array()},
                      {"chat_synthesis", summary.text},
                      {"content", summary.text},
                      {"finish_reason", "STOP"},
                      {"grounding", *c_.grounding},
                      {"model", c_.access.model},
                      {"operations", std::move(operations)},
                      {"parts", json::array({{{"text", summary.text}}})},
                      {"research_quality", std::move(quality)},
                      {"role", "assistant"},
                      {"thinking", "LOW"},
                      {"turn_total_tokens", *c_.turn_total_tokens},
                      {"usage", summary.usage},
                      {"verification", "GENERATED_UNVERIFIED"}};
  return done;
}

// The pages the report is written from. A research that waited for the person's decision on its
// reads goes on from the pages read, as one asked to go on does with two pages read before; any
// other plans its searches, runs them and reads the candidates not tried before, after the pages
// read before. Reads left waiting for the person end the run there.
std::expected<PagesRead, DeepResearchOutcome> DeepResearch::gather_pages() {
  PagesRead read = c_.read_before;
  if (c_.resumed_search_notes) {
    notes_ = *c_.resumed_search_notes;
    return read;
  }
  if (read.pages.size() >= kMinPagesRead) {
    // The searching phase stands done: nothing is searched again.
    if (auto shown = show_in_plan([](json&) {}); !shown) return std::unexpected(failed(shown.error()));
    return read;
  }
  (void)on_event_channel_send(c_.channel, status_message(texts::kDecidingStage));
  plan_queries();
  if (auto searched = search(); !searched) return std::unexpected(failed(searched.error()));
  // Drawn from all the grounding, including what was there before this run's searches.
  const std::vector<json> candidates = grounding_sources_extract(*c_.grounding);
  if (auto shown = show_search(candidates.size()); !shown) return std::unexpected(failed(shown.error()));
  auto fresh = c_.read_candidates(candidates);
  if (!fresh) return std::unexpected(failed(fresh.error()));
  // A single waiting read ends the run, even if others succeeded. The outcome carries the notes so
  // that a resumed run need not search again.
  if (fresh->waiting > 0) {
    DeepResearchOutcome waiting;
    waiting.kind = Kind::WaitingApproval;
    waiting.search_notes = notes_;
    return std::unexpected(std::move(waiting));
  }
  // Earlier pages stay in front and the unread counts add up: 2 before and 3 now make 5.
  read.pages.insert(read.pages.end(), fresh->pages.begin(), fresh->pages.end());
  read.not_read += fresh->not_read;
  return read;
}

DeepResearchOutcome DeepResearch::run() {
  topic_ = research_topic(c_.request);
  started_ = c_.access.clock->now();
  auto read = gather_pages();
  // The error side holds a complete outcome, which may be a wait for approval and not a failure.
  if (!read) return std::move(read.error());
  // Too few pages is not reported through failed(): the caller gets a default outcome without an
  // error text.
  if (read->pages.size() < kMinPagesRead) return {};
  const json read_pages = read->pages;
  if (auto shown = show_reads(*read, read_pages); !shown) return failed(shown.error());

  // The id uses wall clock time, while started_ comes from the context's other clock and serves
  // only for the deadline. The same id must reach the writer, the done message and the failed
  // message, as it names the panel's document.
  const std::string document_id = "research-" + std::to_string(c_.wall_clock->unix_time_ms());
  auto report = compose_report(document_id, research_title_from_request(topic_), *read, read_pages);
  if (!report) {
    // A stop keeps what was written for the turn to deliver; otherwise, once the panel holds the
    // document being written, a run that ends without storing it closes that document's tab
    // instead of leaving it half written.
    if (stopped() && !common::trim_unicode_whitespace(unfinished_).empty()) {
      DeepResearchOutcome kept;
      kept.kind = Kind::Stopped;
      kept.error = std::move(report.error());
      kept.document_id = document_id;
      kept.unfinished = std::string(common::trim_unicode_whitespace(unfinished_));
      return kept;
    }
    (void)on_event_channel_send(c_.channel, document_failed_message(document_id));
    return failed(std::move(report.error()));
  }
  // Delivered before the summary is asked for, so the report is already in the panel while the
  // model writes the chat message.
  if (auto delivered = deliver(document_id, *report); !delivered) return failed(delivered.error());
  const ChatSummary summary = summarise(*report);
  return finished(summary, std::move(report->quality));
}

}  // namespace

// Takes one query per line until kMaxQueries are found. Lines that are too short or too long are
// skipped without using up a place, and repeated queries are kept.
std::vector<std::string> research_queries_from_answer(std::string_view content) {
  std::vector<std::string> queries;
  std::size_t start = 0;
  while (start <= content.size() && queries.size() < kMaxQueries) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    // Bullets, list numbers and quotes may stand apart from the query ("1. \"riego\""): edges
    // and white space are stripped until neither is left.
    std::string_view line = content.substr(start, end - start);
    // Starting at size + 1 makes the body run at least once, and it stops when a pass removes
    // nothing. For 1. "riego" the first pass takes the number, the dot and the closing quote (10
    // bytes to 7), the second the space and the opening quote (7 to 5), and the third changes
    // nothing.
    for (std::size_t before = line.size() + 1; before != line.size();) {
      before = line.size();
      line = common::trim_unicode_whitespace(line);
      while (!line.empty() && is_query_edge(line.front())) line.remove_prefix(1);
      while (!line.empty() && is_query_edge(line.back())) line.remove_suffix(1);
    }
    // Limits are in bytes, so an accented letter counts as two in UTF-8.
    if (line.size() >= kQueryMinBytes && line.size() <= kQueryMaxBytes) queries.emplace_back(line);
    // The last line has no line break after it, so the loop ends here once it has been handled.
    if (end == content.size()) break;
    start = end + 1;
  }
  return queries;
}

DeepResearchOutcome run_deep_research(const DeepResearchContext& context) { return DeepResearch(context).run(); }

}  // namespace kavro::vertex::research
