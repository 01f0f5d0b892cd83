#pragma once
// The long-document writer: one quiet model call designs the document (a title and 3 to 12
// sections), then each section is written by its own streamed call into the document panel,
// with the evidence of the pages read that best matches it, the end of what is written and any
// note the person typed meanwhile. Without a usable design the whole document is written by the
// one-call writer instead. The caller stores the result and tells the panel how it ended.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flow_control/agent_runtime.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/evidence/source_excerpts.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/research/document_writer.hpp"

namespace kavro::vertex::research {

inline constexpr std::uint64_t kSectionOutputTokens = 8'192;
inline constexpr int kSectionMaxCalls = 2;
inline constexpr std::size_t kMaterialExcerptCharacters = 600;
inline constexpr std::size_t kDesignNotesCharacters = 3'000;
inline constexpr std::size_t kSectionNotesCharacters = 1'500;
inline constexpr std::size_t kTailCharacters = 1'800;
inline constexpr std::uint64_t kSectionEvidenceCharacters = 16'000;
inline constexpr std::uint64_t kFallbackEvidenceCharacters = 24'000;
inline constexpr std::size_t kPlanSectionItem = 2;  // the plan item that shows the section written

struct StructuredDocumentJob {
  ModelAccess access;
  nlohmann::json contents = nlohmann::json::array();  // copied into every request, never changed
  std::string brief;
  std::string id;  // the panel document id
  std::string working_title;
  std::vector<ReadSourceEntry> sources;  // the pages read so far; may be empty
  std::string search_notes;
  std::string conversation_id;
  flow_control::AgentRuntime* runtime = nullptr;  // where the person's steering notes wait
  EventChannel channel;
  TurnPlanState* plan = nullptr;  // the research plan, shown as sections advance; may be absent
  // When given, receives what the panel was sent of the document when a writing call fails: its
  // title, the sections finished and the streamed part of the section under way.
  std::string* unfinished = nullptr;
};

// The document text (trimmed) and the tokens of every call, or the first failed section call's
// error unchanged (what was written then kept in `unfinished`), or "Documento ocupado" when a
// shared text's lock was poisoned.
std::expected<WrittenDocument, std::string> write_structured_document(const StructuredDocumentJob& job);

// The design prompt: style, request, brief, working title, contract, material lines of the
// sources ("- <title or url> (<url>): <first 600 characters>") and the first 3,000 characters
// of the search notes.
std::string document_design_prompt(const StructuredDocumentJob& job);

}  // namespace kavro::vertex::research
