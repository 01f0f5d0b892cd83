#pragma once
// The pages a web search suggested, read by the agent itself: a few at a time, each as an
// ordinary web-read proposal of the chat, within fixed limits, every step told to the interface
// and every new operation kept among the turn's observations. What comes back is one record per
// page really read, with a bounded excerpt of its text, and how many pages could not be read.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "common/cancel_flag.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/engine_tools/source_read_tasks.hpp"
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// Reads started together; no more batches once more reads than kSourceReadsBeforeStop were
// started in one run (so at most 27), or once pages of more than kReadHostsBeforeStop hosts were
// really read.
inline constexpr std::size_t kSourceReadBatch = 4;
inline constexpr std::size_t kSourceReadsBeforeStop = 23;
inline constexpr std::size_t kReadHostsBeforeStop = 9;
// The characters of a page's text that its record carries.
inline constexpr std::size_t kPageExcerptCharacters = 7'000;

inline constexpr std::string_view kStoppedBeforeReading = "Detenido antes del despacho";
inline constexpr std::string_view kPageExcerptCoverage = "EXCERPT_USE_KAVRO_SOURCE_FOR_OTHER_RANGES";

struct CandidateReading {
  // {available_characters, domain, model_coverage, operation_id, text, title, url} per page read,
  // in the order the pages were read.
  std::vector<nlohmann::json> pages;
  std::uint64_t pages_not_read = 0;
  // Reads that wait for the person's decision: not read yet, nor failed.
  std::uint64_t pages_waiting = 0;
};

// Reads `candidates` (objects with "uri" and "domain"; a member that is missing or not a text
// counts as the empty text) in order, up to four at a time on the blocking pool, skipping an
// empty address, a site (or a site under it) already read with substantive text, an address the
// turn already proposed to read and a second page of one site in one batch. Before each batch the
// stop flag is read: once set, the chat's agent cancel flag is set too and the run ends with
// "Detenido antes del despacho". Each batch is announced ("Leyendo <domains>"); each operation
// that comes back is recorded on the adaptive mission when one is given (a refusal ends the run
// with its text), told as a step and a progress record, and appended to `observations`, in batch
// order whatever order the reads ended in. A read that waits for the person's permission counts
// as waiting; one that failed, was refused, did not complete or has no substantive text counts as
// not read.
std::expected<CandidateReading, std::string> read_candidate_sources(
    const std::optional<std::string>& adaptive_mission, const std::shared_ptr<flow_control::AgentRuntime>& agent_runtime,
    const std::string& conversation_id, const std::vector<nlohmann::json>& candidates, const EventChannel& on_event,
    const common::CancelFlag& cancel_flag, std::vector<agent::Operation>& observations,
    std::vector<nlohmann::json>& public_progress, const PostBlocking& post_blocking);

// The record of a completed read's page: its operation id, the candidate's domain, the result's
// url and title (null when missing), its text's first 7,000 characters and the count of all of
// them (both null when the text is not a text), and the coverage note.
nlohmann::json candidate_page_record(const agent::Operation& operation, std::string_view domain);

}  // namespace kavro::vertex
