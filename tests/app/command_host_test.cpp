// Every command of the table, driven through the real command host as a child process: the
// argument kinds, the refusal texts and the answers of the commands that are built.
#include "vertex/store/store_data.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "peers/cloud_fake.hpp"
#include "records/conversation.hpp"
#include "host/host_client.hpp"
#include "app/commands/command_table.hpp"
#include "user_skills/builtin_skills.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace kavro::app {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::TempDir;
using testing::run_host;

json valid_value(const ArgSpec& arg, const std::string& channel) {
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::TextOrNull: return "t";
    case ArgKind::Bool: return true;
    case ArgKind::BoolOrNull: return false;
    case ArgKind::Integer: return 1;
    case ArgKind::IntegerOrNull: return 2;
    case ArgKind::ByteOrNull: return 255;
    case ArgKind::AnyJson: return json{{"k", 1}};
    case ArgKind::Channel: return json{{"$channel", channel}};
    case ArgKind::Record:
    case ArgKind::RecordOrNull:
      if (arg.record == RecordKind::Bounds) return json::array({0, 0, 100.5, 100});
      if (arg.record == RecordKind::Proposal) return json{{"capability", "git_inspect"}, {"path", ""}, {"text", ""}, {"query", ""}};
      if (arg.record == RecordKind::Policy) return json::array({"t", 0, "PUBLIC", json::array(), json::array(), 0, 0, false, false});
      if (arg.record == RecordKind::GatewayRequest) {
        return json{{"workspace", "t"}, {"session", "t"}, {"request_id", "t"}, {"message", "t"}, {"mode", "local"},
                    {"kind", "FLOW"}};
      }
      return json::object();
    case ArgKind::RecordList: {
      // Both forms of a stage: the object form and the array of its fields.
      const json proposal = json::array({"read_file", "notes.md", "", ""});
      return json::array({json{{"id", "s1"}, {"dependencies", json::array()}, {"proposal", proposal}},
                          json::array({"s2", json::array({"s1"}), proposal})});
    }
    case ArgKind::RecordListOrNull: return json::array();
    case ArgKind::TextListOrNull: return json::array({"/a"});
    case ArgKind::Provider: return "groq";
    case ArgKind::Mode: return "FullControl";
  }
  return nullptr;
}

// A value of the wrong kind or range; none for any-JSON arguments, which take every value.
std::optional<json> wrong_value(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::TextOrNull: return 7;
    case ArgKind::Bool:
    case ArgKind::BoolOrNull: return "true";
    case ArgKind::Integer:
    case ArgKind::IntegerOrNull: return -1;
    case ArgKind::ByteOrNull: return 256;
    case ArgKind::AnyJson: return std::nullopt;
    case ArgKind::Channel: return "channel";
    case ArgKind::Record:
    case ArgKind::RecordOrNull: return arg.record == RecordKind::Bounds ? json{{"x", 0}} : json(5);
    case ArgKind::RecordList:
    case ArgKind::RecordListOrNull: return json::array({"step"});
    case ArgKind::TextListOrNull: return json::array({1});
    case ArgKind::Provider: return "Groq";
    case ArgKind::Mode: return "ask";
  }
  return std::nullopt;
}

bool optional_kind(ArgKind kind) {
  return kind == ArgKind::TextOrNull || kind == ArgKind::BoolOrNull || kind == ArgKind::IntegerOrNull ||
         kind == ArgKind::ByteOrNull || kind == ArgKind::RecordOrNull || kind == ArgKind::RecordListOrNull ||
         kind == ArgKind::TextListOrNull;
}

// The skills listed while the user has stored none.
json builtin_skill_list() {
  json list = json::array();
  for (const auto& skill : user_skills::kBuiltinSkills) list.push_back(user_skills::builtin_skill_record(skill));
  return list;
}

