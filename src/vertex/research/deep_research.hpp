#pragma once
// The deep research driver: one research request inside a chat turn. It plans a few web searches,
// runs them grounded, has the best candidate pages read, writes the report live in the document
// panel, drops charts and percentages the pages read do not back, has the report fact-audited
// and patched only where a finding is bound to a passage read, stores it as a managed report and
// answers with a short chat message. Fewer than two pages read leaves the turn to its ordinary
// tool loop. Pages that wait for the person's permission end the turn waiting for that decision;
// the research then goes on from the pages read, as it does when asked to go on with at least two
// pages read before. A stop while the report is being written keeps what was written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "common/wall_clock.hpp"
#include "flow_control/agent_runtime.hpp"
#include "vertex/events/event_channel.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/research/model_access.hpp"

namespace kavro::vertex::research {

inline constexpr std::size_t kTopicCharacters = 600;
inline constexpr std::size_t kFallbackQueryCharacters = 300;
inline constexpr std::size_t kMaxQueries = 5;
inline constexpr std::size_t kQueryMinBytes = 4;
inline constexpr std::size_t kQueryMaxBytes = 299;
inline constexpr std::size_t kSearchNoteCharacters = 1'500;
inline constexpr std::string_view kSearchModel = "gemini-3.7-flash";
inline constexpr std::size_t kMinPagesRead = 2;
inline constexpr std::size_t kMinReportCharacters = 200;
inline constexpr std::uint64_t kFigureRewriteOutputTokens = 8'192;
inline constexpr std::size_t kUnbackedFiguresListed = 12;
inline constexpr std::size_t kPlanReadOpsShown = 6;

// The pages the reading step read ({domain, title, url} records at least), how many candidates
// could not be read and how many wait for the person's permission to be read.
struct PagesRead {
  std::vector<nlohmann::json> pages;
  std::uint64_t not_read = 0;
  std::uint64_t waiting = 0;
};

// The reading step of the turn: reads the candidates ({domain, title, uri} in trust order) as
// the agent's own web reads, which then stand among the turn's operations.
using ReadCandidates = std::function<std::expected<PagesRead, std::string>(const std::vector<nlohmann::json>& candidates)>;

struct DeepResearchContext {
  ModelAccess access;  // the turn's connection, model, wait clock and stop
  std::shared_ptr<const common::WallClock> wall_clock;  // names the document by the time
  std::string request;
  std::string conversation_id;
  std::optional<std::string> receipt_reference;
  std::filesystem::path storage_root;
  EventChannel channel;
  std::shared_ptr<flow_control::AgentRuntime> runtime;
  TurnPlanState* plan = nullptr;  // the visible plan, borrowed for the run
  std::vector<agent::Operation>* operations = nullptr;  // read only here; the reading step adds to it
  std::vector<nlohmann::json>* public_progress = nullptr;
  std::vector<nlohmann::json>* inference_ledger = nullptr;
  nlohmann::json* grounding = nullptr;  // the turn's grounding list (an array)
  std::uint64_t* turn_total_tokens = nullptr;
  ReadCandidates read_candidates;
  // What the research read in the turns before this one: with at least two pages it writes from
  // them without searching again; with fewer it searches, and reads only pages not tried before.
  PagesRead read_before;
  // The search notes of the research that waited for the person's decision on its reads: it goes
  // on from `read_before` without planning, searching or reading again.
  std::optional<std::string> resumed_search_notes;
};

// Done (the answer's message record), Failed (the error text), NotApplicable (fewer than two
// pages read), WaitingApproval (pages wait for the person's permission; `search_notes` are what
// the research goes on from) or Stopped (a stop came while the report was being written: the
// panel's document `document_id` holds `unfinished`, which is not empty).
struct DeepResearchOutcome {
  enum class Kind { Done, Failed, NotApplicable, WaitingApproval, Stopped };
  Kind kind = Kind::NotApplicable;
  nlohmann::json message;
  std::string error;
  std::string search_notes;
  std::string document_id;
  std::string unfinished;
};

DeepResearchOutcome run_deep_research(const DeepResearchContext& context);

// The query lines of a planning answer: each line stripped at both ends of white space, quotes,
// asterisks, hyphens, digits and full stops, kept when 4 to 299 bytes; at most five.
std::vector<std::string> research_queries_from_answer(std::string_view content);

}  // namespace kavro::vertex::research
