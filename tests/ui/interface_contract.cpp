// build/kavro-contract: the back-end's side of the page's contract, written as TypeScript
// declarations (ui/src/contract/backend.ts). It reads the command table, the texts of the
// statuses and codes the page compares, the field tables of the records the page reads and the
// messages a turn sends on its channel, so that a renamed command, a new status or a changed
// field changes the file. The page's own declarations are checked against it by the type
// checker (ui/src/contract/contract.test-d.ts).
//
//   kavro-contract                 prints the declarations
//   kavro-contract --write FILE    writes them to FILE
//   kavro-contract --check FILE    exits 1, naming the first differing line, unless FILE holds them
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/audio_master_status.hpp"
#include "agent/delegate_role.hpp"
#include "agent/flow_control.hpp"
#include "agent/mission.hpp"
#include "agent/mission_step.hpp"
#include "agent/mode.hpp"
#include "agent/operation.hpp"
#include "agent/proposal.hpp"
#include "app/app_events.hpp"
#include "app/commands/command_table.hpp"
#include "chat_preview/preview_watches.hpp"
#include "computer/run_state.hpp"
#include "flow_control/operation_decision.hpp"
#include "gateway/governance/cancel_requested.hpp"
#include "gateway/governance/enums.hpp"
#include "gateway/governance/persisted.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/request.hpp"
#include "gateway/presentation/connect_dialogs.hpp"
#include "gateway/presentation/generate.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "gateway/presentation/snapshot.hpp"
#include "gateway/state/memory_action.hpp"
#include "intake/attachment_read.hpp"
#include "intake/ingest_session.hpp"
#include "intake/intake_queries.hpp"
#include "intake/local_analysis.hpp"
#include "intake/local_preparation.hpp"
#include "intake/open_attachment.hpp"
#include "records/attachment_records.hpp"
#include "records/attachment_status.hpp"
#include "records/capability.hpp"
#include "records/command_failure.hpp"
#include "records/enum.hpp"
#include "records/feedback_vote.hpp"
#include "records/message_role.hpp"
#include "records/message_status.hpp"
#include "records/mission_status.hpp"
#include "records/operation_status.hpp"
#include "records/plan_operation_status.hpp"
#include "records/plan_step_status.hpp"
#include "records/record_table.hpp"
#include "records/report_delivery_status.hpp"
#include "records/source_coverage.hpp"
#include "records/step_status.hpp"
#include "records/turn_verification.hpp"
#include "user_skills/skill_origin.hpp"
#include "vertex/connection/manage_action.hpp"
#include "vertex/connection/question_plan_records.hpp"
#include "vertex/store/schedule_status.hpp"
#include "vertex/engine_tools/specialist_texts.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/events/turn_record_sinks.hpp"
#include "vertex/schedule/schedule_command.hpp"
#include "vertex/schedule/schedule_entry.hpp"
#include "vertex/voice/voice_status.hpp"