// What a call with acceptable arguments answers today; "ok_keys" stands for an object answer with
// those keys.
json expected_answer(std::string_view name, const json& args) {
  if (name == "workspace_open") {
    // "t" is no absolute folder; without a path the picker opens, and no folder is scripted.
    const bool typed = args.is_object() && args.contains("path") && args["path"].is_string();
    return json{{"error", typed ? "ROOT_DENIED" : "CANCELLED"}};
  }
  if (name == "gateway_connect") {
    // No dialog answer is scripted: a known mode stops at the connection question.
    const bool mode = args.is_object() && args.contains("credentialMode") && args["credentialMode"].is_string();
    return json{{"error", mode ? "CREDENTIAL_MODE_DENIED" : "CONNECT_CONSENT_DENIED"}};
  }
  if (name == "gateway_generate") {
    // Every case sends the same request id: the first to run finds no policy and leaves a
    // trace under that id, which refuses the others.
    return json{{"error_any", {"NATIVE_WORKSPACE_POLICY_REQUIRED", "REQUEST_ALREADY_ACTIVE_OR_LIMIT"}}};
  }
  if (name == "gateway_disconnect") {
    const bool forget = args.is_object() && args.contains("forget") && args["forget"] == true;
    return forget ? json{{"error", "LOCAL_KEY_DELETE_CONSENT_DENIED"}} : json{{"ok", nullptr}};
  }
  if (name == "vertex_search") {
    // The empty store has no chat "t"; without one named, nothing holds the words.
    const bool chat = args.is_object() && args.contains("chat") && args["chat"].is_string();
    return chat ? json{{"error", "Conversación inexistente"}}
                : json{{"ok", {{"chats", json::array()}, {"messages", json::array()}, {"more", false}}}};
  }
  if (name == "intake_pick") {
    // Every case picks for chat "t" at once: one that finds another's ingest running is refused.
    const bool paths = args.is_object() && args.contains("paths") && args["paths"].is_array();
    if (!paths) return json{{"error", "Selección cancelada"}};  // no scripted file choice
    return json{{"error_any", {"Archivo protegido o enlace bloqueado", "Ya hay una ingesta activa en este chat"}}};
  }
  if (name == "intake_progress") {
    // Idle, or the end of one of the picks above or of the analysis below.
    return json{{"ok_any", {json{{"status", "IDLE"}},
                            json{{"reason", "Archivo protegido o enlace bloqueado"}, {"status", "STOPPED"}},
                            json{{"reason", "Referencia inválida"}, {"status", "STOPPED"}}}}};
  }
  if (name == "intake_analyze_reference") {
    // It holds chat "t"'s ingest like the picks above, and may find one of theirs running.
    return json{{"error_any", {"Referencia inválida", "Ya hay una ingesta activa en este chat"}}};
  }
  if (name == "computer_start" || name == "computer_selftest") {
    // The valid start and the self-test both start a run (on no display it soon fails): the first
    // to claim the single run is run 1 and the other is refused while it lasts.
    return json{{"answer_any", {json{{"ok", 1}}, json{{"error", "KAVRO ya está controlando el equipo"}}}}};
  }
  if (name == "vertex_send") {
    // A dictation receipt nobody issued is refused first; without one, the empty store has no consent.
    const bool dictated = args.is_object() && args.contains("dictation") && args["dictation"].is_string();
    return json{{"error", dictated ? "El dictado no pertenece a este mensaje" : "Acepta primero la conexión con Google Cloud."}};
  }
  if (name == "agent_preview") {
    // A fresh chat has no results and no folder.
    const bool operation = args.is_object() && args.contains("operation") && args["operation"].is_string();
    return json{{"error", operation ? "Resultado no disponible para esta conversación"
                                    : "Selecciona la carpeta del archivo en este chat"}};
  }
  static const std::map<std::string_view, json> kBuilt{
      {"agent_decide", json{{"error", "Operación inexistente"}}},
      {"agent_undo", json{{"error", "Selecciona otra vez la carpeta antes de deshacer"}}},
      {"agent_open_artifact", json{{"error", "Selecciona la carpeta del artefacto en este chat"}}},
      {"agent_preview_watch", json{{"ok", json::array()}}},  // a fresh chat has no folder: nothing is watched
      {"source_open", json{{"error", "Fuente inválida"}}},
      {"intake_cancel", json{{"ok", nullptr}}},
      {"intake_image_action", json{{"error", "Imagen no disponible en este chat"}}},
      {"intake_image_preview", json{{"error", "Vuelve a seleccionar esta imagen; la vista temporal no restaura acceso"}}},
      {"intake_paste", json{{"error", "Imagen inválida"}}},
      {"intake_references", json{{"ok", json::array()}}},
      {"intake_remove", json{{"ok", json::array()}}},
      {"intake_snapshot", json{{"ok", json::array()}}},
      {"mission_cancel", json{{"error", "Misión inexistente"}}},
      {"mission_create", json{{"ok_keys", {"adaptive", "attempts", "children", "control_events", "controls", "conversation",
                                           "created", "error", "final_response", "id", "input_sha256", "objective",
                                           "status", "steps", "updated"}}}},
      {"mission_run", json{{"error", "Misión inexistente"}}},
      {"agent_scope", json{{"error", "Selección cancelada"}}},  // no scripted folder
      {"agent_run", json{{"error", "Selecciona una carpeta autorizada en este chat"}}},
      {"agent_mode", json{{"error", "Confirma el alcance dentro del chat"}}},  // no scripted answer: No
      {"agent_revoke", json{{"ok_keys", {"events", "expires", "missions", "mode", "operations", "root"}}}},
      // The host has no windows: no area can be measured and no window opens.
      {"browser_action", json{{"error", "Pestaña ajena a la conversación"}}},
      {"browser_layout", json{{"error", "Pestaña ajena a la conversación"}}},
      {"browser_open", json{{"error", "Escala no disponible"}}},
      {"window_open_chat", json{{"error", "No se pudo abrir la ventana: no desktop shell"}}},
      {"agent_snapshot", json{{"ok_keys", {"events", "expires", "missions", "mode", "operations", "root"}}}},
      {"agent_stop", json{{"ok", nullptr}}},
      {"computer_confirm", json{{"ok", nullptr}}},
      {"computer_running", json{{"ok", false}}},
      {"computer_stop", json{{"ok", nullptr}}},
      {"environment_inspect", json{{"ok_keys", {"architecture", "execution", "os", "tools"}}}},
      {"gateway_cancel", json{{"error", "REQUEST_NOT_ACTIVE"}}},
      {"gateway_memory", json{{"error", "MEMORY_ACTION_DENIED"}}},
      {"gateway_policy", json{{"error", "POLICY_CONSENT_DENIED"}}},  // no scripted answer: No
      {"gateway_snapshot",
       json{{"ok_keys",
             {"acceptance_attempts", "account_economic_eligibility", "candidate_metadata", "capabilities",
              "catalog_version", "core_status", "eligibility", "evaluations", "measurements", "models", "notes",
              "policy", "policy_boundary", "policy_state", "policy_version", "providers", "quality", "traces"}}}},
      {"repository_inspect", json{{"error", "WORKSPACE_NOT_AUTHORIZED"}}},
      {"vertex_cancel", json{{"ok", nullptr}}},
      {"vertex_dictate", json{{"error", "Conecta Google y abre un chat antes de dictar"}}},
      {"vertex_speak", json{{"error", "Conecta Google antes de usar la voz natural"}}},
      {"vertex_speech_cancel", json{{"ok", nullptr}}},
      {"vertex_compact", json{{"error", "Conecta Google y espera la operación actual"}}},
      {"vertex_memory_map", json{{"ok_keys", {"chats", "exchanges", "failed", "memories", "pending", "read", "tokens"}}}},
      {"vertex_answer", json{{"error", "Conversación inexistente"}}},
      {"vertex_context", json{{"error", "Conversación inexistente"}}},
      // A file to show that no export of this run wrote, or without one, an export of no chat.
      {"vertex_export", json{{"error_any", {"Solo se muestran en su carpeta los archivos exportados en esta sesión", "Conversación inexistente"}}}},
      // The table's sample path names no file; without one, the chooser (no scripted pick) is dismissed.
      {"vertex_import", json{{"error_any", {"No se pudo leer el archivo.", "Importación cancelada"}}}},
      {"vertex_import_stop", json{{"ok", nullptr}}},
      {"vertex_report_action", json{{"error", "Acción de documento no admitida"}}},
      {"vertex_resume", json{{"error", "Conversación inexistente"}}},
      {"vertex_running", json{{"ok", json::array()}}},
      {"vertex_connect", json{{"error", "Inicia sesión una vez con gcloud auth application-default login"}}},
      {"vertex_manage", json{{"error", "Acción no permitida"}}},
      {"vertex_media_read", json{{"error", "Archivo inválido"}}},
      {"vertex_media_save", json{{"error", "Archivo inválido"}}},
      {"vertex_report_preview", json{{"error", "Conversación inexistente"}}},
      {"vertex_steer", json{{"error", "Este chat ya terminó de trabajar"}}},
      {"vertex_version", json{{"error", "Conversación inexistente"}}},
      {"vertex_snapshot", json{{"ok", json::parse(vertex::store_to_json_text(vertex::default_data(vertex::configured_identity())).value())}}},
      {"vertex_schedule", json{{"error", "Acción de tarea no permitida"}}},
      {"vertex_changes", json{{"ok_keys", {"activity", "chat_metadata", "consent", "conversations", "order", "principal", "project",
                                           "removed", "retain", "revision", "rows", "schedules", "selected", "tails", "version", "whole"}}}},
      {"skills_user_list", json{{"ok", builtin_skill_list()}}},
      {"agent_skill_catalog", json{{"ok_keys", {"authority", "external_loader", "mcp_transport", "schema", "skills"}}}},
      {"agent_skill_run", json{{"error", "Skill o conversación inválida"}}},
      {"skills_user_delete", json{{"error", "No se pudo eliminar la skill"}}},
      {"workspace_close", json{{"ok", nullptr}}},
      {"workspace_list", json{{"error", "WORKSPACE_NOT_AUTHORIZED"}}},
      {"workspace_read", json{{"error", "WORKSPACE_NOT_AUTHORIZED"}}},
  };
  if (auto found = kBuilt.find(name); found != kBuilt.end()) return found->second;
  return json{{"error", "Comando no disponible todavía"}};
}

