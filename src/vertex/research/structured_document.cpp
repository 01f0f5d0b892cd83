/*
 * Writes a long document in sections: one silent model call designs the title and sections, then a
 * streamed conversation per section writes the text. Without a usable design the whole job goes to
 * the single-call writer instead. Sections run strictly in order, since the prompt for one carries
 * the end of the document so far and the steering notes gathered up to then. The growing document
 * and the section under way live in separate locked texts, and a finished section is trimmed and
 * appended before the next begins. Token use adds up across the design, the sections and their
 * continuations.
 */
#include "vertex/research/structured_document.hpp"

#include <optional>

#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/receipts.hpp"
#include "vertex/connection/question_plan_records.hpp"
#include "vertex/events/document_sinks.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/generation/generation_driver.hpp"
#include "vertex/research/document_structure.hpp"
#include "vertex/research/research_texts.hpp"
#include "vertex/generation/finish_reason.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// Shared by the design call and the section calls, which differ in where events go and whether
// streamed text is captured; the design passes no capture. The chat's stop flag is passed straight
// through, as no deadline is raced here.
GenerationCall section_call(const ModelAccess& access, EventChannel events, std::shared_ptr<SharedText> capture) {
  GenerationCall call;
  call.max_output_tokens = kSectionOutputTokens;
  call.access_token = access.access_token;
  call.model = access.model;
  call.thinking_level = "LOW";
  call.stop_flag = access.stop_flag;
  call.events = std::move(events);
  call.streamed_text = std::move(capture);
  return call;
}

// Works on its own copy, so the job's conversation stays unchanged and can start the next
// section's prompt. Anything but an array is replaced by an empty one, because appending a record
// to an object or a text would throw.
json with_user_record(json contents, std::string_view text) {
  if (!contents.is_array()) contents = json::array();
  contents.push_back(content_record("user", text));
  return contents;
}

// The tokens stand apart from the structure because a reply that cannot be parsed has still used
// them.
struct DesignOutcome {
  std::optional<DocumentStructure> structure;
  std::uint64_t tokens = 0;
};

// A failed call gives no structure and zero tokens; an unparsable reply gives no structure but
// keeps its token count. The caller falls back in both cases.
DesignOutcome design_document(const StructuredDocumentJob& job) {
  (void)on_event_channel_send(job.channel, status_message(texts::kDesigningStage));
  const GenerationCall call = section_call(job.access, silent_channel(), nullptr);
  auto answer = stream_generate(*job.access.cloud, *job.access.clock,
                                with_user_record(job.contents, document_design_prompt(job)), call);
  if (!answer) return {};
  return {parse_document_structure(answer_content(*answer)), answer_usage_tokens(*answer)};
}

// The brief itself carries the source excerpts here, as the single writer's job has no field
// filled with sources. The design's tokens are added to the writer's own: 900 spent on a failed
// design and 5,000 on the text report 5,900.
std::expected<WrittenDocument, std::string> write_without_structure(const StructuredDocumentJob& job,
                                                                   std::uint64_t design_tokens) {
  std::string brief = job.brief;
  brief.append(texts::kFallbackMaterial)
      .append(source_excerpts_block(job.sources, job.brief, kFallbackEvidenceCharacters));
  DocumentJob single{job.access, job.contents, std::move(brief), job.id, job.working_title, job.channel, job.unfinished};
  WrittenDocument written = KAVRO_TRY(write_document(std::move(single)));
  written.tokens = common::saturating_add(written.tokens, design_tokens);
  return written;
}

// Takes the person's new notes into `notes`, one narration each.
void take_steering_notes(const StructuredDocumentJob& job, std::string& notes) {
  if (job.runtime == nullptr) return;
  for (const std::string& note : flow_control::agent_take_steering_notes(*job.runtime, job.conversation_id)) {
    // Notes are appended and not replaced, so one that arrives before section 2 is still in the
    // prompt for section 3.
    notes.append(texts::kSteeringNote).append(note);
    (void)on_event_channel_send(job.channel, narration_message(texts::kSteeringReceived));
  }
}