namespace {

using kavro::app::ArgKind;
using nlohmann::json;

// A set of texts the back-end compares, declared on the page as a union of string literals.
struct TextSet {
  std::string_view name;
  std::string_view about;
  std::vector<std::string_view> texts;
};

template <class E>
std::vector<std::string_view> variants_of() {
  const auto& variants = enum_info(std::type_identity<E>{}).variants;
  return {variants.begin(), variants.end()};
}

std::vector<std::string_view> joined(std::initializer_list<std::vector<std::string_view>> lists) {
  std::vector<std::string_view> texts;
  for (const auto& list : lists) texts.insert(texts.end(), list.begin(), list.end());
  return texts;
}

std::vector<TextSet> text_sets() {
  namespace agent = kavro::agent;
  namespace records = kavro::records;
  namespace vertex = kavro::vertex;
  namespace message = records::message_status;
  namespace decision = kavro::flow_control::operation_decision;
  namespace manage = vertex::manage_action;
  namespace memory = kavro::gateway::memory_action;
  namespace kind = vertex::turn_event_kind;
  namespace cap = records::capability;
  namespace intake = kavro::intake;
  namespace speak = vertex::voice::speak_stage;
  namespace role = records::message_role;
  namespace vote = records::feedback_vote;
  namespace delegate = agent::delegate_role;
  return {
      {"OperationStatus", "The status of an operation of the agent journal.",
       variants_of<records::OperationStatus>()},
      {"MissionStatus", "The status of a mission.",
       variants_of<records::MissionStatus>()},
      {"StepOwnStatus", "The statuses of a mission stage of its own; once submitted it carries its operation's.",
       {records::enum_name(records::StepStatus::CREATED), records::enum_name(records::StepStatus::DISPATCHING),
        records::enum_name(records::StepStatus::SKIPPED)}},
      {"MessageStatus", "The status of a message of a chat.",
       {message::kSending, message::kComplete, message::kErrorNoAutoRetry, message::kInterruptedNoAutoRetry,
        message::kCopiedContextNoAuthority}},
      {"MessageRole", "Who a message of a conversation is from.", {role::kUser, role::kAssistant, role::kSystem}},
      {"FeedbackVote", "The person's rating of an answer; \"none\" asks to take it away and is never stored.",
       {vote::kUp, vote::kDown, vote::kNone}},
      {"AttachmentStatus", "The status of a chat's attachment.",
       variants_of<records::AttachmentStatus>()},
      {"ReferenceStatus", "The status of a stored file reference of a chat.",
       variants_of<intake::ReferenceStatus>()},
      {"IntakeProgressStatus", "The status of a chat's intake progress.",
       joined({variants_of<intake::IntakeIdleStatus>(), variants_of<intake::FileProgressStatus>(),
               variants_of<intake::IngestReadyStatus>(), variants_of<intake::IntakeStoppedStatus>(),
               variants_of<intake::LocalAnalyzedStatus>(), variants_of<intake::PreparationReadyStatus>()})},
      {"PlanStepStatus", "The status of a step of a turn's visible plan.",
       variants_of<records::PlanStepStatus>()},
      {"PlanOperationStatus", "The status of an operation line of a step of a turn's visible plan.",
       variants_of<records::PlanOperationStatus>()},
      {"TurnVerification", "How far a turn's answer is borne out; every text starting PARTIAL ends a turn short.",
       variants_of<records::TurnVerification>()},
      {"TurnEventKind", "The kind of a progress line on a turn's channel.",
       {kind::kStatus, kind::kNarration, kind::kStep}},
      {"DelegateRole", "The roles of the specialists a delegated task names that the system knows.",
       {delegate::kResearch, delegate::kDeveloper, delegate::kCritic}},
      {"SpecialistStatus", "The status of a specialist's record.",
       {vertex::kSpecialistRunning, vertex::kSpecialistCompleted, vertex::kSpecialistFailed}},
      {"ScheduleStatus", "The status of a scheduled chat.",
       variants_of<vertex::ScheduleStatus>()},
      {"ScheduleRunStatus", "The outcomes a scheduled run finishes with.",
       variants_of<vertex::schedule::ScheduleRunStatus>()},
      {"OperationDecision", "The decisions on a pending operation.",
       {decision::kDeny, decision::kApprove, decision::kApproveTask, decision::kApproveAlways}},
      {"ManageAction", "The actions of vertex_manage.",
       {manage::kNew, manage::kSelect, manage::kDelete, manage::kRename, manage::kProject, manage::kModel,
        manage::kThinking, manage::kKind, manage::kPin, manage::kArchive, manage::kTrash, manage::kUntrash, manage::kPurge,
        manage::kEmptyTrash, manage::kFork, manage::kFeedback, manage::kRetain, manage::kDisconnect}},
      {"MemoryAction", "The actions of gateway_memory.",
       {memory::kNote, memory::kFeedback, memory::kExport, memory::kDelete}},
      {"Capability", "The capabilities an operation proposal names that the system knows.",
       {cap::kListFiles, cap::kReadFile, cap::kSearch, cap::kWriteFile, cap::kAnalyzeText, cap::kVerifyJson,
        cap::kGitInspect, cap::kLocalCommand, cap::kIsolatedCommand, cap::kInspectProject, cap::kExportDocx,
        cap::kExportPdf, cap::kExportXlsx, cap::kExportPptx, cap::kExportChart, cap::kPdfAnalysis, cap::kWebRead,
        cap::kAudioAnalysis, cap::kVideoProbeTemporal, cap::kAudioMaster, cap::kDependencyFetch, cap::kReport}},
      {"GatewayMode", "How a gateway request's model is chosen.",
       {kavro::gateway::kModeAutomatic, kavro::gateway::kModeLocal, kavro::gateway::kModeManual}},
      {"GatewayKind", "The kind of output a gateway request wants.",
       {kavro::gateway::kKindSimpleAnswer, kavro::gateway::kKindFlow, kavro::gateway::kKindBlueprint}},
      {"AudioMasterStatus", "The verification status of an audio master's result.",
       {agent::audio_master_status::kTargetMetMeasured}},
      {"SkillOrigin", "Where a reusable skill came from.",
       variants_of<kavro::user_skills::SkillOrigin>()},
      {"AgentMode", "The permission mode of a chat's agent.", variants_of<agent::Mode>()},
      {"ProviderName", "The gateway's providers.", variants_of<kavro::gateway::Provider>()},
      {"CredentialMode", "How gateway_connect keeps a provider's key.", variants_of<kavro::gateway::CredentialMode>()},
      {"Privacy", "The privacy of a gateway workspace.", variants_of<kavro::gateway::Privacy>()},
      {"DeliveryStatus", "How an answer's report file was delivered (its `generated_artifact`'s status).",
       variants_of<records::ReportDeliveryStatus>()},
      {"SourceCoverage", "How much of a public page a source read holds.", variants_of<records::SourceCoverage>()},
      {"PolicyState", "Whether a gateway workspace has a policy the person approved natively.",
       variants_of<kavro::gateway::PolicyState>()},
      {"ConnectionStatus", "Whether a gateway provider is connected.",
       {kavro::gateway::connection_status::kConnected, kavro::gateway::connection_status::kNotConnected}},
      {"QuestionStatus", "A question of a turn: waiting for the person, or answered.",
       {vertex::question_status::kWaitingAnswer, vertex::question_status::kAnswered}},
      {"CancelStatus", "What gateway_cancel answers: the request is asked to stop.",
       variants_of<kavro::gateway::CancelStatus>()},
      {"SpeakStage", "The stage of a message on vertex_speak's channel.", {speak::kSegmentReady, speak::kAudio}},
      {"FailureCode", "What kind of failure a call answers, beside the failure's text.",
       variants_of<records::FailureCode>()},
      {"AppEvent", "The application events the back-end sends to the windows' pages.",
       {kavro::app::kBrowserEvent, kavro::computer::kComputerEvent, kavro::app::kStoreEvent,
        kavro::chat_preview::kFileChangedEvent}},
  };
}

// The keys of a record's field table.
struct RecordFields {
  std::string_view name;
  const kavro::records::RecordTable& table;
};

std::vector<RecordFields> record_fields() {
  using std::type_identity;
  namespace agent = kavro::agent;
  return {
      {"Operation", record_table(type_identity<agent::Operation>{})},
      {"Mission", record_table(type_identity<agent::Mission>{})},
      {"MissionStep", record_table(type_identity<agent::MissionStep>{})},
      {"Proposal", record_table(type_identity<agent::Proposal>{})},
      {"FlowControl", record_table(type_identity<agent::FlowControl>{})},
      {"Condition", record_table(type_identity<agent::Condition>{})},
      {"Binding", record_table(type_identity<agent::Binding>{})},
      {"RetryPolicy", record_table(type_identity<agent::RetryPolicy>{})},
      {"Policy", record_table(type_identity<kavro::gateway::Policy>{})},
      {"Request", record_table(type_identity<kavro::gateway::Request>{})},
      {"ChatAttachment", record_table(type_identity<kavro::records::ChatAttachment>{})},
      {"CommandFailure", record_table(type_identity<kavro::records::CommandFailure>{})},
  };
}

// One message a channel carries, as its sender writes it; `literal` names the keys whose value is
// a fixed text (written as that text), `typed` the keys whose value has a page type and `optional`
// the keys a channel may leave out.
struct TurnMessage {
  json sample;
  std::vector<std::string_view> literal;
  std::vector<std::pair<std::string_view, std::string_view>> typed;
  std::vector<std::string> optional = {};
};

// A chat turn's channel passes each message through the sink that keeps the turn's process log,
// which stamps the lines it keeps with their `timestamp`; other channels (a compaction's) carry
// the message as sent. The keys the sink adds are therefore optional.
TurnMessage as_delivered(TurnMessage message) {
  json delivered;
  auto log = std::make_shared<kavro::vertex::SharedJsonList>();
  const kavro::vertex::EventChannel target([&delivered](const json& sent) -> kavro::vertex::EventDelivery {
    delivered = sent;
    return {};
  });
  (void)kavro::vertex::stage_log_sink(log, target, [] { return std::uint64_t{1}; }).deliver(message.sample);
  for (const auto& [key, value] : delivered.items()) {
    if (!message.sample.contains(key)) message.optional.push_back(key);
  }
  message.sample = std::move(delivered);
  return message;
}

std::vector<TurnMessage> turn_messages() {
  namespace vertex = kavro::vertex;
  const std::vector<TurnMessage> sent{
      {vertex::text_message("a"), {}, {}},
      {vertex::stream_reset_message(), {"stream_reset"}, {}},
      {vertex::stream_replace_message("a"), {}, {}},
      {vertex::status_message("a"), {"kind"}, {}},
      {vertex::narration_message("a"), {"kind"}, {}},
      {vertex::operation_status_message("a", "b"), {"kind"}, {}},
      {vertex::step_message("a", "b", "c"), {"kind"}, {{"operation_status", "OperationStatus"}}},
      {vertex::stage_message("a"), {}, {}},
      {json{{"message_index", 0}, {"stage", vertex::kStageVoiceReplyReady}}, {"stage"}, {}},
      {vertex::plan_message(json::array()), {}, {{"plan", "TurnPlanItem[]"}}},
      {vertex::usage_message(1), {}, {}},
      {vertex::media_message(json::object()), {}, {{"media", "TurnMedia"}}},
      {vertex::document_start_message("a", "b"), {}, {}},
      {vertex::document_delta_message("a", "b"), {}, {}},
      {vertex::document_reset_message("a"), {}, {}},
      {vertex::document_done_message("a", "b", "c", "d"), {}, {}},
      {vertex::document_failed_message("a"), {}, {}},
  };
  std::vector<TurnMessage> delivered;
  for (const auto& message : sent) delivered.push_back(as_delivered(message));
  return delivered;
}

// The messages of a governed request's channel (gateway_generate).
std::vector<TurnMessage> gateway_messages() {
  const kavro::gateway::Request request;
  return {
      // The decision's type is its record's, which gateway_generate's answer declares.
      {kavro::gateway::route_message(request, kavro::gateway::RouteDecision{}), {"origin", "type"},
       {{"decision", "RouteDecision"}}},
      {kavro::gateway::delta_message(request, "a"), {"type", "verification"}, {}},
  };
}

std::string quoted(std::string_view text) { return json(std::string(text)).dump(); }

// `{ a: A; b: B }`, or `{}` without fields.
std::string object_type(const std::vector<std::string>& fields) {
  if (fields.empty()) return "{}";
  std::string out = "{ ";
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? "; " : "") + fields[i];
  return out + " }";
}