struct Case {
  std::string id;
  json request;
  json expected;             // {"ok": …} or {"error": …}
  std::string error_prefix;  // when set, the error must begin with it instead
};

std::vector<Case> cases_for(const CommandSpec& spec) {
  std::vector<Case> cases;
  const std::string name(spec.name);
  auto base_args = [&](const std::string& id) {
    json args = json::object();
    for (const auto& arg : spec.args()) args[std::string(arg.key)] = valid_value(arg, id + "-ch");
    return args;
  };
  auto answer_for = [&](const json& args) { return expected_answer(spec.name, args); };

  {
    const std::string id = name + ":valid";
    json args = base_args(id);
    args["locale"] = "es";
    args["unreadKey"] = json::array({1, 2});
    cases.push_back({id, json{{"id", id}, {"cmd", name}, {"args", args}}, answer_for(args), {}});
  }
  for (const auto& arg : spec.args()) {
    const std::string key(arg.key);
    {
      const std::string id = name + ":absent-" + key;
      json args = base_args(id);
      args.erase(key);
      json expected = optional_kind(arg.kind)
                          ? answer_for(args)
                          : json{{"error", fmt::format("command {} missing required key {}", name, key)}};
      cases.push_back({id, json{{"id", id}, {"cmd", name}, {"args", args}}, expected, {}});
    }
    {
      const std::string id = name + ":null-" + key;
      json args = base_args(id);
      args[key] = nullptr;
      if (optional_kind(arg.kind) || arg.kind == ArgKind::AnyJson) {
        cases.push_back({id, json{{"id", id}, {"cmd", name}, {"args", args}}, answer_for(args), {}});
      } else {
        cases.push_back({id, json{{"id", id}, {"cmd", name}, {"args", args}}, json(),
                         fmt::format("invalid args `{}` for command `{}`: invalid type: null", key, name)});
      }
    }
    if (auto wrong = wrong_value(arg)) {
      const std::string id = name + ":wrong-" + key;
      json args = base_args(id);
      args[key] = *wrong;
      // Every later argument is wrong too: only the first failure is reported.
      bool later = false;
      for (const auto& other : spec.args()) {
        if (later) {
          if (auto other_wrong = wrong_value(other)) args[std::string(other.key)] = *other_wrong;
        }
        later = later || other.key == arg.key;
      }
      cases.push_back({id, json{{"id", id}, {"cmd", name}, {"args", args}}, json(),
                       fmt::format("invalid args `{}` for command `{}`: ", key, name)});
    }
  }
  {
    const std::string id = name + ":bytes";
    json request{{"id", id}, {"cmd", name}, {"bytes", "AAEC"}};
    json expected =
        spec.arg_count == 0
            ? answer_for(json())
            : json{{"error", fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                         name, spec.args()[0].key)}};
    cases.push_back({id, request, expected, {}});
  }
  {
    // Arguments that are not an object are refused whole, whether the command takes any or not.
    const std::string id = name + ":non-object";
    cases.push_back({id, json{{"id", id}, {"cmd", name}, {"args", json::array()}},
                     json{{"error", "invalid IPC message: args invalid type: sequence, expected a map"}}, {}});
  }
  return cases;
}

