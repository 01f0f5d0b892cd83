/*
 * Turns a skill name and its JSON arguments into a mission whose steps are fixed in code. The
 * entry point checks the skill and the conversation id, then one of two planners checks the
 * arguments, asks the runtime for a folder grant, builds the catalogue and writes the bundle
 * digest into the objective. Both planners end in the same helper, which creates the mission and
 * registers the skill for it. Failures travel as error texts and stop the sequence, and the
 * mission is created only after the argument, grant and catalogue checks.
 */
#include "skills/procedure_plan.hpp"

#include <array>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "flow_control/delegated_work.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/missions.hpp"
#include "local/path_rules.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/capability.hpp"
#include "skills/procedure_catalogue.hpp"

namespace kavro::skills {
namespace {

using nlohmann::json;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

constexpr std::string_view kBadRequest = "Skill o conversación inválida";
constexpr std::string_view kBadVerifyRequest = "Solicitud de verificación inválida";
constexpr std::string_view kBadReportPath =
    "El informe debe ser una ruta Markdown relativa permitida dentro de la carpeta autorizada";
constexpr std::array<std::string_view, 4> kTestProfiles = {"python_test", "python_pytest", "node_test", "cargo_test"};

// Accepts 1 to 100 ASCII letters, digits, hyphens, dots and underscores. The explicit ranges keep
// the answer independent of the locale.
bool valid_conversation_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Reads text fields from an object by key or from a list by position; nothing on an unknown
// key, a longer list, or a value that is not a text. `present` tells which fields were given.
std::optional<std::vector<std::optional<std::string>>> read_text_fields(const json& args,
                                                                         std::span<const std::string_view> keys) {
  // One slot per key, in key order; a slot left empty means the field was not given. With the keys
  // path and output, an object holding only output "a.md" gives nothing and "a.md", while the list
  // ["", "a.md"] gives an empty text and "a.md".
  std::vector<std::optional<std::string>> values(keys.size());
  auto take = [&](std::size_t index, const json& value) {
    if (!value.is_string()) return false;
    values[index] = value.get<std::string>();
    return true;
  };
  if (args.is_array()) {
    // A shorter list is fine and leaves the later slots empty; a longer one would index past the
    // end of values.
    if (args.size() > keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!take(i, args[i])) return std::nullopt;
    }
    return values;
  }
  if (!args.is_object()) return std::nullopt;
  for (const auto& [key, value] : args.items()) {
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end() || !take(static_cast<std::size_t>(found - keys.begin()), value)) return std::nullopt;
  }
  return values;
}

bool is_markdown_extension(std::string_view last_name) {
  const auto dot = last_name.rfind('.');
  // Position 0 is refused so that a bare .md, a name without a stem, does not count. Only the last
  // dot matters: notes.MD passes and a.md.txt does not.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = last_name.substr(dot + 1);
  return extension.size() == 2 && (extension[0] == 'm' || extension[0] == 'M') &&
         (extension[1] == 'd' || extension[1] == 'D');
}