std::string union_of(const std::vector<std::string_view>& texts) {
  std::string out;
  for (const auto text : texts) out += (out.empty() ? "" : " | ") + quoted(text);
  return out;
}

template <class List>
bool holds(const List& list, std::string_view key) {
  for (const auto& item : list) {
    if (std::string_view(item) == key) return true;
  }
  return false;
}

std::string value_type(const std::string& key, const json& value, const TurnMessage& message) {
  for (const auto& [typed_key, type] : message.typed) {
    if (typed_key == key) return std::string(type);
  }
  if (holds(message.literal, key)) return value.dump();
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  if (value.is_object()) {
    std::vector<std::string> fields;
    for (const auto& [inner, item] : value.items()) {
      fields.push_back(inner + (holds(message.optional, inner) ? "?: " : ": ") + value_type(inner, item, message));
    }
    return object_type(fields);
  }
  return "unknown";
}

// How an argument of each kind is declared: its type and whether it may be left out.
std::pair<std::string, bool> argument_type(const kavro::app::ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::Text: return {"string", false};
    case ArgKind::TextOrNull: return {"string | null", true};
    case ArgKind::Bool: return {"boolean", false};
    case ArgKind::BoolOrNull: return {"boolean | null", true};
    case ArgKind::Integer: return {"number", false};
    case ArgKind::IntegerOrNull:
    case ArgKind::ByteOrNull: return {"number | null", true};
    case ArgKind::AnyJson: return {"unknown", false};
    case ArgKind::Channel: return {"ChannelArgument", false};
    case ArgKind::Record: return {"object", false};
    case ArgKind::RecordOrNull: return {"object | null", true};
    case ArgKind::RecordList: return {"object[]", false};
    case ArgKind::RecordListOrNull: return {"object[] | null", true};
    case ArgKind::TextListOrNull: return {"string[] | null", true};
    case ArgKind::Provider: return {"ProviderName", false};
    case ArgKind::Mode: return {"AgentMode", false};
  }
  return {"never", false};
}

