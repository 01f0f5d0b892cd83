/*
 * Holds the table of commands: for each name, where it runs, the form of its answer, the context
 * it needs and the arguments it takes. Small constexpr helpers build the rows, so the table and
 * the index over it are ready before the program runs, and static assertions check their order and
 * counts during the build. match_command turns a name into its row number through that index, and
 * CommandBodies keeps its bodies under the same number. Adding, removing or moving a row therefore
 * shifts the numbers of the rows after it.
 */
#include "app/commands/command_table.hpp"

#include "agent/mission.hpp"
#include "agent/operation.hpp"
#include "browser/panel_commands.hpp"
#include "chat_preview/chat_file_preview.hpp"
#include "flow_control/agent_snapshot.hpp"
#include "gateway/governance/cancel_requested.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/presentation/generate.hpp"
#include "gateway/presentation/provider_connections.hpp"
#include "gateway/presentation/snapshot.hpp"
#include "gateway/state/memory_command.hpp"
#include "intake/image_action.hpp"
#include "intake/image_view.hpp"
#include "intake/intake_progress.hpp"
#include "intake/intake_queries.hpp"
#include "intake/local_analysis.hpp"
#include "local/environment_inspect.hpp"
#include "local/repository_inspect.hpp"
#include "local/workspace.hpp"
#include "records/attachment_records.hpp"
#include "records/record_table.hpp"
#include "skills/procedure_catalogue.hpp"
#include "user_skills/skill_catalogue.hpp"
#include "vertex/chat_import/import_done.hpp"
#include "vertex/store/store_changes.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/generation/history_compaction.hpp"
#include "vertex/media_gen/media_save.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "vertex/memory_map/memory_map_refresh.hpp"
#include "vertex/pipeline/chat_commands.hpp"
#include "vertex/pipeline/status_commands.hpp"
#include "vertex/pipeline/steer_commands.hpp"
#include "vertex/results/export_file.hpp"
#include "vertex/results/report_action.hpp"
#include "vertex/schedule/schedule_command.hpp"
#include "vertex/search/search_results.hpp"
#include "vertex/voice/dictation.hpp"
#include "vertex/voice/speech_request.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace kavro::app {
namespace {

using enum ArgKind;
using C = ContextItem;

// Copies both lists into arrays inside the spec, because the elements of an initializer_list end
// with the expression that built it. Each count serves as the next write position and ends as the
// number of filled slots. Since kTable is constexpr, a row with more items than the arrays hold
// fails to compile.
constexpr CommandSpec cmd(std::string_view name, RunsOn runs_on, AnswerSpec answer,
                          std::initializer_list<ContextItem> context,
                          std::initializer_list<ArgSpec> args) {
  CommandSpec spec;
  spec.name = name;
  spec.runs_on = runs_on;
  spec.answer = answer;
  for (ContextItem item : context) spec.context_items[spec.context_count++] = item;
  for (const ArgSpec& arg : args) spec.arg_items[spec.arg_count++] = arg;
  return spec;
}

constexpr CommandSpec main_cmd(std::string_view name, AnswerSpec answer, std::initializer_list<ContextItem> context,
                               std::initializer_list<ArgSpec> args) {
  return cmd(name, RunsOn::Main, answer, context, args);
}

constexpr CommandSpec task_cmd(std::string_view name, AnswerSpec answer, std::initializer_list<ContextItem> context,
                               std::initializer_list<ArgSpec> args) {
  return cmd(name, RunsOn::Task, answer, context, args);
}

// Names the record type that read_command_args checks the argument against; the OrNull form also
// accepts a missing key or null. Lists of records have no helper, so their rows give the three
// fields directly, as steps does in mission_create.
constexpr ArgSpec record(std::string_view key, RecordKind kind) { return {key, Record, kind}; }
constexpr ArgSpec record_or_null(std::string_view key, RecordKind kind) { return {key, RecordOrNull, kind}; }

constexpr AnswerSpec kNull{AnswerForm::Null};

// An answer of type T, as a JSON value (keys sorted) or as T's writer writes it (declared order).
template <class T>
constexpr AnswerSpec sorted() {
  return {AnswerForm::Sorted, &records::codec_of<T>};
}
template <class T>
constexpr AnswerSpec written() {
  return {AnswerForm::Written, &records::codec_of<T>};
}
using Texts = std::vector<std::string>;

// Shared by agent_decide, agent_run and agent_undo, so a change here changes the answer of all
// three.
constexpr AnswerSpec kOperation = written<agent::Operation>();
constexpr AnswerSpec kMission = written<agent::Mission>();
constexpr AnswerSpec kAttachments = written<std::vector<records::ChatAttachment>>();
// The conversation store, whole, as it is kept.
constexpr AnswerSpec kStore = written<vertex::Data>();
// The commands that answer this way, vertex_changes, vertex_manage and vertex_version, also share
// the optional since, open and load arguments; keep the three rows in step when these change.
constexpr AnswerSpec kStoreChanges = written<vertex::StoreChanges>();
// A chat turn's record, as the chat stores it.
constexpr AnswerSpec kTurn = sorted<vertex::pipeline::TurnRecord>();

// Rows stand in strict byte order of their names, and a name that begins another comes first, as
// vertex_import before vertex_import_stop. Arguments are read in the order written here, so that
// order decides which failure is reported when several are wrong. Each key is the exact spelling
// looked up in the call's JSON object, so renaming one changes what callers must send. A new row
// also needs kCommandCount and the figures asserted below brought up to date.
constexpr std::array<CommandSpec, kCommandCount> kTable{{
    task_cmd("agent_decide", kOperation, {C::AgentRuntime}, {{"id", Text}, {"operation", Text}, {"decision", Text}}),
    main_cmd("agent_mode", sorted<flow_control::AgentSnapshot>(), {C::AgentRuntime}, {{"id", Text}, {"mode", Mode}, {"confirmed", Bool}}),
    main_cmd("agent_open_artifact", kNull, {C::AgentRuntime}, {{"id", Text}, {"operation", Text}}),
    // Off the main thread: a PDF can keep its worker busy for most of a minute.
    task_cmd("agent_preview", sorted<chat_preview::FilePreview>(), {C::AgentRuntime}, {{"id", Text}, {"operation", TextOrNull}, {"path", Text}}),
    // Short: the paths are checked and their folders handed to the file monitor, nothing is read.
    main_cmd("agent_preview_watch", sorted<Texts>(), {C::App, C::CallingWindow, C::AgentRuntime},
             {{"id", Text}, {"paths", TextListOrNull}}),
    main_cmd("agent_revoke", sorted<flow_control::AgentSnapshot>(), {C::AgentRuntime}, {{"id", Text}}),
    task_cmd("agent_run", kOperation, {C::AgentRuntime},
             {{"id", Text}, record("proposal", RecordKind::Proposal), {"onEvent", Channel}}),
    task_cmd("agent_scope", sorted<flow_control::AgentSnapshot>(), {C::AgentRuntime, C::VertexState}, {{"id", Text}}),
    main_cmd("agent_skill_catalog", sorted<skills::ProcedureCatalogue>(), {}, {}),
    task_cmd("agent_skill_run", kMission, {C::AgentRuntime}, {{"id", Text}, {"skill", Text}, {"args", AnyJson}}),
    main_cmd("agent_snapshot", sorted<flow_control::AgentSnapshot>(), {C::AgentRuntime}, {{"id", Text}}),
    main_cmd("agent_stop", kNull, {C::AgentRuntime}, {{"id", TextOrNull}}),
    task_cmd("agent_undo", kOperation, {C::AgentRuntime}, {{"id", Text}, {"operation", Text}}),
    main_cmd("browser_action", kNull, {C::App, C::BrowserState}, {{"id", Text}, {"chat", Text}, {"action", Text}}),
    main_cmd("browser_layout", kNull, {C::App, C::CallingWindow, C::BrowserState},
             {{"id", Text}, {"chat", Text}, {"visible", Bool}, record_or_null("area", RecordKind::Bounds)}),
    task_cmd("browser_open", sorted<browser::BrowserOpened>(), {C::App, C::BrowserState},
             {{"id", Text}, {"chat", Text}, {"address", Text}, record("area", RecordKind::Bounds)}),
    main_cmd("computer_confirm", kNull, {}, {{"allow", Bool}}),
    main_cmd("computer_running", sorted<bool>(), {}, {}),
    task_cmd("computer_selftest", sorted<std::uint64_t>(), {C::App, C::VertexState}, {}),
    task_cmd("computer_start", sorted<std::uint64_t>(), {C::App, C::VertexState}, {{"goal", Text}}),
    main_cmd("computer_stop", kNull, {}, {}),
    task_cmd("environment_inspect", sorted<local::EnvironmentFacts>(), {}, {}),
    main_cmd("gateway_cancel", sorted<gateway::CancelRequested>(), {C::GatewayState}, {{"workspace", Text}, {"requestId", Text}}),
    task_cmd("gateway_connect", sorted<gateway::ProviderConnected>(), {C::GatewayState},
             {{"provider", Provider}, {"credentialMode", TextOrNull}, {"locale", TextOrNull}}),
    main_cmd("gateway_disconnect", kNull, {C::GatewayState},
             {{"provider", Provider}, {"forget", BoolOrNull}, {"locale", TextOrNull}}),
    task_cmd("gateway_generate", sorted<gateway::GenerationResult>(), {C::App, C::GatewayState, C::LocalState},
             {record("request", RecordKind::GatewayRequest), {"onEvent", Channel}, {"locale", TextOrNull}}),
    main_cmd("gateway_memory", sorted<gateway::MemoryAnswer>(), {C::GatewayState},
             {{"workspace", Text},
              {"action", Text},
              {"text", TextOrNull},
              {"traceId", IntegerOrNull},
              {"score", ByteOrNull},
              {"locale", TextOrNull}}),
    task_cmd("gateway_policy", sorted<gateway::Policy>(), {C::GatewayState}, {record("policy", RecordKind::Policy), {"locale", TextOrNull}}),
    main_cmd("gateway_snapshot", sorted<gateway::GatewaySnapshot>(), {C::GatewayState},
             {{"workspace", Text}, record_or_null("request", RecordKind::GatewayRequest)}),
    task_cmd("intake_analyze_reference", sorted<intake::LocalAnalysisReceipt>(), {C::IntakeState, C::AgentRuntime},
             {{"id", Text}, {"attachment", Text}, {"profile", Text}, {"confirmed", Bool}}),
    main_cmd("intake_cancel", kNull, {C::IntakeState}, {{"id", Text}}),
    task_cmd("intake_image_action", sorted<intake::ImageActionDone>(), {C::IntakeState},
             {{"id", Text}, {"attachment", Text}, {"action", Text}, {"data", TextOrNull}}),
    main_cmd("intake_image_preview", sorted<intake::ImagePreview>(), {C::IntakeState}, {{"id", Text}, {"attachment", Text}}),
    main_cmd("intake_paste", kAttachments, {C::IntakeState}, {{"id", Text}, {"name", Text}, {"data", Text}}),
    task_cmd("intake_pick", kAttachments, {C::IntakeState}, {{"id", Text}, {"paths", TextListOrNull}}),
    main_cmd("intake_progress", sorted<intake::IntakeProgress>(), {C::IntakeState}, {{"id", Text}}),
    main_cmd("intake_references", sorted<std::vector<intake::ReferenceSummary>>(), {C::IntakeState}, {{"id", Text}}),
    main_cmd("intake_remove", kAttachments, {C::IntakeState}, {{"id", Text}, {"attachment", Text}}),
    main_cmd("intake_snapshot", kAttachments, {C::IntakeState}, {{"id", Text}}),
    main_cmd("mission_cancel", kMission, {C::AgentRuntime}, {{"id", Text}, {"mission", Text}}),
    main_cmd("mission_create", kMission, {C::AgentRuntime},
             {{"id", Text},
              {"objective", Text},
              {"steps", RecordList, RecordKind::MissionStep},
              {"controls", RecordListOrNull, RecordKind::FlowControl}}),
    task_cmd("mission_run", kMission, {C::AgentRuntime}, {{"id", Text}, {"mission", Text}}),
    task_cmd("repository_inspect", sorted<local::RepositoryFacts>(), {C::LocalState}, {{"rootId", Text}, {"relative", TextOrNull}}),
    main_cmd("skills_user_delete", kNull, {C::VertexState}, {{"id", Text}}),
    main_cmd("skills_user_list", sorted<std::vector<user_skills::ListedSkill>>(), {C::VertexState}, {}),
    main_cmd("source_open", kNull, {}, {{"url", Text}}),
    task_cmd("vertex_answer", kTurn, {C::VertexState, C::AgentRuntime, C::IntakeState},
             {{"id", Text}, {"index", Integer}, {"answer", Text}, {"onEvent", Channel}, {"record", BoolOrNull}}),
    main_cmd("vertex_cancel", kNull, {C::VertexState, C::VoiceState}, {{"id", TextOrNull}}),
    main_cmd("vertex_changes", kStoreChanges, {C::VertexState}, {{"since", IntegerOrNull}, {"open", TextListOrNull}, {"load", TextListOrNull}}),
    task_cmd("vertex_compact", sorted<vertex::CompactionDone>(), {C::VertexState}, {{"id", Text}, {"onEvent", Channel}}),
    task_cmd("vertex_connect", kNull, {C::VertexState}, {}),
    main_cmd("vertex_context", sorted<vertex::pipeline::ContextFigures>(), {C::VertexState}, {{"id", Text}}),
    task_cmd("vertex_dictate", sorted<vertex::voice::Dictation>(), {C::VertexState, C::VoiceState}, {{"id", Text}, {"audio", Text}}),
    task_cmd("vertex_export", sorted<vertex::ExportDone>(), {C::VertexState}, {{"id", Text}, {"all", Bool}, {"reveal", TextOrNull}}),
    task_cmd("vertex_import", sorted<vertex::ImportDone>(), {C::VertexState}, {{"path", TextOrNull}, {"onEvent", Channel}}),
    main_cmd("vertex_import_stop", kNull, {C::VertexState}, {}),
    main_cmd("vertex_manage", kStoreChanges, {C::VertexState}, {{"action", Text}, {"id", Text}, {"value", Text}, {"locale", TextOrNull}, {"confirmed", BoolOrNull}, {"since", IntegerOrNull}, {"open", TextListOrNull}, {"load", TextListOrNull}}),
    task_cmd("vertex_media_read", written<vertex::media_gen::MediaFileContent>(), {C::PrivateStorage}, {{"id", Text}, {"media", Text}}),
    task_cmd("vertex_media_save", sorted<vertex::media_gen::MediaSaved>(), {C::PrivateStorage}, {{"id", Text}, {"media", Text}}),
    task_cmd("vertex_memory_map", sorted<vertex::memory_map::MemoryMapView>(), {C::VertexState}, {{"refresh", Bool}}),
    task_cmd("vertex_report_action", sorted<vertex::ReportActionDone>(), {C::VertexState}, {{"id", Text}, {"index", Integer}, {"action", Text}}),
    main_cmd("vertex_report_preview", sorted<vertex::pipeline::ReportPreview>(), {C::VertexState}, {{"id", Text}, {"index", Integer}}),
    task_cmd("vertex_resume", kTurn, {C::VertexState, C::AgentRuntime, C::IntakeState},
             {{"id", Text}, {"onEvent", Channel}, {"record", BoolOrNull}}),
    main_cmd("vertex_running", sorted<Texts>(), {C::VertexState}, {}),
    main_cmd("vertex_schedule", sorted<vertex::schedule::ScheduleAnswer>(), {C::VertexState, C::VoiceState},
             {{"action", Text}, {"id", Text}, {"request", AnyJson}}),
    task_cmd("vertex_search", sorted<vertex::search::SearchResults>(), {C::VertexState},
             {{"query", Text}, {"chat", TextOrNull}, {"offset", IntegerOrNull}, {"limit", IntegerOrNull}}),
    task_cmd("vertex_send", kTurn, {C::VertexState, C::VoiceState, C::AgentRuntime, C::IntakeState},
             {{"id", Text}, {"message", Text}, {"onEvent", Channel}, {"research", BoolOrNull}, {"dictation", TextOrNull},
              {"edit", IntegerOrNull}, {"previous", IntegerOrNull}, {"keep", TextListOrNull}, {"record", BoolOrNull}}),
    main_cmd("vertex_snapshot", kStore, {C::VertexState}, {}),
    task_cmd("vertex_speak", sorted<vertex::voice::SpokenSegment>(), {C::VertexState, C::VoiceState},
             {{"id", Text}, {"index", Integer}, {"offset", Integer}, {"onEvent", Channel}}),
    main_cmd("vertex_speech_cancel", kNull, {C::VoiceState}, {{"id", Text}, {"index", Integer}}),
    main_cmd("vertex_steer", sorted<vertex::pipeline::SteerReceived>(), {C::VertexState, C::AgentRuntime}, {{"id", Text}, {"message", Text}}),
    main_cmd("vertex_version", kStoreChanges, {C::VertexState}, {{"id", Text}, {"at", Integer}, {"version", Integer}, {"since", IntegerOrNull}, {"open", TextListOrNull}, {"load", TextListOrNull}}),
    task_cmd("window_open_chat", kNull, {C::App, C::VertexState}, {{"id", Text}}),
    main_cmd("workspace_close", kNull, {C::LocalState}, {{"rootId", Text}}),
    main_cmd("workspace_list", written<std::vector<records::PickedFile>>(), {C::LocalState}, {{"rootId", Text}, {"relative", Text}}),
    task_cmd("workspace_open", sorted<local::FolderGrant>(), {C::LocalState},
             {{"path", TextOrNull}, {"consent", Bool}, {"workspaceId", Text}, {"locale", TextOrNull}}),
    main_cmd("workspace_read", sorted<std::string>(), {C::LocalState}, {{"rootId", Text}, {"relative", Text}}),
}};

// Compares each name with the one before it. The strict less-than makes a repeated name fail too,
// which matters because match_command returns the first equal name and a second row would not be
// reached.
constexpr bool table_is_sorted() {
  for (std::size_t i = 1; i < kTable.size(); ++i) {
    if (!(kTable[i - 1].name < kTable[i].name)) return false;
  }
  return true;
}
static_assert(table_is_sorted(), "the command table is kept in byte order of the names");

constexpr std::size_t count_runs_on(RunsOn where) {
  std::size_t n = 0;
  for (const auto& spec : kTable) n += spec.runs_on == where ? 1 : 0;
  return n;
}
// The two totals add up to 77 rows. Adding a command, or moving one between main_cmd and task_cmd,
// stops the build until the matching number is changed.
static_assert(count_runs_on(RunsOn::Main) == 43 && count_runs_on(RunsOn::Task) == 34);

// The shortest name is agent_run with 9 characters, the longest intake_analyze_reference with 24.
// A shorter name needs kShortest lowered, because match_command turns away lengths below it before
// looking; a longer one needs kLongest raised, since the index arrays end there.
constexpr std::size_t kShortest = 9;
constexpr std::size_t kLongest = 24;

// For each name length, the table indices of the names of that length, in table order.
struct LengthIndex {
  // One list per length from 0 to 24, so a length is its own subscript. Each list has room for 20
  // row numbers, one more than the fullest uses. Unused slots hold 0, which is also the number of
  // the first row, so only the first counts[len] entries may be read. A std::uint8_t holds row
  // numbers up to 255, well above the 77 rows.
  std::array<std::array<std::uint8_t, 20>, kLongest + 1> slots{};
  std::array<std::uint8_t, kLongest + 1> counts{};
};

// Appends each row number to the list for its name's length: agent_run, at row 6 and 9 characters
// long, becomes slots[9][0] = 6 and raises counts[9] to 1. This runs during the build for
// kByLength, where a name over 24 characters or a 21st name of one length would index outside an
// array and fail to compile.
constexpr LengthIndex build_length_index() {
  LengthIndex index;
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const std::size_t len = kTable[i].name.size();
    index.slots[len][index.counts[len]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}
constexpr LengthIndex kByLength = build_length_index();

// Pins the figures behind the bounds above: both end lengths are in use, lengths 22 and 23 are
// empty, and the fullest list is length 14 with 19 names, which fits the 20 slots. One more
// command of 14 characters would make it 20 and fail here until the figures are updated.
constexpr bool lengths_as_documented() {
  std::size_t largest = 0;
  // std::size_t is given explicitly because the counts are std::uint8_t, and std::max cannot
  // deduce one type from two different ones.
  for (std::size_t len = 0; len <= kLongest; ++len) largest = std::max<std::size_t>(largest, kByLength.counts[len]);
  return kByLength.counts[kShortest] > 0 && kByLength.counts[kLongest] > 0 && kByLength.counts[22] == 0 &&
         kByLength.counts[23] == 0 && largest == 19 && kByLength.counts[14] == 19;
}
static_assert(lengths_as_documented());

}  // namespace

// App and CallingWindow are context items without a state name, so a caller must expect an empty
// view for them. The switch has no default, which lets a compiler that checks enumeration switches
// point out an item added without a case; the last return covers values outside the listed ones.
std::string_view context_state_name(ContextItem item) {
  switch (item) {
    case ContextItem::AgentRuntime: return "AgentRuntime";
    case ContextItem::LocalState: return "LocalState";
    case ContextItem::IntakeState: return "IntakeState";
    case ContextItem::BrowserState: return "BrowserState";
    case ContextItem::GatewayState: return "GatewayState";
    case ContextItem::VoiceState: return "VoiceState";
    case ContextItem::VertexState: return "VertexState";
    case ContextItem::PrivateStorage: return "PrivateStorage";
    case ContextItem::App:
    case ContextItem::CallingWindow: return {};
  }
  return {};
}

// The span views the constant table itself, so it stays valid for the whole run, and its positions
// are the row numbers match_command returns.
std::span<const CommandSpec> command_table() { return kTable; }

// Matches the whole name byte by byte, so case counts. The length picks a short list and only
// those names are compared: vertex_send has 11 characters and comes after agent_scope,
// intake_pick, mission_run and source_open in its list, so the fifth comparison finds it. A length
// within the bounds but unused, such as 22, meets an empty list and gives no value.
std::optional<std::size_t> match_command(std::string_view name) {
  const std::size_t len = name.size();
  // Must come before the index is touched: the arrays end at length 24, and the name passed in can
  // have any length.
  if (len < kShortest || len > kLongest) return std::nullopt;
  for (std::size_t i = 0; i < kByLength.counts[len]; ++i) {
    const std::size_t index = kByLength.slots[len][i];
    // Names of equal length still differ, so the text decides; the table holds no duplicates, so
    // the first match is the only one.
    if (kTable[index].name == name) return index;
  }
  return std::nullopt;
}

}  // namespace kavro::app