// Edits a copy of the items and stores it back under one lock, so the message sent shows the state
// just stored. Without a plan, or with a poisoned one, the writing goes on and the panel's plan
// stays as it was.
void show_section_in_plan(const StructuredDocumentJob& job, const std::string& detail) {
  if (!job.plan) return;
  auto plan = job.plan->lock();
  if (plan.poisoned()) return;
  json items = plan->items();
  json_set_detail_field(items, kPlanSectionItem, detail);
  plan->set_items(std::move(items));
  (void)on_event_channel_send(job.channel, plan_message(plan->items()));
}

// These are views that own nothing, so the strings behind them must live until the prompt is
// built. All five have the same type and are filled by position: swapping two would compile and
// silently mix up the prompt.
struct SectionPromptParts {
  std::string_view title;
  std::string_view structure_line;
  std::string_view notes;
  std::string_view tail;
  std::string_view evidence;
};

// `number` counts from 1, and 1 selects the first section's length text. The heading goes in
// twice, once in the request and once as the line the section has to start with.
std::string section_prompt(const StructuredDocumentJob& job, const DocumentSection& section, std::size_t number,
                           const SectionPromptParts& parts) {
  std::string prompt(texts::kBlueprintStyleText);
  prompt.append(texts::kSectionDocument).append(parts.title).append(texts::kSectionBrief).append(job.brief);
  prompt.append(texts::kSectionStructure).append(parts.structure_line);
  prompt.append(texts::kSectionAsk).append(section.heading).append(texts::kSectionLength);
  prompt.append(number == 1 ? texts::kFirstSectionLength : texts::kLaterSectionLength);
  prompt.append(texts::kSectionGoal).append(section.goal).append(texts::kSectionFormat).append(section.format);
  prompt.append(texts::kSectionStartLine).append(section.heading).append(texts::kSectionOnly);
  prompt.append(parts.notes).append(texts::kSectionTail).append(parts.tail);
  prompt.append(texts::kSectionEvidence).append(parts.evidence);
  prompt.append(texts::kSectionSearchNotes).append(common::first_scalars(job.search_notes, kSectionNotesCharacters));
  return prompt;
}

// Copies under the lock and releases it on return, so callers do not hold it during a model call.
// A poisoned text becomes an error instead of a half-written copy.
std::expected<std::string, std::string> copy_of(SharedText& text) {
  auto held = text.lock();
  if (held.poisoned()) return std::unexpected(std::string(texts::kDocumentBusy));
  return *held;
}

// What the panel shows of a document whose section call failed: the sections finished and the
// part of the section under way that arrived.
void keep_unfinished(const StructuredDocumentJob& job, SharedText& document, SharedText& section) {
  if (job.unfinished == nullptr) return;
  *job.unfinished = copy_of(document).value_or(std::string()) + copy_of(section).value_or(std::string());
}

}  // namespace

// Gives one line per source, such as "- Title (url): excerpt"; a source without a title shows its
// url in both places. The excerpts are cut so that many sources still leave a bounded prompt.
std::string document_design_prompt(const StructuredDocumentJob& job) {
  std::string material;
  for (const ReadSourceEntry& source : job.sources) {
    if (!material.empty()) material += '\n';
    material.append("- ").append(source.title.empty() ? source.url : source.title);
    material.append(" (").append(source.url).append("): ");
    material.append(common::first_scalars(source.text, kMaterialExcerptCharacters));
  }
  std::string prompt(texts::kBlueprintStyleText);
  prompt.append(texts::kDesignAskOpening).append(job.brief).append(texts::kDesignWorkingTitle).append(job.working_title);
  prompt.append(texts::kDesignContract).append(material).append(texts::kDesignSearchNotes);
  prompt.append(common::first_scalars(job.search_notes, kDesignNotesCharacters));
  return prompt;
}