// What a command answers: null, or its declared type (the records it names are declared below the
// table).
std::string result_type(const kavro::app::AnswerSpec& answer, kavro::records::PageTypes& types) {
  switch (answer.form) {
    case kavro::app::AnswerForm::Null: return "null";
    case kavro::app::AnswerForm::Sorted:
    case kavro::app::AnswerForm::Written: return kavro::records::page_type_of(answer.type(), types);
  }
  return "never";
}

std::string declarations() {
  std::ostringstream out;
  out << "// Written by build/kavro-contract from the back-end (tests/ui/interface_contract.cpp); do not edit.\n"
         "// `make test` fails when it differs from what the back-end declares; write it again with\n"
         "//   build/kavro-contract --write ui/src/contract/backend.ts\n"
         "// and the type checker then holds the page's own declarations to it (contract.test-d.ts).\n"
         "import type { MediaItem as TurnMedia, PlanItem as TurnPlanItem } from \"./records\";\n";

  for (const auto& set : text_sets()) {
    out << "\n/** " << set.about << " */\nexport type " << set.name << " = " << union_of(set.texts) << ";\n";
  }

  out << "\n/** The keys of the records the back-end reads and writes, by record. */\nexport type RecordFields = {\n";
  for (const auto& record : record_fields()) {
    std::vector<std::string_view> keys;
    for (const auto& field : record.table.fields()) keys.push_back(field.key);
    out << "  " << record.name << ": " << union_of(keys) << ";\n";
  }
  out << "};\n";

  out << "\n/** A channel argument: a reference the page made, or null outside the shell. */\n"
         "export type ChannelArgument = { $channel: string } | null;\n"
         "\n/**\n * The command table: the arguments each command reads (`locale` left out: the bridge adds it)\n"
         " * and what it answers.\n */\nexport type BackendCommands = {\n";
  kavro::records::PageTypes answer_records;
  for (const auto& command : kavro::app::command_table()) {
    std::vector<std::string> args;
    for (const auto& arg : command.args()) {
      if (arg.key == "locale") continue;
      const auto [type, optional] = argument_type(arg);
      args.push_back(std::string(arg.key) + (optional ? "?: " : ": ") + type);
    }
    out << "  " << command.name << ": { args: " << object_type(args)
        << "; result: " << result_type(command.answer, answer_records) << " };\n";
  }
  out << "};\n";
  const std::string records = answer_records.declare_pending();
  if (!records.empty()) out << "\n// The records the commands answer, as their writers write them.\n" << records;

  out << "\n/** A message on a turn's channel, told apart by its keys. */\nexport type TurnEvent =";
  for (const auto& message : turn_messages()) out << "\n  | " << value_type("", message.sample, message);
  out << ";\n";
  out << "\n/** A message on a governed request's channel, told apart by its `type`. */\nexport type GatewayEvent =";
  for (const auto& message : gateway_messages()) out << "\n  | " << value_type("", message.sample, message);
  out << ";\n";
  return out.str();
}