class CommandHostTest : public ::testing::Test {
 protected:
  TempDir home_;
  // No credential file: the cloud connection answers its sign-in text without any request.
  HostOptions options() const {
    return HostOptions{home_.path(),
                       {{"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "no-adc.json").string()}},
                       std::chrono::milliseconds(60000)};
  }
};

TEST_F(CommandHostTest, EveryCommandReadsItsArgumentsAsTheTableSays) {
  std::vector<Case> cases;
  for (const auto& spec : command_table()) {
    auto more = cases_for(spec);
    cases.insert(cases.end(), more.begin(), more.end());
  }
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  auto run = run_host(requests, options());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);

  std::set<std::string> ids;
  for (const auto& c : cases) {
    ASSERT_TRUE(ids.insert(c.id).second) << c.id;
    auto answer = run.answer(c.id);
    ASSERT_TRUE(answer.has_value()) << c.id;
    if (!c.error_prefix.empty()) {
      ASSERT_TRUE(answer->contains("error")) << c.id << " " << answer->dump();
      EXPECT_EQ((*answer)["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << c.id << " " << answer->dump();
    } else if (c.expected.contains("error_any")) {
      ASSERT_TRUE(answer->contains("error")) << c.id << " " << answer->dump();
      const auto& any = c.expected["error_any"];
      EXPECT_NE(std::find(any.begin(), any.end(), (*answer)["error"]), any.end()) << c.id << " " << answer->dump();
    } else if (c.expected.contains("answer_any")) {
      json answered = *answer;
      answered.erase("id");
      const auto& any = c.expected["answer_any"];
      EXPECT_NE(std::find(any.begin(), any.end(), answered), any.end()) << c.id << " " << answer->dump();
    } else if (c.expected.contains("ok_any")) {
      ASSERT_TRUE(answer->contains("ok")) << c.id << " " << answer->dump();
      const auto& any = c.expected["ok_any"];
      EXPECT_NE(std::find(any.begin(), any.end(), (*answer)["ok"]), any.end()) << c.id << " " << answer->dump();
    } else if (c.expected.contains("ok_keys")) {
      ASSERT_TRUE(answer->contains("ok")) << c.id << " " << answer->dump();
      std::vector<std::string> keys;
      for (const auto& [key, value] : (*answer)["ok"].items()) keys.push_back(key);
      EXPECT_EQ(json(keys), c.expected["ok_keys"]) << c.id;
    } else if (c.expected.contains("ok")) {
      ASSERT_TRUE(answer->contains("ok")) << c.id << " " << answer->dump();
      EXPECT_EQ((*answer)["ok"], c.expected["ok"]) << c.id;
    } else {
      EXPECT_EQ((*answer)["error"], c.expected["error"]) << c.id << " " << answer->dump();
    }
  }
  // Every request is answered exactly once.
  std::size_t answers = 0;
  for (const auto& line : run.lines) answers += line.contains("id") ? 1 : 0;
  EXPECT_EQ(answers, cases.size());
}

TEST_F(CommandHostTest, IntegerKindsTakeOnlyWholeNonNegativeNumbersInRange) {
  const json channel{{"$channel", "speak"}};
  struct Row {
    std::string id;
    json args;
    std::string error;  // prefix; empty = reaches the body
  };
  const std::string speak_index = "invalid args `index` for command `vertex_speak`: ";
  const std::string memory_trace = "invalid args `traceId` for command `gateway_memory`: ";
  const std::string memory_score = "invalid args `score` for command `gateway_memory`: ";
  const std::vector<std::pair<std::string, Row>> rows{
      {"vertex_speak", {"minus-one", {{"id", "c"}, {"index", -1}, {"offset", 0}, {"onEvent", channel}}, speak_index}},
      {"vertex_speak", {"fraction", {{"id", "c"}, {"index", 1.5}, {"offset", 0}, {"onEvent", channel}}, speak_index}},
      {"vertex_speak", {"float-whole", {{"id", "c"}, {"index", 5.0}, {"offset", 0}, {"onEvent", channel}}, speak_index}},
      {"vertex_speak",
       {"max-u64", {{"id", "c"}, {"index", 18446744073709551615ull}, {"offset", 0}, {"onEvent", channel}}, ""}},
      {"gateway_memory", {"trace-float", {{"workspace", "w"}, {"action", "delete"}, {"traceId", 5.0}}, memory_trace}},
      {"gateway_memory", {"score-256", {{"workspace", "w"}, {"action", "delete"}, {"score", 256}}, memory_score}},
      {"gateway_memory", {"score-255", {{"workspace", "w"}, {"action", "export"}, {"score", 255}}, ""}},
      {"gateway_memory", {"score-null", {{"workspace", "w"}, {"action", "export"}, {"score", nullptr}}, ""}},
  };
  std::vector<json> requests;
  for (const auto& [command, row] : rows) requests.push_back(json{{"id", row.id}, {"cmd", command}, {"args", row.args}});
  // 2^64 does not fit an unsigned 64-bit integer.
  const std::string too_big = R"({"id":"too-big","cmd":"vertex_speak","args":{"id":"c","index":18446744073709551616,"offset":0,"onEvent":{"$channel":"x"}}})";
  requests.push_back(json::parse(too_big));
  auto run = run_host(requests, options());
  for (const auto& [command, row] : rows) {
    auto answer = run.answer(row.id);
    ASSERT_TRUE(answer) << row.id;
    if (row.error.empty() && command == "gateway_memory") {
      EXPECT_TRUE(answer->contains("ok")) << row.id << ": " << answer->dump();  // the export ran
      continue;
    }
    const std::string text = (*answer)["error"].get<std::string>();
    if (row.error.empty()) {
      EXPECT_EQ(text, "Conecta Google antes de usar la voz natural") << row.id;  // the empty store
    } else {
      EXPECT_EQ(text.rfind(row.error, 0), 0u) << row.id << ": " << text;
    }
  }
  EXPECT_EQ(run.answer("too-big").value()["error"].get<std::string>().rfind(speak_index, 0), 0u);
}

TEST_F(CommandHostTest, PermissionsFollowTheCallingWindow) {
  struct Row {
    std::string id;
    std::string command;
    std::string window;
    bool allowed;
  };
  const std::vector<Row> rows{
      {"main", "computer_running", "main", true},
      {"computer", "computer_running", "computer", true},
      {"chat", "computer_running", "chat-4f2a", true},
      {"chat-empty-id", "computer_running", "chat-", true},
      {"chat-no-dash", "computer_running", "chatx", false},
      {"other", "computer_running", "settings", false},
      {"upper", "computer_running", "Main", false},
      {"provider-models", "provider_models", "main", false},
      {"provider-chat", "provider_chat", "computer", false},
      {"listen", "plugin:event|listen", "main", true},
      {"unlisten", "plugin:event|unlisten", "chat-1", true},
      {"emit", "plugin:event|emit", "main", false},
      {"move-window", "plugin:window|set_position", "main", false},
      {"unknown", "agent_fly", "main", false},
  };
  std::vector<json> requests;
  for (const auto& row : rows) {
    requests.push_back(json{{"id", row.id}, {"cmd", row.command}, {"args", json::object()}, {"window", row.window}});
  }
  auto run = run_host(requests, options());
  for (const auto& row : rows) {
    auto answer = run.answer(row.id);
    ASSERT_TRUE(answer) << row.id;
    if (row.allowed) {
      EXPECT_TRUE(answer->contains("ok")) << row.id << " " << answer->dump();
    } else {
      EXPECT_EQ((*answer)["error"], fmt::format("Command {} not allowed by ACL", row.command)) << row.id;
    }
  }
}

TEST_F(CommandHostTest, ChannelMessagesArriveInSendingOrderBeforeTheAnswer) {
  // A stored message read aloud: its segment's audio goes out on the call's channel piece by
  // piece, 199 pieces of varying sizes after the segment notice, then the call answers. The
  // first answer ends without a finish reason, so that call fails after its messages.
  peers::CloudFake fake(vertex::configured_identity().principal);
  vertex::Data store = vertex::default_data(vertex::configured_identity());
  store.consent = true;
  records::Conversation chat;
  chat.id = "c";
  chat.messages.emplace_back(json{{"content", "Buenos días."}, {"role", "assistant"}});
  store.conversations.push_back(chat);
  std::filesystem::create_directories(home_.path() / ".kavro/private-r8");
  testing::write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  testing::write_file(home_.path() / "adc.json",
                      R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
  std::vector<json> messages{json{{"stage", "segment_ready"}}};
  std::vector<json> events;
  for (int i = 0; i < 199; ++i) {
    const json part = peers::audio_part(peers::pcm_samples(2 * (i % 7 + 1)));
    events.push_back(peers::model_chunk({part}));
    messages.push_back(json{{"data", part["inlineData"]["data"]}, {"sample_rate", 24000}, {"sequence", i}, {"stage", "audio"}});
  }
  fake.peer().enqueue("speech", peers::model_stream(events));
  events.back() = peers::model_chunk({events.back()["candidates"][0]["content"]["parts"][0]}, "STOP");
  fake.peer().enqueue("speech", peers::model_stream(events));
  HostOptions host = options();
  host.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "adc.json").string();
  host.environment["KAVRO_TEST_SEAMS"] = json{{"hosts", fake.host_map_entries()}}.dump();
  const auto speak = [](const std::string& id, const std::string& channel) {
    return json{{"id", id},
                {"cmd", "vertex_speak"},
                {"args", {{"id", "c"}, {"index", 0}, {"offset", 0}, {"onEvent", {{"$channel", channel}}}}}};
  };
  testing::HostSession session(host);
  const json first = session.call(speak("first", "one"));
  const json second = session.call(speak("second", "two"));
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(first["error"], "La narración quedó parcial o bloqueada; no se avanzó al siguiente fragmento") << first.dump();
  EXPECT_EQ(second["ok"]["done"], true) << second.dump();
  // Each call has its own channel; each answer comes after its own channel's messages.
  for (const auto& [channel, id] : {std::pair<std::string, std::string>{"one", "first"}, {"two", "second"}}) {
    std::vector<json> got;
    std::optional<std::size_t> last_message, answer;
    for (std::size_t i = 0; i < session.lines().size(); ++i) {
      const json& line = session.lines()[i];
      if (line.value("channel", "") == channel) {
        got.push_back(line["message"]);
        last_message = i;
      }
      if (line.value("id", "") == id) answer = i;
    }
    EXPECT_EQ(got, messages) << channel;
    ASSERT_TRUE(last_message && answer) << channel;
    EXPECT_LT(*last_message, *answer) << channel;
  }
}

TEST_F(CommandHostTest, UnusableSeamsOrInputAreReported) {
  HostOptions host = options();
  host.environment["KAVRO_TEST_SEAMS"] = R"({"hosts":{"api.groq.com":"http://10.0.0.1:80"}})";
  auto run = run_host({}, host);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.lines[0].contains("fatal"));

  // A scripted body never stands in for a built one, whether it is registered at start or by
  // the loader of its state.
  for (const char* command : {"computer_running", "vertex_send", "vertex_resume"}) {
    host.environment["KAVRO_TEST_SEAMS"] = json{{"bodies", {{command, {{"ok", true}}}}}}.dump();
    run = run_host({}, host);
    EXPECT_EQ(run.exit_code, 1) << command;
    ASSERT_EQ(run.lines.size(), 1u) << command;
    EXPECT_EQ(run.lines[0], (json{{"fatal", fmt::format("KAVRO_TEST_SEAMS: {} is built", command)}}));
  }
}

// A line nested far deeper than any record is answered like any other line, in the argument
// value or in the id, and the host goes on to the next line.
TEST_F(CommandHostTest, ADeeplyNestedLineIsAnsweredAndTheNextOneToo) {
  constexpr std::size_t kLevels = 200'000;
  const std::string deep = std::string(kLevels, '[') + std::string(kLevels, ']');
  const std::vector<std::string> lines = {
      R"({"id":"args","cmd":"agent_skill_run","args":{"id":"c1","skill":"s","args":)" + deep + "}}",
      R"({"id":)" + deep + R"(,"cmd":"computer_running"})",
      R"({"id":"next","cmd":"computer_running"})"};
  auto run = testing::run_host_lines(lines, options());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  auto answered = run.answer("args");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->contains("error")) << answered->dump();
  ASSERT_EQ(run.lines.size(), 3u);
  const auto deep_id = std::find_if(run.lines.begin(), run.lines.end(),
                                    [](const json& line) { return line["id"].is_null() && line.contains("error"); });
  EXPECT_NE(deep_id, run.lines.end());
  EXPECT_EQ(run.answer("next"), (json{{"id", "next"}, {"ok", false}}));
}

// What a started host holds in its memory once it has answered a call that sends nothing and
// reads no archive: libcurl and libzip are opened by the first call that needs them, with the
// libraries they bring; the libraries the host links from their archives are inside the host
// itself. Each file named here is a shared object the host must not have mapped.
TEST_F(CommandHostTest, ACallThatNeedsNoLibraryLeavesItsLibrariesUnmapped) {
  struct Case {
    const char* library;
    const char* why;
  };
  const Case cases[] = {
      {"/libcurl.so", "opened by the first request"},
      {"/libssl.so", "brought by libcurl"},
      {"/libzip.so", "opened by the first archive read or written"},
      {"/libbz2.so", "brought by libzip"},
      {"/libcrypto.so", "linked in from its archive"},
      {"/libz.so", "linked in from its archive"},
      {"/libicuuc.so", "linked in from its archive"},
      {"/libpugixml.so", "linked in from its archive"},
      {"/libpng16.so", "linked in from its archive"},
      {"/libbrotlidec.so", "linked in from its archive"},
      {"/libX11.so", "linked in from its archive"},
      {"/libXtst.so", "linked in from its archive"},
      {"/libxcb.so", "linked in from its archive"},
  };
  testing::HostSession session(options());
  EXPECT_EQ(session.call(json{{"id", "a"}, {"cmd", "computer_running"}}), (json{{"id", "a"}, {"ok", false}}));
  std::ifstream maps("/proc/" + std::to_string(session.pid()) + "/maps");
  ASSERT_TRUE(maps.is_open());
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(mapped.find("kavro-host"), std::string::npos);
  for (const Case& item : cases) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build links the host's libraries as every other program does.
    if (std::string_view(item.why) == "linked in from its archive") continue;
#endif
    EXPECT_EQ(mapped.find(item.library), std::string::npos) << item.library << ": " << item.why;
  }
  EXPECT_EQ(session.finish(), 0);
}

