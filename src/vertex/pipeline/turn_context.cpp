#include "vertex/pipeline/turn_context.hpp"

#include "agent/mission.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/grants.hpp"
#include "records/turn_verification.hpp"
#include "vertex/connection/question_plan_records.hpp"
#include "vertex/engine/agent_turn.hpp"
#include "vertex/engine/checkpoint_synthesis_status.hpp"
#include "vertex/engine/turn_inputs.hpp"
#include "vertex/evidence/plan_rules.hpp"
#include "vertex/evidence/turn_plan_state.hpp"
#include "vertex/intent/request_phrases.hpp"
#include "records/json_members.hpp"
#include "vertex/pipeline/route_choice.hpp"

namespace kavro::vertex::pipeline {

using records::member;
namespace {


std::expected<void, std::string> append_instruction(Json& contents, std::string_view text) {
  if (!contents.is_array() || contents.empty()) return common::fail("Contexto vacío");
  Json& last = contents.back();
  if (!last.is_object() || !last.contains("parts") || !last["parts"].is_array()) return common::fail("Contexto inválido");
  last["parts"].push_back(Json{{"text", text}});
  return {};
}

std::string text_or_empty(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// What the engine fills while it runs, through the pointers of its inputs, and what the turn
// context reads of it afterwards.
struct EngineOutputs {
  TurnPlanState plan_state;
  std::vector<Json> ledger;
  std::vector<Json> progress;
  std::uint64_t images = 0;
  std::uint64_t videos = 0;
  std::optional<std::string> active_mission;
};

// What the turn context decided about the turn before the engine.
struct TurnTraits {
  bool deep_research = false;
  bool workspace = false;        // the chat has an authorised folder
  bool requests_action = false;
};

// Whether the chat has an authorised folder; an unreadable agent state counts as none. Takes the
// agent runtime's locks.
bool has_workspace_root(flow_control::AgentRuntime& agent, std::string_view id) {
  auto agent_state = flow_control::agent_snapshot(agent, id);
  return agent_state && agent_state->root.has_value();
}

// The research plan, set on the turn's plan and shown: the fixed items, or those a research that
// waited for the person's reads left. Takes the plan's lock, which guards its items, alone.
std::expected<void, std::string> show_research_plan(TurnPlanState& plan_state, const EventChannel& channel,
                                                    const std::optional<WaitingResearch>& waiting) {
  auto plan = plan_state.lock();
  if (plan.poisoned()) return common::fail(kPlanBusyText);
  std::optional<Json> items;
  if (waiting) items = vertex_plan_items_from_args(waiting->plan);
  if (!items) items = vertex_plan_items_from_args(research_plan_items());
  plan->set_items(items.value_or(Json::array()));
  (void)on_event_channel_send(channel, Json{{"plan", plan->items()}});
  return {};
}

// A request to write a prompt, not to carry it out, gets the prompt-writing instruction.
std::expected<void, std::string> add_prompt_writing_instruction(Json& contents, const intent::PreparedMessage& objective) {
  if (!intent::is_prompt_writing_request(objective) || intent::is_execute_it_request(objective)) return {};
  return append_instruction(contents, kPromptWritingInstruction);
}

// The adaptive mission the turn works under: a new deep research mission, the resumed one, or a
// new mission for a request of action; none otherwise. Takes the agent runtime's locks.
std::expected<std::optional<std::string>, std::string> open_mission(flow_control::AgentRuntime& agent,
                                                                    const TurnContextInputs& inputs,
                                                                    const TurnTraits& traits) {
  if (traits.deep_research && !inputs.resumed_mission) {
    return flow_control::adaptive_mission_start(agent, inputs.id,
                                                std::string(kDeepResearchPrefix) + inputs.working_objective.text);
  }
  if (inputs.resumed_mission) return flow_control::adaptive_mission_resume(agent, inputs.id, *inputs.resumed_mission);
  if (traits.requests_action) return flow_control::adaptive_mission_start(agent, inputs.id, inputs.working_objective.text);
  return std::nullopt;
}

// The engine's inputs: the request handed over from `inputs`, the turn's traits, and where the
// engine writes what the turn context reads afterwards (`outputs`).
TurnInputs engine_inputs_for(ChatTurnServices& services, TurnContextInputs& inputs, const TurnTraits& traits,
                             EngineOutputs& outputs) {
  TurnInputs engine_inputs;
  engine_inputs.contents = std::move(inputs.contents);
  engine_inputs.written_contents = std::move(inputs.written);
  engine_inputs.on_event = inputs.channel;
  engine_inputs.access_token = std::move(inputs.access_token);
  engine_inputs.model = inputs.model;
  engine_inputs.thinking_level = inputs.thinking;
  engine_inputs.cancel_flag = inputs.cancel;
  engine_inputs.agent_runtime = services.agent;
  engine_inputs.conversation_id = inputs.id;
  engine_inputs.deep_research = traits.deep_research;
  if (inputs.waiting_research) engine_inputs.resumed_research_notes = inputs.waiting_research->search_notes;
  engine_inputs.has_workspace_root = traits.workspace;
  engine_inputs.research_mode = inputs.research;
  engine_inputs.dictated = inputs.dictated;
  engine_inputs.storage_root = inputs.root;
  engine_inputs.user_message = std::move(inputs.working_objective);
  engine_inputs.requests_action = traits.requests_action;
  engine_inputs.attachment_digests = inputs.attachment_digests;
  engine_inputs.plan_state = &outputs.plan_state;
  engine_inputs.public_progress = &outputs.progress;
  engine_inputs.inference_ledger = &outputs.ledger;
  engine_inputs.adaptive_mission = &outputs.active_mission;
  engine_inputs.images_generated = &outputs.images;
  engine_inputs.videos_generated = &outputs.videos;
  engine_inputs.cloud = services.cloud;
  engine_inputs.post_blocking = services.post_blocking;
  engine_inputs.media_state = services.media;
  engine_inputs.confirm = services.confirm;
  // The engine learns that the turn goes on after the user's decision (an approval or an
  // answer) from this record; work turns show only their final text.
  if (inputs.continuation) {
    engine_inputs.resume_after_decision =
        Json{{"continuation", true}, {"mission", inputs.resumed_mission ? Json(*inputs.resumed_mission) : Json()}};
  }
  engine_inputs.quiet_work_stream = true;
  return engine_inputs;
}

// The record's inference ledger (with the model's closing synthesis), its public progress, and
// what the plan holds: the managed artifact and the plan closed and shown. Takes the plan's lock
// alone; a poisoned plan adds nothing.
void complete_record(Json& record, EngineOutputs& outputs, const EventChannel& channel) {
  if (!record.is_object()) record = Json::object();
  const Json& synthesis = member(record, "checkpoint_synthesis");
  if (member(synthesis, "status") == checkpoint_synthesis_status::kModelSynthesis) {
    outputs.ledger.push_back(Json{{"model", member(record, "model")},
                                  {"purpose", "RESOURCE_FINALIZATION"},
                                  {"thinking", "LOW"},
                                  {"usage", member(record, "usage")}});
  }
  record["inference_ledger"] = Json(outputs.ledger);
  record["public_progress"] = Json(outputs.progress);
  auto plan = outputs.plan_state.lock();
  if (plan.poisoned()) return;
  if (auto artifact = take_managed_artifact(*plan)) {
    record["artifact_content"] = std::move(artifact->content);
    record["generated_artifact"] = artifact->generated_artifact.get();
  }
  plan_close_on_turn_end(plan->items(), text_or_empty(member(record, "verification")));
  if (plan->has_items()) {
    record["plan"] = plan->items();
    (void)on_event_channel_send(channel, Json{{"plan", plan->items()}});
  }
}

// The turn's mission completed with the status its verification gives. A mission the runtime
// leaves partial where the turn claimed completion makes the turn partial, its unproven points
// listed. Takes the agent runtime's locks.
void complete_mission(flow_control::AgentRuntime& agent, const std::string& id, const std::string& active_mission,
                      Json& record) {
  const records::MissionStatus status = mission_status_for(member(record, "verification"));
  auto mission = flow_control::adaptive_mission_complete(agent, id, active_mission,
                                                         text_or_empty(member(record, "content")),
                                                         records::enum_name(status), std::nullopt);
  if (!mission) {
    // The answer has streamed and been paid for: it is kept, with the mission's error beside it.
    record["mission_error"] = mission.error();
    return;
  }
  if (status == records::MissionStatus::COMPLETED && mission->status == records::MissionStatus::PARTIAL) {
    record["verification"] = records::enum_name(records::TurnVerification::PARTIAL_NATIVE_OBJECTIVE_EVIDENCE);
    // The partial notice lists what stayed unproven: when the engine named nothing, the
    // mission's own gaps are that list, so the notice never ends in an empty list.
    const Json& named = member(record, "outstanding_evidence");
    if (!named.is_array() || named.empty()) {
      auto gaps = flow_control::adaptive_mission_trace_review(agent, id, active_mission,
                                                              text_or_empty(member(record, "content")));
      if (gaps && !gaps->empty()) record["outstanding_evidence"] = *gaps;
    }
  }
  if (auto value = agent::mission_to_json_value(*mission)) record["mission"] = std::move(*value);
}

}  // namespace

Json research_plan_items() {
  return Json::array({Json{{"content", "Decidir qué investigar y buscar"},
                           {"detail", "Varias búsquedas desde ángulos distintos"},
                           {"status", "in_progress"}},
                      Json{{"content", "Leer y contrastar las páginas"}, {"detail", "Lectura real de varias fuentes independientes"}},
                      Json{{"content", "Escribir el informe a la vista"}, {"detail", "Se va escribiendo en el panel de la derecha"}},
                      Json{{"content", "Revisar citas y hechos"}, {"detail", "Cada afirmación contra lo leído"}},
                      Json{{"content", "Entregar el resumen"}, {"detail", "Conclusión y puntos clave en el chat"}}});
}

records::MissionStatus mission_status_for(const Json& verification) {
  const std::string text = text_or_empty(verification);
  if (text == records::enum_name(records::TurnVerification::PENDING_USER_INPUT)) return records::MissionStatus::WAITING_DEPENDENCY;
  if (text == records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)) return records::MissionStatus::WAITING_APPROVAL;
  if (text.size() >= 7 && text.starts_with(records::turn_verification::kPartialPrefix)) {
    return records::MissionStatus::PARTIAL;
  }
  return records::MissionStatus::COMPLETED;
}

vertex::TurnResult build_turn_context(ChatTurnServices& services, TurnContextInputs inputs) {
  flow_control::AgentRuntime& agent = *services.agent;
  TurnTraits traits;
  // A research that waited for the person's decision on its reads goes on as research.
  traits.deep_research = inputs.waiting_research.has_value() ||
                         (inputs.research && intent::is_deep_research_request(inputs.working_objective));
  traits.workspace = has_workspace_root(agent, inputs.id);
  EngineOutputs outputs;
  if (traits.deep_research && !traits.workspace) {
    KAVRO_TRY(as_turn_failure(show_research_plan(outputs.plan_state, inputs.channel, inputs.waiting_research)));
  }
  KAVRO_TRY(as_turn_failure(add_prompt_writing_instruction(inputs.contents, inputs.working_objective)));
  traits.requests_action = intent::message_requests_action(inputs.working_objective);
  outputs.active_mission = KAVRO_TRY(as_turn_failure(open_mission(agent, inputs, traits)));
  if (traits.requests_action) KAVRO_TRY(as_turn_failure(append_instruction(inputs.contents, kRuntimeFacts)));

  TurnInputs engine_inputs = engine_inputs_for(services, inputs, traits, outputs);
  vertex::TurnResult outcome = services.engine ? services.engine(engine_inputs) : run_agent_turn(engine_inputs);
  if (!outcome) {
    if (outputs.active_mission) {
      (void)flow_control::adaptive_mission_complete(agent, inputs.id, *outputs.active_mission, "",
                                                    inputs.cancel->load() ? "CANCELLED" : "PARTIAL", outcome.error().text);
    }
    return outcome;
  }
  complete_record(*outcome, outputs, inputs.channel);
  if (outputs.active_mission) complete_mission(agent, inputs.id, *outputs.active_mission, *outcome);
  return outcome;
}

}  // namespace kavro::vertex::pipeline