int check(const std::string& path, const std::string& expected) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "kavro-contract: cannot read " << path << "\n";
    return 1;
  }
  const std::string found((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (found == expected) return 0;
  std::istringstream want(expected);
  std::istringstream have(found);
  std::string want_line;
  std::string have_line;
  for (int line = 1;; ++line) {
    const bool more_wanted = static_cast<bool>(std::getline(want, want_line));
    const bool more_found = static_cast<bool>(std::getline(have, have_line));
    if (!more_wanted && !more_found) break;
    if (more_wanted != more_found || want_line != have_line) {
      std::cerr << path << ":" << line << " differs from the back-end's contract\n  back-end: "
                << (more_wanted ? want_line : "(end of file)") << "\n  file:     "
                << (more_found ? have_line : "(end of file)") << "\n";
      break;
    }
  }
  std::cerr << "Write it again with build/kavro-contract --write " << path
            << " and mend the page's declarations the type checker then refuses.\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = declarations();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cout << text;
    return 0;
  }
  if (args.size() == 2 && args[0] == "--check") return check(args[1], text);
  if (args.size() == 2 && args[0] == "--write") {
    std::ofstream file(args[1], std::ios::binary | std::ios::trunc);
    file << text;
    return file ? 0 : 1;
  }
  std::cerr << "usage: kavro-contract [--check FILE | --write FILE]\n";
  return 2;
}
