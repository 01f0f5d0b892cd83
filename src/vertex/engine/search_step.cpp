/*
 * Runs one web search as a model call of its own and shapes what it found into the tool's
 * response. The query is checked, the search is charged to the turn, and its tokens, ledger entry,
 * journal record and grounding are stored before any page is opened. Pages are then read when both
 * the request and the chat's mode allow it. Refusals and failed searches are told to the model
 * through `response` and the turn goes on; failures of the journal or of the reading end it.
 */
#include "vertex/engine/search_step.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/receipts.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/json_members.hpp"
#include "records/thinking_level.hpp"
#include "vertex/engine/model_calls.hpp"
#include "vertex/engine/tool_routes.hpp"
#include "vertex/engine_tools/candidate_sources.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/evidence/grounding_sources.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

// Stems are matched anywhere in the lower-cased message, so "investig" covers both "investigar"
// and "investigación". Lower-casing keeps accents, which is why "análisis" and "analisis" are both
// listed.
inline constexpr std::array<std::string_view, 9> kResearchWords = {
    "investig", "analiz", "análisis", "analisis", "informe", "reporte", "compar", "fuentes", "research"};

// With a limit of three, counts 0, 1 and 2 pass and 3 is refused. The length is in bytes, so 250
// letters "á" already fill the 500 allowed. Both secret checks must come out negative before the
// query leaves the turn.
bool admitted(const TurnState& state, std::string_view query) {
  return state.search_count < kSearchesPerTurn && !query.empty() && query.size() <= kSearchQueryBytes &&
         !common::contains_secret_like_text(query) && !private_storage::contains_secret_like_text_extended(query);
}

json search_instruction(std::string_view query) {
  std::string text(kSearchInstructionOpening);
  text += query;
  text += kSearchInstructionClosing;
  return json{{"role", "user"}, {"parts", json::array({json{{"text", std::move(text)}}})}};
}

// Reading is left out in mode Ask, and when the chat's agent state cannot be read.
bool chat_allows_reading(const TurnState& state) {
  // The runtime is dereferenced without a check; run_search_step has already returned when it is
  // null.
  auto snapshot = flow_control::agent_snapshot(*state.inputs.agent_runtime, state.inputs.conversation_id);
  return snapshot.has_value() && snapshot->mode != agent::Mode::Ask;
}

// Gives an empty array when the list is not an array, so the response's "grounding" is a list in
// either case.
json first_entries(const json& list, std::size_t count) {
  json entries = json::array();
  if (!list.is_array()) return entries;
  for (std::size_t i = 0; i < list.size() && i < count; ++i) entries.push_back(list[i]);
  return entries;
}

}  // namespace

bool search_reads_candidates(const TurnInputs& inputs) {
  if (inputs.deep_research) return true;
  const std::string lowered = common::lower_case_unicode(inputs.user_message.text);
  for (std::string_view word : kResearchWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<TurnResult> run_search_step(TurnState& state, const json& args, json& response) {
  TurnInputs& in = state.inputs;
  if (in.agent_runtime == nullptr) {
    response = unavailable_tool_result();
    return std::nullopt;
  }
  const std::string query(common::trim_unicode_whitespace(records::text_or_empty(member(args, "query"))));
  if (!admitted(state, query)) {
    response = json{{"error", kSearchRefused}, {"status", "NOT_DISPATCHED"}};
    return std::nullopt;
  }
  // Counted before the call, so a search that fails still uses up one of the three, while a
  // refused query uses none.
  state.search_count += 1;
  state.send(json{{"kind", turn_event_kind::kStatus}, {"stage", "Buscando: " + query}});

  // Nothing of the search call reaches the interface.
  TurnResult searched = round_model_call(state, json::array({search_instruction(query)}), records::thinking_level::kLow,
                                         silent_channel(), nullptr,
                                         ModelSwitches{.offer_tools = false, .search_only = true, .all_capabilities = false});
  // A failed search returns before the ledger and the journal are touched; the model reads the
  // error and may carry on without it.
  if (!searched) {
    response = json{{"automatic_retry", false}, {"error", std::move(searched.error().text)}, {"status", "SEARCH_FAILED"}};
    return std::nullopt;
  }
  const json& result = *searched;
  if (auto tokens = usage_total_tokens(member(result, "usage"))) {
    state.turn_total_tokens = common::saturating_add(state.turn_total_tokens, *tokens);
  }
  state.inference_ledger.push_back(json{{"model", member(result, "model")},
                                        {"purpose", "SOURCE_DISCOVERY"},
                                        {"query", query},
                                        {"usage", member(result, "usage")}});
  const json& grounding = member(result, "grounding");
  // A search that cannot be journaled ends the turn here, before its grounding is added to the
  // turn and before any page is read.
  KAVRO_TRY(as_turn_failure(flow_control::agent_record_web_search(*in.agent_runtime, in.conversation_id, query,
                                                                  grounding, member(result, "usage"))));
  if (grounding.is_array()) {
    for (const json& entry : grounding) state.grounding.push_back(entry);
  }

  // Stays default-built when no reading takes place, so the response below has the same fields
  // either way.
  CandidateReading reading;
  if (search_reads_candidates(in) && chat_allows_reading(state)) {
    reading = KAVRO_TRY(as_turn_failure(read_candidate_sources(
        state.adaptive_mission, in.agent_runtime, in.conversation_id, grounding_sources_extract(grounding), in.on_event,
        in.cancel_flag, state.observations, state.public_progress, in.post_blocking)));
  }

  const json& content = member(result, "content");
  // The response is bounded while the turn keeps everything: of 20 grounding entries, all 20 are
  // in state.grounding and the first 12 are shown to the model. The candidates are cut by
  // characters, so a multi-byte letter is not split.
  response = json{{"already_read_by_kavro", json(reading.pages)},
                  {"candidate_coverage", "BOUNDED_LIST_NOT_SOURCE_CONTENT"},
                  {"candidates", content.is_string() ? std::string(common::first_scalars(
                                                           content.get_ref<const std::string&>(), kSearchCandidatesCharacters))
                                                     : std::string()},
                  {"grounding", first_entries(grounding, kSearchGroundingEntries)},
                  {"interpretation", kSearchInterpretation},
                  {"pages_blocked", reading.pages_not_read},
                  {"status", "SEARCH_OBSERVED_NOT_SOURCE_READ"}};
  return std::nullopt;
}

}  // namespace kavro::vertex