bool acceptable_report_path(std::string_view output) {
  if (output.empty() || output.size() > kReportPathMaxBytes) return false;
  for (const char c : output) {
    // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed and be
    // refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ':' || c == '\\') return false;
  }
  // C1 controls, U+0080 to U+009F, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
  for (std::size_t i = 0; i + 1 < output.size(); ++i) {
    if (static_cast<unsigned char>(output[i]) == 0xC2 && static_cast<unsigned char>(output[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(output[i + 1]) >= 0x80) {
      return false;
    }
  }
  if (output.front() == '/') return false;
  std::vector<std::string_view> segments;
  // Splits at each slash and keeps empty pieces: docs//a.md gives docs, an empty piece and a.md. A
  // path ending in a slash leaves an empty last piece, which the extension check refuses.
  for (std::size_t start = 0;;) {
    const auto slash = output.find('/', start);
    segments.push_back(output.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!is_markdown_extension(segments.back())) return false;
  // A path such as ./a.md is refused here, while a single dot further in, as in docs/./a.md, is
  // skipped by the loop.
  if (segments.front() == ".") return false;
  for (const std::string_view segment : segments) {
    if (segment == "..") return false;
    if (segment.empty() || segment == ".") continue;
    if (local::is_sensitive_path_name(segment)) return false;
  }
  return !common::contains_secret_like_text(output) && !private_storage::contains_secret_like_text_extended(output);
}

agent::MissionStep step(std::string id, std::vector<std::string> dependencies, std::string_view capability,
                        std::string path, std::string query = {}) {
  agent::MissionStep out;
  out.id = std::move(id);
  out.dependencies = std::move(dependencies);
  out.proposal.capability = std::string(capability);
  out.proposal.path = std::move(path);
  out.proposal.query = std::move(query);
  return out;
}

// Whether the chat holds a live folder grant: its snapshot has a `root`.
std::expected<bool, std::string> chat_has_folder(flow_control::AgentRuntime& runtime, std::string_view conversation) {
  return KAVRO_TRY(flow_control::agent_snapshot(runtime, conversation)).root.has_value();
}

std::expected<agent::Mission, std::string> create_mission(flow_control::AgentRuntime& runtime,
                                                          std::string_view conversation, const std::string& objective,
                                                          std::vector<agent::MissionStep> steps,
                                                          const json& catalogue) {
  auto mission =
      KAVRO_TRY(flow_control::mission_create_from_plan(runtime, conversation, objective, std::move(steps), {}));
  KAVRO_TRY(flow_control::skill_mission_register(runtime, conversation, mission, catalogue));
  return mission;
}

std::expected<agent::Mission, std::string> plan_review(flow_control::AgentRuntime& runtime,
                                                       std::string_view conversation, const json& args) {
  // The arguments are checked before the runtime is asked anything, so a bad request costs no
  // snapshot.
  auto arguments = KAVRO_TRY(skill_arguments_check(args));
  auto folder = KAVRO_TRY(chat_has_folder(runtime, conversation));
  if (!folder) return refuse("Selecciona una carpeta autorizada vigente para esta conversación");
  const ProcedureCatalogue listed = KAVRO_TRY(procedure_catalogue());
  json catalogue = KAVRO_TRY(records::to_json_value(listed));
  // Relies on procedure_catalogue_of placing the review entry first. The reference points into
  // catalogue, so that value must stay in place and unmodified while it is used.
  const json& first = catalogue["skills"][0];
  if (!first.contains("bundle_sha256") || !first["bundle_sha256"].is_string()) {
    return refuse("Identidad de skill no disponible");
  }
  const std::string objective =
      "Inspección determinista del proyecto e informe; no ejecuta tests ni revisión semántica completa. Skill " +
      std::string(kReviewProcedureId) + "@" + std::string(kReviewVersion) + "; SHA256 " +
      first["bundle_sha256"].get<std::string>();
  std::vector<agent::MissionStep> steps;
  steps.push_back(step("inspect", {}, records::capability::kInspectProject, arguments.path));
  steps.push_back(step("report", {"inspect"}, records::capability::kReport, arguments.output));
  return create_mission(runtime, conversation, objective, std::move(steps), catalogue);
}

std::expected<agent::Mission, std::string> plan_verify(flow_control::AgentRuntime& runtime,
                                                       std::string_view conversation, const json& args) {
  // This planner measures the size itself because the check it calls later sees just the output
  // field. The limit applies to the serialised text, and exactly 8,192 bytes still passes.
  if (args.dump().size() > kSkillArgumentsMaxBytes) return refuse(kBadVerifyRequest);
  static constexpr std::array<std::string_view, 3> kKeys = {"profile", "path", "output"};
  const auto fields = read_text_fields(args, kKeys);
  // Slot 0 is the profile, the one field without a default. A list is accepted here too:
  // ["node_test", "api"] means profile node_test, path api and the default report name.
  if (!fields || !(*fields)[0]) return refuse("Sólo profile, path y output son elegibles");
  const std::string profile = *(*fields)[0];
  const std::string path = (*fields)[1].value_or("");
  const std::string output = (*fields)[2].value_or("verification-report.md");
  if (std::find(kTestProfiles.begin(), kTestProfiles.end(), profile) == kTestProfiles.end()) {
    return refuse("Perfil de pruebas no elegible");
  }
  // Reuses the report path rules on an object holding output alone, since a non-empty path,
  // allowed here, would be refused there.
  KAVRO_TRY(skill_arguments_check(json{{"output", output}}));
  auto folder = KAVRO_TRY(chat_has_folder(runtime, conversation));
  if (!folder) return refuse("Selecciona una carpeta vigente para verificar");
  const ProcedureCatalogue listed = KAVRO_TRY(procedure_catalogue());
  json catalogue = KAVRO_TRY(records::to_json_value(listed));
  json entry;
  for (const auto& candidate : catalogue["skills"]) {
    if (candidate.value("id", std::string()) == kVerifyProcedureId) {
      entry = candidate;
      break;
    }
  }
  // The entry starts as null and stays so when no id matches.
  if (entry.is_null()) return refuse("Skill no disponible");
  // Leaves the verification entry as the only skill in the document that gets registered with the
  // mission; the review planner passes the full list.
  catalogue["skills"] = json::array({entry});
  if (!entry.contains("bundle_sha256") || !entry["bundle_sha256"].is_string()) return refuse("Identidad ausente");
  const std::string objective = "Inspección y ejecución real del perfil " + profile +
                                " con informe de evidencia. Skill " + std::string(kVerifyProcedureId) + "@" +
                                "1.2.0; SHA256 " + entry["bundle_sha256"].get<std::string>() +
                                ". No es auditoría semántica completa ni certificación.";
  std::vector<agent::MissionStep> steps;
  // An empty path selects inspect_project; a path such as api selects list_files, and the tests
  // step receives the same path.
  steps.push_back(step("inspect", {},
                       path.empty() ? records::capability::kInspectProject : records::capability::kListFiles, path));
  // The profile travels in the query field. It was matched against the fixed list above, so no
  // other text from the arguments gets there.
  steps.push_back(step("tests", {"inspect"}, records::capability::kIsolatedCommand, path, profile));
  steps.push_back(step("report", {"inspect", "tests"}, records::capability::kReport, output));
  return create_mission(runtime, conversation, objective, std::move(steps), catalogue);
}

}  // namespace

std::expected<SkillArguments, std::string> skill_arguments_check(const json& args) {
  if (!args.is_object() || args.dump().size() > kSkillArgumentsMaxBytes) {
    return refuse("Argumentos de skill inválidos o fuera de límites");
  }
  static constexpr std::array<std::string_view, 2> kKeys = {"path", "output"};
  const auto fields = read_text_fields(args, kKeys);
  if (!fields) return refuse("La skill sólo admite path y output; no admite campos de autoridad");
  SkillArguments out;
  // An absent field keeps the struct's default, so an empty object yields an empty path and
  // review-report.md. An output given as empty text replaces the default and is then refused.
  if ((*fields)[0]) out.path = *(*fields)[0];
  if ((*fields)[1]) out.output = *(*fields)[1];
  if (!out.path.empty()) {
    return refuse("Esta skill revisa la carpeta autorizada completa; selecciona el subdirectorio como carpeta del chat");
  }
  if (!acceptable_report_path(out.output)) return refuse(kBadReportPath);
  return out;
}

std::expected<agent::Mission, std::string> builtin_procedure_plan(flow_control::AgentRuntime& runtime,
                                                                  std::string_view conversation, std::string_view skill,
                                                                  const json& args) {
  const bool verify = skill == kVerifyProcedureId;
  // An unknown skill is refused first, so from here on a false verify means the review procedure.
  if (!verify && skill != kReviewProcedureId) return refuse(kBadRequest);
  if (!valid_conversation_id(conversation)) return refuse(verify ? kBadVerifyRequest : kBadRequest);
  return verify ? plan_verify(runtime, conversation, args) : plan_review(runtime, conversation, args);
}

}  // namespace kavro::skills
