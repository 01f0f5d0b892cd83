#pragma once
// Proposal: one thing the agent is asked to do inside the chat's authorised folder, a
// capability name and up to three text parameters. It arrives from the model's operation
// tool, from the interface, and from mission stages, and lives on inside operations and
// stages in the agent journal.
#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "records/capability.hpp"
#include "records/record.hpp"

namespace kavro::agent {

struct Proposal {
  std::string capability;  // the name of a local capability; any text is read
  std::string path;        // relative to the authorised folder, "/" separated; empty for the folder
  std::string text;        // the complete new content, or the text to analyse
  std::string query;       // a search text, a command profile or another short parameter

  bool operator==(const Proposal&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Proposal>);

// The capabilities the system knows, in the order the model's operation tool lists them.
inline constexpr std::array<std::string_view, 22> kCapabilities = {
    records::capability::kListFiles, records::capability::kReadFile, records::capability::kSearch,
    records::capability::kWriteFile, records::capability::kAnalyzeText, records::capability::kVerifyJson,
    records::capability::kGitInspect, records::capability::kLocalCommand, records::capability::kIsolatedCommand,
    records::capability::kInspectProject, records::capability::kExportDocx, records::capability::kExportPdf,
    records::capability::kExportXlsx, records::capability::kExportPptx, records::capability::kExportChart,
    records::capability::kPdfAnalysis, records::capability::kWebRead, records::capability::kAudioAnalysis,
    records::capability::kVideoProbeTemporal, records::capability::kAudioMaster, records::capability::kDependencyFetch,
    records::capability::kReport,
};

// Whether `capability` is one of kCapabilities (compared exactly).
bool is_known_capability(std::string_view capability);

// Appends {"capability":..,"path":..,"text":..,"query":..} (all four keys, no spaces). Fails only
// on text that is not UTF-8, leaving `out` as it was.
records::Status proposal_write_json(const Proposal& proposal, std::string& out);
// The proposal as a JSON object value (so written with its keys as capability, path, query, text).
std::expected<nlohmann::json, std::string> proposal_to_json_value(const Proposal& proposal);
// Reads the object form or the array form (capability, path, text, query by position).
std::expected<Proposal, std::string> proposal_from_json_text(std::string_view text);
std::expected<Proposal, std::string> proposal_from_json_value(const nlohmann::json& value);
std::expected<Proposal, std::string> proposal_from_json_value(nlohmann::json&& value);
// The field index 0 to 3 of a key, or the unknown-field failure text.
std::expected<std::size_t, std::string> proposal_field_from_name(std::string_view key);
Proposal clone_proposal_record(const Proposal& proposal);

}  // namespace kavro::agent