std::expected<WrittenDocument, std::string> write_structured_document(const StructuredDocumentJob& job) {
  const DesignOutcome design = design_document(job);
  // Only the design status has been sent by now, so no document has been started on the channel
  // that the fallback would have to replace.
  if (!design.structure) return write_without_structure(job, design.tokens);
  const DocumentStructure& structure = *design.structure;

  const std::string title = structure.title.empty() ? job.working_title : structure.title;
  const std::string opening = "# " + title + "\n\n";
  (void)on_event_channel_send(job.channel, document_start_message(job.id, title));
  (void)on_event_channel_send(job.channel, document_delta_message(job.id, opening));
  // Starts with the same opening that was just sent, and is shared with each section's sink.
  auto document = std::make_shared<SharedText>(opening);
  std::string structure_line;
  for (const DocumentSection& section : structure.sections) {
    if (!structure_line.empty()) structure_line += " | ";
    structure_line += section.heading;
  }

  std::uint64_t tokens = design.tokens;
  std::string notes;
  const std::size_t count = structure.sections.size();
  // Counts from 1 because the number is shown as "2 de 5" and also picks the length text; the
  // index subtracts one.
  for (std::size_t n = 1; n <= count; ++n) {
    const DocumentSection& section = structure.sections[n - 1];
    // Must come before the prompt is built, so that a note sent while one section was being
    // written reaches the next.
    take_steering_notes(job, notes);
    const std::string where = std::to_string(n) + " de " + std::to_string(count) + ": " + section.heading;
    (void)on_event_channel_send(job.channel, status_message("Escribiendo " + where));
    show_section_in_plan(job, "Sección " + where);

    const std::string evidence =
        source_excerpts_block(job.sources, section.heading + " " + section.goal + " " + job.brief,
                              kSectionEvidenceCharacters);
    const std::string written_so_far = KAVRO_TRY(copy_of(*document));
    // For the first section this holds just the title line, as nothing else has been written.
    const std::string tail(common::last_scalars(written_so_far, kTailCharacters));
    json contents = with_user_record(
        job.contents, section_prompt(job, section, n, {title, structure_line, notes, tail, evidence}));

    // `buffer` gathers the section across its continuation calls, while `capture` is emptied
    // between them. Both are new for each section.
    auto buffer = std::make_shared<SharedText>();
    auto capture = std::make_shared<SharedText>();
    const GenerationCall call =
        section_call(job.access, captured_sink(capture, document_design_sink(job.id, buffer, document, job.channel)),
                     capture);
    // Another call is made only when the answer ran into its token limit. If the last permitted
    // call is cut off too, the section is kept as it stands and the writing moves on.
    for (int calls = 1; calls <= kSectionMaxCalls; ++calls) {
      auto streamed = stream_generate(*job.access.cloud, *job.access.clock, contents, call);
      if (!streamed) {
        // Saved before the error leaves, since both texts end with this function.
        keep_unfinished(job, *document, *buffer);
        return std::unexpected(std::move(streamed.error()));
      }
      const json& answer = *streamed;
      tokens = common::saturating_add(tokens, answer_usage_tokens(answer));
      if (finish_reason_of(answer.value("finish_reason", json())) != FinishReason::MAX_TOKENS) break;
      {
        // The capture only serves the driver's reset of this call; the next call starts afresh.
        auto held = capture->lock();
        if (!held.poisoned()) held->clear();
      }
      // The partial answer goes back as the model's turn, followed by the request to continue.
      // These turns stay in this section's `contents`, so the next section does not carry them.
      contents.push_back(content_record("model", answer_content(answer)));
      contents.push_back(content_record("user", texts::kSectionContinue));
    }
    const std::string section_text = KAVRO_TRY(copy_of(*buffer));
    (void)on_event_channel_send(job.channel, document_delta_message(job.id, "\n\n"));
    // This lock ends with the loop round, before the next round copies the document. The stored
    // section is trimmed and followed by exactly one blank line, whatever white space the model
    // streamed around it.
    auto held = document->lock();
    if (held.poisoned()) return std::unexpected(std::string(texts::kDocumentBusy));
    held->append(common::trim_unicode_whitespace(section_text)).append("\n\n");
  }
  const std::string finished = KAVRO_TRY(copy_of(*document));
  // The trim removes the blank line left after the last section.
  return WrittenDocument{std::string(common::trim_unicode_whitespace(finished)), tokens};
}

}  // namespace kavro::vertex::research