// A host whose store holds no chat has nothing to fold for the search: once started and past a
// call that starts no work, it runs its main thread and its input reader and nothing else (the
// blocking pool's eight threads are started by work that needs them).
TEST_F(CommandHostTest, AHostOverAnEmptyStoreStartsNoWorkerThread) {
  testing::HostSession session(options());
  EXPECT_EQ(session.call(json{{"id", "a"}, {"cmd", "computer_running"}}), (json{{"id", "a"}, {"ok", false}}));
  const std::filesystem::path tasks = "/proc/" + std::to_string(session.pid()) + "/task";
  ASSERT_TRUE(std::filesystem::is_directory(tasks));
  const auto threads = std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator());
  EXPECT_EQ(threads, 2);
  EXPECT_EQ(session.finish(), 0);
}

TEST_F(CommandHostTest, WithoutAProfileTheStorageCodeIsFatal) {
  HostOptions host = options();
  host.home = "relative/home";  // not a usable profile
  auto run = run_host({json{{"id", "a"}, {"cmd", "computer_running"}}}, host);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], (json{{"fatal", "unknown path: the local data folder cannot be resolved"}}));

  host.home.clear();
  host.environment["LOCALAPPDATA"] = (home_.path() / "local").string();
  run = run_host({json{{"id", "a"}, {"cmd", "computer_running"}}}, host);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], (json{{"fatal", "KAVRO_PROFILE_UNAVAILABLE"}}));
}

}  // namespace
}  // namespace kavro::app
